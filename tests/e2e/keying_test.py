"""End-to-end tests of the keying engine on Linux: what the real program puts
on a serial line and into the sound server while it sends.

The keying device is a socat pseudo-terminal pair, its link written as the
keying port into the settings file before the start; the side tone goes to a
private PulseAudio whose pipe sink the test records. The bytes are checked as
they arrive, and timed as the program wrote them (bench/write_stamp.c
preloaded); the recording is decoded by multimon-ng, which knows nothing of
this program. A stall probe runs beside each timed case: a span, a burst or a
character is excused only where the machine stalled (stalls.py).
"""

import os
import signal
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import mainform as f  # noqa: E402
import morse_timing as mt  # noqa: E402
import pulse  # noqa: E402
import judging  # noqa: E402
from keying_line import KeyingLine, key_spans, launch_stamped  # noqa: E402
from pty_line import PtyLine  # noqa: E402
from stalls import Judgement, StallProbe  # noqa: E402

TEXT = "TEST DE N0CALL ="
U = 50
# What the checks catch is a wrong element, a missing one, a cut one or a
# length off by a factor. The spans are judged as the program wrote them:
# none may fall short of nominal by more than the wait grid's catch-up, none
# run over by more than 0.4 U (late wake-ups on a busy machine), and the
# median within 0.1 U (a bias of every wait). At the line's far end the bytes
# are judged, not their times. Precise figures are for `make bench`.
LONG_MS = 0.4 * U
MEDIAN_TOLERANCE_MS = 0.1 * U
TONE_HZ = 800


