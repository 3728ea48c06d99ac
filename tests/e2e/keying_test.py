"""End-to-end tests of the keying engine on Linux: what the real program puts
on a serial line and into the sound server while it sends.

The keying device is a socat pseudo-terminal pair, its link written as the
keying port into the settings file before the start; the side tone goes to a
private PulseAudio whose pipe sink the test records. The bytes are timed as
they arrive; the recording is decoded by multimon-ng, which knows nothing of
this program.
"""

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
from keying_line import KeyingLine, key_spans  # noqa: E402
from pty_line import PtyLine  # noqa: E402

TEXT = "TEST DE N0CALL ="
U = 50
# What the timing checks catch is a wrong element, a missing one or a length
# off by a factor, on a shared 2-core machine that may be busy: each key-down
# and each silence within 0.4 U of nominal (a dot is never taken for a dash,
# nor an element for one twice its length), the median within 0.1 U (a bias
# of every wait), the message within 2 % of its length. Precise figures are
# for `make bench`.
TOLERANCE_MS = 0.4 * U
MEDIAN_TOLERANCE_MS = 0.1 * U
TOTAL_TOLERANCE = 0.02  # of the message's nominal length
TONE_HZ = 800
TONE_TOLERANCE_HZ = 5.0


def test_run(session, text, u, **values):
    """Starts the program on a keying line and presses "Testa slingan"; returns
    the program, the line and the key-down spans of the whole message, taken
    once the main loop runs again (so nothing more is still to come)."""
    line = KeyingLine(session)
    f.write_settings(session, f.settings(line.port, TK001=str(TONE_HZ), TK002=str(u),
                                         TK003=text, **values))
    program = f.started(session)
    program.click(*f.TEST_BUTTON)
    _, total = mt.schedule(text, u)
    want = 2 * mt.element_count(text)
    line.wait_bytes(want, timeout=f.DEVICE_SETTLE_S + total / 1000 + 5)
    f.wait_clock_changes(program, 2)
    events = line.events()
    h.check(len(events) == want, "%d bytes on the line for %d elements: %r" %
            (len(events), want // 2, line.data()))
    return program, line, key_spans(events)


def median_abs(values):
    ordered = sorted(abs(v) for v in values)
    return ordered[len(ordered) // 2]


def timing_report(rows):
    lines = ["key-down ms (nominal)   silence after ms (nominal)"]
    for r in rows:
        gap = "" if r["gap_ms"] is None else "%8.2f (%d)" % (r["gap_ms"], r["nominal_gap_ms"])
        lines.append("%8.2f (%d)   %s" % (r["down_ms"], r["nominal_down_ms"], gap))
    return "\n".join(lines)


def judge_keying(spans, text, u, artifacts):
    """The key-down spans of one message on the line: every key-down and
    silence near its nominal length, the median error small, the message's
    length near nominal; the table goes to timing.txt in `artifacts`."""
    rows = mt.compare(spans, text, u)
    report = timing_report(rows)
    with open(os.path.join(artifacts, "timing.txt"), "w") as out:
        out.write(report + "\n")
    errors = [r["down_ms"] - r["nominal_down_ms"] for r in rows] + \
        [r["gap_ms"] - r["nominal_gap_ms"] for r in rows if r["gap_ms"] is not None]
    nominal_total = mt.schedule(text, u)[0][-1][1]  # first key-down to last key-up
    total = (spans[-1][1] - spans[0][0]) / 1e6
    print("key-down and silence errors ms: min %.2f median |e| %.2f max %.2f; "
          "message %.1f ms for %d (%+.3f %%)" %
          (min(errors), median_abs(errors), max(errors), total, nominal_total,
           100 * (total - nominal_total) / nominal_total))
    bad = [i for i, r in enumerate(rows)
           if abs(r["down_ms"] - r["nominal_down_ms"]) > TOLERANCE_MS or
           (r["gap_ms"] is not None and
            abs(r["gap_ms"] - r["nominal_gap_ms"]) > TOLERANCE_MS)]
    h.check(not bad, "elements %s off by more than %.0f ms:\n%s" % (bad, TOLERANCE_MS, report))
    h.check(median_abs(errors) <= MEDIAN_TOLERANCE_MS,
            "the median error is %.2f ms:\n%s" % (median_abs(errors), report))
    h.check(abs(total - nominal_total) <= TOTAL_TOLERANCE * nominal_total,
            "the message took %.1f ms, nominal %d" % (total, nominal_total))


def keying():
    """A test run keys the whole text in order: dots U and dashes 3U down, and
    silences of U inside a character, 4U between characters, 11U at a space."""
    with h.Session("keying") as s:
        pulse.PulseServer(s)
        before = time.time()
        program, line, spans = test_run(s, TEXT, U)
        after = time.time()
        judge_keying(spans, TEXT, U, s.artifacts)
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
    as the text to an independent decoder, at the tone frequency, one burst per
    element, each burst and each silence as long as the schedule says."""
    with h.Session("audio") as s:
        server = pulse.PulseServer(s)
        _, _, spans = test_run(s, TEXT, U)
        # The sound server writes in real time: wait until it has written past
        # the last key-up, with some silence after it for the decoder.
        at = server.sample_time_ns()
        h.wait_for(lambda: at(server.samples()) > spans[-1][1] + 300e6,
                   "the recording to pass the end of the message")
        judge_side_tone(server.snapshot(), server.recording, TEXT, U)


def judge_side_tone(samples, recording, text, u):
    """The recorded side tone of one message: multimon-ng reads `text`, one
    burst per element at the tone frequency, each burst and each silence as
    long as the schedule says."""
    decoded = pulse.decode_morse(recording)
    print("decoded: %r" % decoded)
    h.check(decoded == text, "multimon-ng read %r, want %r" % (decoded, text))

    found = pulse.bursts(samples)
    lengths = [(end - start) * 1000 / pulse.RATE for start, end in found]
    nominal = [b - a for a, b in mt.schedule(text, u)[0]]
    h.check(len(found) == len(nominal), "%d tone bursts for %d elements: %s" %
            (len(found), len(nominal), ["%.1f" % v for v in lengths]))
    errors = [got - want for got, want in zip(lengths, nominal)]
    off = [(i, round(got, 2), want) for i, (got, want) in enumerate(zip(lengths, nominal))
           if abs(got - want) > TOLERANCE_MS]
    h.check(not off, "bursts of the wrong length (index, ms, nominal): %s" % off)
    h.check(median_abs(errors) <= MEDIAN_TOLERANCE_MS,
            "the median burst length error is %.2f ms: %s" %
            (median_abs(errors), ["%.1f" % v for v in lengths]))
    schedule = mt.schedule(text, u)[0]
    silences = [(found[i + 1][0] - found[i][1]) * 1000 / pulse.RATE
                for i in range(len(found) - 1)]
    nominal_silences = [schedule[i + 1][0] - schedule[i][1]
                        for i in range(len(schedule) - 1)]
    off = [(i, round(got, 2), want) for i, (got, want)
           in enumerate(zip(silences, nominal_silences)) if abs(got - want) > TOLERANCE_MS]
    h.check(not off, "silences of the wrong length (index, ms, nominal): %s" % off)
    freqs = [pulse.frequency(samples, b) for b in found]
    print("burst length error ms: min %.2f median |e| %.2f max %.2f; tone %.2f to %.2f Hz" %
          (min(errors), median_abs(errors), max(errors), min(freqs), max(freqs)))
    wrong = [(i, round(v, 2)) for i, v in enumerate(freqs)
             if abs(v - TONE_HZ) > TONE_TOLERANCE_HZ]
    h.check(not wrong, "bursts not at %d Hz: %s" % (TONE_HZ, wrong))


def counted_run():
    """"Kör n antal TX" with a count of 3 keys the text three times, each
    message followed by the pause between transmissions; then "Avsluta" ends
    the program with 0."""
    u, pause = 20, 200
    with h.Session("counted_run") as s:
        pulse.PulseServer(s)
        line = KeyingLine(s)
        f.write_settings(s, f.settings(line.port, TK002=str(u), TK003="E", TK005=str(pause),
                                       TK006="3"))
        program = f.started(s)
        program.click(*f.COUNTED_BUTTON)
        line.wait_bytes(6, timeout=f.DEVICE_SETTLE_S + 5)
        f.wait_clock_changes(program, 2)  # the run is over and the main loop is back
        events = line.events()
        h.check(len(events) == 6, "%d bytes for 3 transmissions of E: %r" %
                (len(events), line.data()))
        spans = key_spans(events)
        downs = [(b - a) / 1e6 for a, b in spans]
        # Between two messages: the element gap, the character gap, the pause,
        # and the pump step before the next message (a repaint at most).
        silences = [(spans[i + 1][0] - spans[i][1]) / 1e6 for i in range(2)]
        print("key-downs ms %s, silences ms %s" % (["%.2f" % v for v in downs],
                                                   ["%.2f" % v for v in silences]))
        tolerance = 0.4 * u
        h.check(all(abs(v - u) <= tolerance for v in downs), "key-downs %s ms" % downs)
        nominal = u + 3 * u + pause
        h.check(all(nominal - tolerance <= v <= nominal + 30 for v in silences),
                "silences between the messages %s ms, nominal %d" % (silences, nominal))
        program.click(*f.QUIT_BUTTON)
        h.check(program.wait_exit() == 0, "exit code %s after Avsluta" % program.proc.returncode)
        h.check(len(line.events()) == 6, "bytes after the run: %r" % line.data())


def start_hogs(session, n=2):
    """`n` processes that keep a core busy each, stopped by their PIDs with the
    session."""
    for i in range(n):
        session._spawn("hog%d" % i, [sys.executable, "-c", "while True: pass"], "hog%d.log" % i)


def write_stamps(session):
    """Makes the next program started in `session` stamp its key bytes as it
    writes them (bench/write_stamp.c); returns a function that reads the
    stamps as [(monotonic ns, byte)]."""
    lib = os.environ.get("MORSELLO_WRITE_STAMP") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "write_stamp.so")
    h.check(os.access(lib, os.R_OK), "no write_stamp library at %r" % lib)
    path = os.path.join(session.home, "write-stamps")
    session.env["LD_PRELOAD"] = lib
    session.env["MORSELLO_WRITE_STAMPS"] = path

    def read():
        with open(path) as f:
            return [tuple(int(v) for v in line.split()) for line in f]
    return read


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
        stamps = write_stamps(s)
        program = f.started(s)
        for key in ("LD_PRELOAD", "MORSELLO_WRITE_STAMPS"):
            del s.env[key]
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
        program, line, _ = test_run(s, "EE", U)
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


CASES = {fn.__name__: fn for fn in (keying, audio, counted_run, counted_run_under_load,
                                    sigterm_during_carrier, x_server_ends_during_carrier,
                                    abort_during_carrier, sound_server_stopped)}

if __name__ == "__main__":
    h.run_cases(CASES)
