# SPDX-License-Identifier: GPL-3.0-or-later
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

import math
import os
import signal
import sys
import time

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
    and presses "Testa slingan"; returns the probe, the program, the line and
    the bytes as the program wrote them [(ns, byte)], taken once the main
    loop runs again (so nothing more is still to come) and checked against
    the far end's."""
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
    return probe, program, line, written


def median_abs(values):
    ordered = sorted(abs(v) for v in values)
    return ordered[len(ordered) // 2]


def timing_report(rows):
    lines = ["key-down ms (nominal)   silence after ms (nominal)"]
    for r in rows:
        gap = "" if r["gap_ms"] is None else "%8.2f (%d)" % (r["gap_ms"], r["nominal_gap_ms"])
        lines.append("%8.2f (%d)   %s" % (r["down_ms"], r["nominal_down_ms"], gap))
    return "\n".join(lines)


def judge_keying(probe, written, text, u, artifacts):
    """The key-downs and silences of one message as the program wrote them,
    beside the stall probe (judging.written_spans), and the median error
    small; the table goes to timing.txt in `artifacts`. Returns the spans."""
    spans, _ = judging.written_spans(probe, written, text, u, LONG_MS)
    rows = mt.compare(spans, text, u)
    with open(os.path.join(artifacts, "timing.txt"), "w") as out:
        out.write(timing_report(rows) + "\n")
    errors = [r["down_ms"] - r["nominal_down_ms"] for r in rows] + \
        [r["gap_ms"] - r["nominal_gap_ms"] for r in rows if r["gap_ms"] is not None]
    print("as written, key-down and silence errors ms: min %.2f median |e| %.2f max %.2f" %
          (min(errors), median_abs(errors), max(errors)))
    h.check(median_abs(errors) <= MEDIAN_TOLERANCE_MS,
            "the median error is %.2f ms (timing.txt)" % median_abs(errors))
    return spans


def judge_side_tone(probe, server, samples, recording, spans, text, u):
    """The recorded side tone of one message against its key-downs as
    written, beside the stall probe: one tone per key-down, as long and at
    the tone frequency, the silences between as written
    (judging.tone_bursts), and `text` as multimon-ng reads it, character by
    character (judging.decoded_text)."""
    disturbed, latency = judging.tone_bursts(probe, server, samples, spans, u / 2,
                                             freq=TONE_HZ)
    judging.decoded_text(probe, pulse.decode_morse(recording), text, spans, u, latency,
                         disturbed)


def keying():
    """A test run keys the whole text in order: dots U and dashes 3U down, and
    silences of U inside a character, 4U between characters, 11U at a space;
    the transmission log has its start and its end."""
    with h.Session("keying") as s:
        pulse.PulseServer(s)
        before = time.time()
        probe, program, line, written = test_run(s, TEXT, U)
        after = time.time()
        judge_keying(probe, written, TEXT, U, s.artifacts)
        nominal_total = mt.schedule(TEXT, U)[0][-1][1]  # first key-down to last key-up
        h.check(program.alive(), "the program ended after the test run")
        check_test_run_log(s, line.port, before, after, nominal_total)


def check_test_run_log(session, port, before, after, keyed_ms):
    """The transmission log after one test run: the line of its start and the
    line of its end, both with its start time, keyed on `port`, lasting at
    least from the first key-down to the last key-up (`keyed_ms`)."""
    lines = f.log_lines(session)
    h.check(len(lines) == 2, "log lines after one test run: %r" % lines)
    start, end = lines
    h.check(start[2:] == ["start", "Testa slingan", "nr 1", TEXT, "port " + port, "-"],
            "start line %r" % start)
    h.check(end[:2] == start[:2], "start times of the two lines: %r, %r" % (start, end))
    h.check(end[2:7] == ["slut", "Testa slingan", "nr 1", TEXT, "nycklad på " + port],
            "end line %r" % end)
    f.check_log_times(start, before, after)
    took = int(end[7].removesuffix(" ms"))
    h.check(keyed_ms <= took <= (after - before) * 1000, "the message took %d ms by the log, "
            "nominal %.0f ms" % (took, keyed_ms))


def audio():
    """The side tone of a test run, recorded from the sound server, reads back
    as the text to an independent decoder; one burst per key-down, as long as
    the key-down as written and at the tone frequency."""
    with h.Session("audio") as s:
        server = pulse.PulseServer(s)
        probe, _, _, written = test_run(s, TEXT, U)
        spans = key_spans(written)
        # The sound server writes in real time: wait until it has written past
        # the last key-up, with some silence after it for the decoder.
        at = server.sample_time_ns()
        h.wait_for(lambda: at(server.samples()) > spans[-1][1] + 300e6,
                   "the recording to pass the end of the message")
        judge_side_tone(probe, server, server.snapshot(), server.recording, spans, TEXT, U)


# How long the program keeps its sound output open after the last tone
# (kSoundIdleCloseMs), and how long before the timed run's start minute it
# opens it again (kSoundWarmUpMs).
IDLE_CLOSE_S = 5.0
WARM_UP_S = 3.0
BEEP_MS = 500  # the timed run's beep at the press


def idle_close():
    """Idle, the program holds no stream on the sound server, and it opens one
    again in time for the next tone: a test run after the output closed, and a
    timed run whose start minute comes after it closed, both keep the whole of
    their first tone. Each run's tones are judged against its key-downs as
    written, beside the stall probe."""
    u, text = 60, "EEE"
    with h.Session("idle_close") as s:
        server = pulse.PulseServer(s)
        probe = StallProbe(s)
        line = KeyingLine(s)
        f.write_settings(s, f.settings(line.port, TK001=str(TONE_HZ), TK002=str(u), TK003=text))
        program, stamps = launch_stamped(s, f.started)

        def wait_closed(what, deadline_s=IDLE_CLOSE_S + 5):
            # A stall can only make the close later: wait for it, up to the
            # idle figure and a margin, from the run's end seen here.
            h.wait_for(lambda: not server.sink_inputs(), "the stream to close " + what,
                       timeout=deadline_s)

        def run_tones(press, what, timeout, beep=False):
            """Presses `press` and judges the tones of the run it starts (with
            `beep`, the press's beep before them too)."""
            sent = len(line.events())
            pressed = time.monotonic_ns()
            press()
            line.wait_bytes(sent + 2 * len(text), timeout=timeout)
            f.wait_clock_changes(program, 2)  # the run is over
            h.check(line.data()[sent:] == b"10" * len(text), "bytes %s: %r" %
                    (what, line.data()[sent:]))
            written = stamps()[sent:]
            h.check(bytes(b for _, b in written) == line.data()[sent:],
                    "written %r %s" % (written, what))
            spans = key_spans(written)
            at = server.sample_time_ns()
            h.wait_for(lambda: at(server.samples()) > spans[-1][1] + 300e6,
                       "the recording to pass the end of the message " + what)
            samples = server.snapshot()
            # The run's tones begin at its first key-down; what sounded more
            # than a second before it (the beep, the run before) is not theirs.
            since = spans[0][0] - 1e9
            others = [judging.tone_item(server, samples, "the beep", pressed, since, BEEP_MS)] \
                if beep else []
            print("tones " + what)
            judging.tone_bursts(probe, server, samples, spans, u / 2, freq=TONE_HZ,
                                since_ns=since, others=others)

        run_tones(lambda: program.click(*f.TEST_BUTTON), "of the first run",
                  f.DEVICE_SETTLE_S + 5)
        h.check(server.sink_inputs(), "no stream open right after a run")  # the check can fail
        wait_closed("after the first run")
        # The port is held now: no device settle to start the output in.
        run_tones(lambda: program.click(*f.TEST_BUTTON), "after idle", 10)

        # A start minute far enough ahead that the output, opened at the press
        # for its beep, closes in the wait before it opens again for the start.
        start_s = math.ceil((time.time() + IDLE_CLOSE_S + WARM_UP_S + 6) / 60) * 60
        program.click(*f.START_FIELD)
        program.key("ctrl+a")
        program.type(time.strftime("%Y-%m-%d %H:%M", time.localtime(start_s)),
                     f.FIELDS[f.START_FIELD])
        old = program.wid
        program.click(*f.SAVE_BUTTON)
        program.wait_window(other_than=old)
        program.wait_drawn()

        def timed_press():
            program.click(*f.TIMED_BUTTON)
            wait_closed("in the timed wait", start_s - WARM_UP_S - time.time())

        run_tones(timed_press, "of the timed run's start minute", start_s - time.time() + 10,
                  beep=True)
        h.check(time.time() >= start_s, "the timed run sent before its start minute")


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


def text_right_of(program, x0, x1, y0, y1):
    """Whether any dark pixel (text) lies in the window's rectangle."""
    img = program.x.capture(program.wid)
    return any(sum(img.rgb(x, y)) < 300 for y in range(y0, y1) for x in range(x0, x1, 2))


def sound_server_stopped():
    """The sound server hangs (SIGSTOP) before the program starts: a run keys
    every element all the same, once the bounded wait for the sound has run
    out, its end label gives a reason beside "Klart", and Escape still ends the
    program."""
    with h.Session("sound_server_stopped") as s:
        pulse.PulseServer(s)
        daemon = next(proc for what, proc in s.procs if what == "pulseaudio")
        daemon.send_signal(signal.SIGSTOP)
        s.cleanups.append(lambda: daemon.send_signal(signal.SIGCONT))
        # test_run waits for the bytes no longer than the device's settle, the
        # message and 5 s: a run held by the sound server never gets them.
        _, program, line, _ = test_run(s, "EE", U)
        h.check(line.data() == b"1010", "bytes on the line: %r" % line.data())
        # "Klart" alone ends some 45 px right of the label's start (x 390);
        # "Klart, utan ton: ljudet kunde inte startas" runs to about 700.
        h.check(text_right_of(program, 560, 640, 522, 538),
                "the end label gives no reason beside \"Klart\"")
        program.hold_escape()
        code = program.wait_exit()
        h.check(code == 0, "exit code %s with the sound server stopped" % code)


def ended_during_carrier(name, end, want_code, log_says=None, then=None):
    """Ends the program by `end(session, program)` while a long carrier keys
    the transmitter: the key goes up, and the program's exit code (or the
    negated signal) is `want_code`; `then(session, line)` checks the rest."""
    with h.Session(name) as s:
        pulse.PulseServer(s)
        line = KeyingLine(s)
        f.write_settings(s, f.settings(line.port, TK003="E", TK004="600000"))
        program = f.started(s)
        program.click(*f.TEST_BUTTON)
        line.wait_bytes(1, "the carrier's key-down")
        h.check(line.data() == b"1", "bytes before the end: %r" % line.data())
        end(s, program)
        code = program.wait_exit()
        line.wait_bytes(2, "the key-up as the program ended")
        h.check(code == want_code, "exit code %s, not %s" % (code, want_code))
        h.check(line.data() == b"10", "bytes on the line: %r" % line.data())
        if log_says:
            h.check(log_says in program.log(), "the log says why: %r" % program.log())
        if then:
            then(s, line)


def sigterm_during_carrier():
    """SIGTERM (kill, shutdown): exit code 0, and the transmission log's last
    line says the transmission was aborted by a signal."""
    def log_says_aborted(s, line):
        lines = f.log_lines(s)
        h.check(len(lines) == 2 and lines[0][2] == "start", "log lines: %r" % lines)
        h.check(lines[1][2:7] == ["avbruten av signal", "Testa slingan", "nr 1", "E",
                                  "port " + line.port] and lines[1][7].endswith(" ms"),
                "the log's line for the signal: %r" % lines[1])
    ended_during_carrier("sigterm_during_carrier",
                         lambda s, program: os.kill(program.pid, signal.SIGTERM), 0,
                         then=log_says_aborted)


def x_server_ends_during_carrier():
    """The X server ends (a logout can take it with it): exit code 0."""
    def kill_x(s, program):
        xvfb = next(proc for what, proc in s.procs if what == "Xvfb")
        xvfb.kill()
        xvfb.wait()
    ended_during_carrier("x_server_ends_during_carrier", kill_x, 0, "X I/O error")


def abort_during_carrier():
    """abort (a failed check, std::terminate): the signal takes its course."""
    ended_during_carrier("abort_during_carrier",
                         lambda s, program: os.kill(program.pid, signal.SIGABRT), -signal.SIGABRT)


CASES = {fn.__name__: fn for fn in (keying, audio, idle_close, counted_run,
                                    counted_run_under_load, sigterm_during_carrier,
                                    x_server_ends_during_carrier, abort_during_carrier,
                                    sound_server_stopped)}

if __name__ == "__main__":
    h.run_cases(CASES)