def test_run(session, text, u, **values):
    """Starts the program on a keying line, with the stall probe beside it,
    and presses "Testa slingan"; returns the probe, the line and the bytes as
    the program wrote them [(ns, byte)], taken once the main loop runs again
    (so nothing more is still to come) and checked against the far end's."""
    probe = StallProbe(session)
    line = KeyingLine(session)
    f.write_settings(session, f.settings(line.port, TK001=str(TONE_HZ), TK002=str(u),
                                         TK003=text, **values))
    program, stamps = launch_stamped(session, f.started)
    program.click(*f.TEST_BUTTON)
    _, total = mt.schedule(text, u)
    want = 2 * mt.element_count(text)
    line.wait_bytes(want, timeout=f.DEVICE_SETTLE_S + total / 1000 + 5)
    f.wait_clock_changes(program, 2)
    h.check(line.data() == b"10" * (want // 2), "%d bytes on the line for %d elements: %r" %
            (line.count(), want // 2, line.data()))
    written = stamps()
    h.check(bytes(b for _, b in written) == line.data(),
            "written %r, arrived %r" % (bytes(b for _, b in written), line.data()))
    h.check(program.alive(), "the program ended after the test run")
    return probe, line, written


def median_abs(values):
    ordered = sorted(abs(v) for v in values)
    return ordered[len(ordered) // 2]


def keying():
    """A test run keys the whole text in order: dots U and dashes 3U down, and
    silences of U inside a character, 4U between characters, 11U at a space."""
    with h.Session("keying") as s:
        pulse.PulseServer(s)
        probe, _, written = test_run(s, TEXT, U)
        spans, _ = judging.written_spans(probe, written, TEXT, U, LONG_MS)
        rows = mt.compare(spans, TEXT, U)
        errors = [r["down_ms"] - r["nominal_down_ms"] for r in rows] + \
            [r["gap_ms"] - r["nominal_gap_ms"] for r in rows if r["gap_ms"] is not None]
        print("as written, key-down and silence errors ms: min %.2f median |e| %.2f max %.2f" %
              (min(errors), median_abs(errors), max(errors)))
        h.check(median_abs(errors) <= MEDIAN_TOLERANCE_MS,
                "the median error is %.2f ms" % median_abs(errors))


def audio():
    """The side tone of a test run, recorded from the sound server, reads back
    as the text to an independent decoder; one burst per key-down, as long as
    the key-down as written and at the tone frequency."""
    with h.Session("audio") as s:
        server = pulse.PulseServer(s)
        probe, _, written = test_run(s, TEXT, U)
        spans = key_spans(written)
        # The sound server writes in real time: wait until it has written past
        # the last key-up, with some silence after it for the decoder.
        at = server.sample_time_ns()
        h.wait_for(lambda: at(server.samples()) > spans[-1][1] + 300e6,
                   "the recording to pass the end of the message")
        samples = server.snapshot()
        disturbed, latency = judging.tone_bursts(probe, server, samples, spans, U / 2,
                                                 freq=TONE_HZ)
        judging.decoded_text(probe, pulse.decode_morse(server.recording), TEXT, spans, U,
                             latency, disturbed)


def counted_run():
    """"Kör n antal TX" with a count of 3 keys the text three times, each
    message followed by the pause between transmissions; then "Avsluta" ends
    the program with 0."""
    u, pause = 20, 200
    with h.Session("counted_run") as s:
        pulse.PulseServer(s)
        probe = StallProbe(s)
        line = KeyingLine(s)
        f.write_settings(s, f.settings(line.port, TK002=str(u), TK003="E", TK005=str(pause),
                                       TK006="3"))
        program, stamps = launch_stamped(s, f.started)
        program.click(*f.COUNTED_BUTTON)
        line.wait_bytes(6, timeout=f.DEVICE_SETTLE_S + 5)
        f.wait_clock_changes(program, 2)  # the run is over and the main loop is back
        h.check(line.data() == b"101010", "bytes for 3 transmissions of E: %r" % line.data())
        written = stamps()
        h.check(bytes(b for _, b in written) == line.data(), "written %r" % written)
        spans = key_spans(written)
        # Between two messages: the element gap, the character gap, the pause,
        # and the pump step before the next message (a repaint at most).
        nominal_silence = u + 3 * u + pause
        judged = Judgement(probe, "key spans as written", judging.WRITTEN_MARGIN_MS)
        items = [("key-down %d" % i, a, b, u, 0.4 * u) for i, (a, b) in enumerate(spans)]
        items += [("silence %d" % i, spans[i][1], spans[i + 1][0], nominal_silence, 30)
                  for i in range(2)]
        for label, start, end, want, over in items:
            judging.add_span(judged, label, start, end, want, over)
        judged.verdict()
        program.click(*f.QUIT_BUTTON)
        h.check(program.wait_exit() == 0, "exit code %s after Avsluta" % program.proc.returncode)
        h.check(len(line.events()) == 6, "bytes after the run: %r" % line.data())


def start_hogs(session, n=2):
    """`n` processes that keep a core busy each, stopped by their PIDs with the
    session."""
    for i in range(n):
        session._spawn("hog%d" % i, [sys.executable, "-c", "while True: pass"], "hog%d.log" % i)


def counted_run_under_load():
    """A counted run at U = 10 ms while two other processes keep both cores
    busy: late wake-ups may lengthen an element, but none is cut short; every
    dot lasts at least U and every dash 3U, less half a millisecond. The
    lengths are taken where the program writes its bytes (a pseudo-terminal
    delivers them through a kernel worker that the load delays by
    milliseconds); the bytes that reach the line's far end are checked too."""
    u, text, count = 10, "PARIS", 4
    with h.Session("counted_run_under_load") as s:
        pulse.PulseServer(s)
        line = PtyLine(s)
        f.write_settings(s, f.settings(line.port, TK002=str(u), TK003=text, TK005="100",
                                       TK006=str(count)))
        program, stamps = launch_stamped(s, f.started)
        start_hogs(s)
        program.click(*f.COUNTED_BUTTON)
        nominal = [b - a for a, b in mt.schedule(text, u)[0]] * count
        line.wait_bytes(2 * len(nominal), timeout=30)
        f.wait_clock_changes(program, 2)
        arrived = key_spans(line.events())
        h.check(len(arrived) == len(nominal), "%d key-downs for %d elements: %r" %
                (len(arrived), len(nominal), line.data()))
        written = stamps()
        h.check(bytes(b for _, b in written) == line.data(),
                "written %r, arrived %r" % (bytes(b for _, b in written), line.data()))
        downs = [(b - a) / 1e6 for a, b in key_spans(written)]
        print("key-downs ms as written: min %.2f median %.2f max %.2f" %
              (min(downs), sorted(downs)[len(downs) // 2], max(downs)))
        short = [(i, round(d, 2), n) for i, (d, n) in enumerate(zip(downs, nominal))
                 if d < n - 0.5]
        h.check(not short, "key-downs cut short (index, ms, nominal): %s" % short)


def sigterm_during_carrier():
    """SIGTERM while a long carrier keys the transmitter: the key goes up and
    the program ends with code 0."""
    with h.Session("sigterm_during_carrier") as s:
        pulse.PulseServer(s)
        line = KeyingLine(s)
        f.write_settings(s, f.settings(line.port, TK003="E", TK004="600000"))
        program = f.started(s)
        program.click(*f.TEST_BUTTON)
        line.wait_bytes(1, "the carrier's key-down")
        h.check(line.data() == b"1", "bytes before the signal: %r" % line.data())
        os.kill(program.pid, signal.SIGTERM)
        code = program.wait_exit()
        line.wait_bytes(2, "the key-up after SIGTERM")
        h.check(code == 0, "exit code %s after SIGTERM" % code)
        h.check(line.data() == b"10", "bytes on the line: %r" % line.data())


CASES = {fn.__name__: fn for fn in (keying, audio, counted_run, counted_run_under_load,
                                    sigterm_during_carrier)}

if __name__ == "__main__":
    h.run_cases(CASES)
