# SPDX-License-Identifier: GPL-3.0-or-later
"""morsello.exe end to end under Wine: the settings file, the keying line on
COM1 (a socat pseudo-terminal), the information window and the Escape exit.

Run one case: windows_test.py NAME; all cases without a name. The environment
gives MORSELLO_EXE (the program), MORSELLO_WINE_DIR (where the Wine prefix is
kept) and MORSELLO_E2E_ARTIFACTS (logs and screenshots).

What Wine does not enforce is not relied on: exclusive opens of COM ports and
files, Beep's tone, the timer period. Escape is held across examinations, as a
short tap between two of them is not seen by design.
"""

import os
import subprocess
import time

from wine_harness import (CLIENT_H, CLIENT_W, WINE_TIMEOUT, WineSession, check,
                          com1_link, wait_for)
import harness
import morse_timing as mt
import pulse
from conditions import wait_for_change
import judging
from keying_line import KeyingLine, key_spans, launch_stamped
from stalls import StallProbe
from mainform import (BANNER_BLUE, CLOCK_LABEL, CLOSE_INFO_BUTTON, DEFAULT_FILE, DEFAULTS,
                      FETCH_TIME_BUTTON, HINT_GREY, INFO_BUTTON, LIGHT_BLUE, SAVE_BUTTON,
                      TEST_BUTTON, TIMED_BUTTON, WHITE, log_lines)

# The defaults' ten values, TK001 first.
DEFAULT_VALUES = [value for _, value in DEFAULTS]

# Wine's cases click the port field at its centre (the field spans 320 to 370);
# any point inside it takes the focus alike.
PORT_FIELD = (345, 260)


def run_settings(u, text):
    """The defaults with element length `u` and message `text`, no carrier
    and no pauses: a run is the text's elements alone."""
    values = list(DEFAULT_VALUES)
    values[1], values[2] = str(u), text
    values[3] = values[4] = values[6] = "0"
    return values


def settings_bytes(values):
    return b"".join(harness.settings_line("TK%03d" % (i + 1), v) for i, v in enumerate(values))


def wait_form(session, window):
    """Until the form is painted: the white background, and the lower edge of
    "Spara", one of the last controls made (dark or grey in every look)."""
    def painted():
        img = session.x.capture(window.wid)
        edge = window.client_pixel(img, 170, 719)
        return window.client_pixel(img, 5, 5) == WHITE and max(edge) < 200

    wait_for(painted, "the form to be painted")


def started(session, args=()):
    """The program under Wine, its main window shown and its form painted."""
    p = session.launch(args)
    main = p.wait_window(timeout=WINE_TIMEOUT)
    wait_form(session, main)
    return p, main


def check_centred(window):
    # No taskbar under Xvfb: the work area is the whole screen.
    cx = (harness.SCREEN_W - window.width) // 2
    cy = (harness.SCREEN_H - window.height) // 2
    check(abs(window.left - cx) <= 1 and abs(window.top - cy) <= 1,
          "window at %d,%d, %dx%d: not centred (expected %d,%d)" %
          (window.left, window.top, window.width, window.height, cx, cy))


def client_extent(window, image, colour):
    """Width and height of the run of `colour` that goes through the client
    point 5,5 along its row and its column."""
    ox, oy = window.client_origin()

    def run(at, limit, pixel):
        lo = hi = at
        while lo > 0 and pixel(lo - 1) == colour:
            lo -= 1
        while hi < limit - 1 and pixel(hi + 1) == colour:
            hi += 1
        return hi - lo + 1 if pixel(at) == colour else 0

    return (run(ox + 5, window.width, lambda x: image.rgb(x, oy + 5)),
            run(oy + 5, window.height, lambda y: image.rgb(ox + 5, y)))


def pixels_in(window, image, rect, colour):
    x0, y0, w, h = rect
    return sum(window.client_pixel(image, x, y) == colour
               for y in range(y0, y0 + h) for x in range(x0, x0 + w))


def case_first_start_and_save():
    with WineSession("windows_settings") as s:
        p, main = started(s)
        check(s.read_settings() == DEFAULT_FILE,
              "first start wrote %r" % s.read_settings())
        check(len(s.read_settings()) == 181, "the defaults are not 181 bytes")

        # Tab from the port field: tone field, dot length, then the text field
        # (an upper-case field). Tab selects a field's text, so typing replaces it.
        main.click(*PORT_FIELD)
        p.key("Tab")
        p.type("555")
        p.key("Tab", "Tab")
        p.type("hej 5")
        main.click(*SAVE_BUTTON)
        saved = list(DEFAULT_VALUES)
        saved[0], saved[2] = "555", "HEJ 5"
        rebuilt = p.wait_window(other_than={main.wid})
        wait_for(lambda: s.read_settings() == settings_bytes(saved),
                 "the typed values in the file (it holds %r)" % s.read_settings())
        check(os.listdir(s.workdir) == [harness.SETTINGS],
              "files beside the settings: %s" % os.listdir(s.workdir))
        wait_form(s, rebuilt)

        # A read-only file is not replaced: the save says so and leaves it whole.
        os.chmod(s.settings_path(), 0o444)
        rebuilt.click(*PORT_FIELD)
        p.key("Tab")
        p.type("777")
        rebuilt.click(*SAVE_BUTTON)
        box = wait_for(lambda: p.windows("^Information$"), "the message box of a failed save")
        check(s.read_settings() == settings_bytes(saved), "a read-only file was changed")
        p.key("Return")
        p.wait_gone(box[0])
        again = p.wait_window(other_than={main.wid, rebuilt.wid})
        check(s.read_settings() == settings_bytes(saved), "a read-only file was changed")
        check(os.listdir(s.workdir) == [harness.SETTINGS],
              "a failed save left files behind: %s" % os.listdir(s.workdir))
        wait_form(s, again)
        p.hold_escape()
        check(p.wait_exit() == 0, "exit code %s" % p.proc.returncode)


def case_settings_round_trip():
    with WineSession("windows_round_trip") as s:
        values = list(DEFAULT_VALUES)
        values[2] = "hej då"  # an upper-case field shows what the file holds
        values[3] = "  åäö ÅÄÖ  "  # letters beyond ASCII, spaces at both ends
        values[7] = "com1"
        values[9] = ""
        s.write_settings(values)
        before = os.stat(s.settings_path()).st_ino
        p, main = started(s)
        main.click(*SAVE_BUTTON)
        rebuilt = p.wait_window(other_than={main.wid})
        check(os.stat(s.settings_path()).st_ino != before, "the file was not written anew")
        check(s.read_settings() == settings_bytes(values),
              "loaded and saved unchanged, the file became %r" % s.read_settings())
        wait_form(s, rebuilt)

        # The clock fill makes the start and stop fields anew; they keep their
        # places in the Tab order: the ninth and tenth field after the port.
        rebuilt.click(*FETCH_TIME_BUTTON)
        rebuilt.click(*PORT_FIELD)
        p.key(*["Tab"] * 8)
        p.type("2030-01-01 00:00")
        p.key("Tab")
        p.type("2030-01-02 00:00")
        rebuilt.click(*SAVE_BUTTON)
        values[8], values[9] = "2030-01-01 00:00", "2030-01-02 00:00"
        again = p.wait_window(other_than={main.wid, rebuilt.wid})
        check(s.read_settings() == settings_bytes(values),
              "after the clock fill, Tab led elsewhere: %r" % s.read_settings())
        wait_form(s, again)
        p.hold_escape()
        check(p.wait_exit() == 0, "exit code %s" % p.proc.returncode)


def case_test_run_keys_com1():
    u = 50
    text = "PARIS E"
    with WineSession("windows_keying") as s:
        probe = StallProbe(s)
        s.write_settings(run_settings(u, text))
        line = KeyingLine(s, port=com1_link())

        # Wine's own side of the process writes the port's bytes with the C
        # library's write(): the stamps are taken there, as on Linux.
        (p, main), stamps = launch_stamped(s, started)
        check(not line.events(), "bytes on the line before any run: %r" % line.data())
        main.click(*TEST_BUTTON)
        want = 2 * mt.element_count(text)
        line.wait_bytes(want, "%d keying bytes" % want, timeout=30)
        # The main loop runs again only after the run: Escape ends it there.
        p.hold_escape()
        check(p.wait_exit() == 0, "exit code %s" % p.proc.returncode)
        got = bytes(b for _, b in line.all_sent())
        check(got == b"10" * (want // 2),
              "%d bytes for %d elements: %r" % (len(got), want // 2, got))
        written = stamps()
        check(bytes(b for _, b in written) == got, "written %r, arrived %r" %
              (bytes(b for _, b in written), got))
        # Every span is a wait on the shared deadline grid and never short; a
        # late wake-up lengthens one by a few milliseconds. A character that
        # begins in a gap re-creates its labels there first, before its key
        # byte, and Wine makes X windows for them: 4 to 10 ms, 50 and more on
        # a busy machine; such a gap may run to half its length over. The
        # bounds still catch a cut element, a dot keyed as a dash, a lost
        # byte, or a span of twice or half its length.
        judging.written_spans(probe, written, text, u, long_ms=20,
                              long_gap_ms=lambda nominal: nominal / 2)


def case_escape_aborts_run():
    with WineSession("windows_escape_run") as s:
        s.write_settings(run_settings(50, "E" * 60))  # six seconds of dots
        line = KeyingLine(s, port=com1_link())
        p, main = started(s)
        main.click(*TEST_BUTTON)
        line.wait_bytes(6, "the run to key")
        # Seen by the keyboard examination before a dot, while the program's
        # one thread is inside the run and takes no messages.
        p.hold_escape()
        rebuilt = p.wait_window(other_than={main.wid})
        check(line.count() < 2 * 60, "the run was not aborted")
        wait_form(s, rebuilt)
        # The new main loop does not end on the Escape that aborted the run;
        # a second one ends the program.
        check(p.alive(), "the Escape that aborted the run also ended the program")
        p.hold_escape()
        check(p.wait_exit() == 0, "exit code %s" % p.proc.returncode)
        got = bytes(b for _, b in line.all_sent())
        check(got == b"10" * (len(got) // 2) and len(got) % 2 == 0,
              "after the abort the line is not key-up: %r" % got)


def case_timed_wait_escape():
    """The timed run waiting for a start a day away sleeps between seconds
    and keys: the clock label still changes, and Escape rebuilds the window."""
    with WineSession("windows_timed_wait") as s:
        values = list(DEFAULT_VALUES)
        tomorrow = time.strftime("%Y-%m-%d %H:%M", time.localtime(time.time() + 86400))
        values[7] = ""  # no keying port
        values[8] = values[9] = tomorrow
        s.write_settings(values)
        p, main = started(s)
        main.click(*TIMED_BUTTON)

        def clock():
            img = s.x.capture(main.wid)
            x, y, w, hgt = CLOCK_LABEL
            return tuple(main.client_pixel(img, x + i, y + j)
                         for j in range(0, hgt, 2) for i in range(0, w, 2))

        wait_for(lambda: status_shown_in(s, main), "\"Inväntar starttid\"")
        seen = clock()
        for n in range(2):
            seen = wait_for_change(clock, seen, "clock change %d in the wait" % (n + 1))
        check(p.windows() == [main.wid], "the window was rebuilt without Escape")
        p.hold_escape()
        rebuilt = p.wait_window(other_than={main.wid})
        wait_form(s, rebuilt)
        check(p.alive(), "Escape in the wait ended the program")
        check(not status_shown_in(s, rebuilt), "the rebuilt window shows a status")


def status_shown_in(session, window):
    """Whether the status label at 515,680 (200 x 20) shows dark text."""
    img = session.x.capture(window.wid)
    return any(max(window.client_pixel(img, x, y)) < 100
               for x in range(515, 715, 2) for y in range(680, 700, 2))


def case_first_tone_not_lost():
    """The first tones after the output starts are whole: right after the
    program's start, and again after the output closed when idle (the port is
    held then, so no device settle gives it time)."""
    u = 60
    text = "EEEEEE"
    with WineSession("windows_first_tone") as s:
        probe = StallProbe(s)
        # The output sleeps while idle and wakes only when a stream starts.
        server = pulse.PulseServer(s, suspend_when_idle=True)
        s.write_settings(run_settings(u, text))
        line = KeyingLine(s, port=com1_link())

        (p, main), stamps = launch_stamped(s, started)

        def run_tones(what):
            """Presses "Testa slingan" and judges the run's tones against its
            key-downs as written, beside the stall probe: whole dots, the
            first too, none cut short by a waking output. Wine's WASAPI on
            PulseAudio moves the ends of a tone by some milliseconds; a
            wrong dot, a lost one or one cut by a waking output is off by far
            more."""
            sent = line.count()
            main.click(*TEST_BUTTON)
            line.wait_bytes(sent + 2 * len(text), "the keying bytes " + what, timeout=30)
            written = wait_for(lambda: len(stamps()) >= sent + 2 * len(text) and stamps(),
                               "the key bytes as written " + what)[sent:]
            check(bytes(b for _, b in written) == line.data()[sent:],
                  "written %r, arrived %r %s" % (written, line.data()[sent:], what))
            spans = key_spans(written)
            check(len(spans) == len(text), "%d key-downs written for %d dots %s" %
                  (len(spans), len(text), what))
            # The sink sleeps while idle: time its latest sample by the reads
            # around it, anew each time.
            wait_for(lambda: server.sample_time_ns(window_s=0.5)(server.samples()) >
                     spans[-1][1] + 300e6, "the recording to pass the end of the message " + what)
            print("tones " + what)
            # What sounded more than a second before the run's first key-down
            # is the run before's.
            judging.tone_bursts(probe, server, server.snapshot(), spans, u / 2, length_ms=10,
                                since_ns=spans[0][0] - 1e9)

        # At once: the output started with the program only moments ago.
        run_tones("after the start")
        # Idle, the program keeps no stream open (it closes after 5 s unused).
        wait_for(lambda: not server.sink_inputs(), "the stream to close when idle", 15)
        run_tones("after idle")
        p.hold_escape()
        check(p.wait_exit() == 0, "exit code %s" % p.proc.returncode)


def case_information_and_escape():
    with WineSession("windows_information") as s:
        p, main = started(s)
        check_centred(main)
        image = s.screenshot(main, "main")
        check(client_extent(main, image, WHITE) == (CLIENT_W, CLIENT_H),
              "white client area %s, not %dx%d" % (client_extent(main, image, WHITE),
                                                    CLIENT_W, CLIENT_H))
        check(pixels_in(main, image, (400, 30, 600, 30), BANNER_BLUE) > 50,
              "the banner text is not RGB(100,100,255)")
        check(pixels_in(main, image, (120, 140, 600, 20), HINT_GREY) > 50,
              "the hint text is not RGB(100,100,100)")
        check(harness.is_face_grey(main.client_pixel(image, 121, 141)),
              "a label's background is not the face")

        main.click(*INFO_BUTTON)
        info = p.wait_window(600, 600, other_than={main.wid})
        check_centred(info)
        wait_for(lambda: info.client_pixel(s.x.capture(info.wid), 5, 5) == LIGHT_BLUE,
                 "the information window to be painted")
        image = s.screenshot(info, "information")
        check(client_extent(info, image, LIGHT_BLUE) == (600, 600),
              "light blue client area %s, not 600x600" % (client_extent(info, image, LIGHT_BLUE),))
        check(main.wid in p.windows(), "the main window closed behind the information window")

        info.click(*CLOSE_INFO_BUTTON)
        p.wait_gone(info.wid)
        rebuilt = p.wait_window(other_than={main.wid, info.wid})
        p.wait_gone(main.wid)
        check_centred(rebuilt)
        wait_form(s, rebuilt)
        p.hold_escape()
        check(p.wait_exit() == 0, "exit code %s" % p.proc.returncode)


def check_one_element_logged(s, line, want):
    """One key-down and its key-up on COM1, and the log's lines (their
    event, run, number, text and keying columns) as `want`."""
    got = bytes(b for _, b in line.all_sent())
    check(got == b"10", "bytes on the line: %r" % got)
    lines = log_lines(s)
    check([c[2:7] for c in lines] == want, "log lines: %r" % lines)


def case_end_of_session_puts_key_up():
    """The session ends (wineboot --end-session sends WM_QUERYENDSESSION and
    WM_ENDSESSION to every window) while a long carrier keys: the key goes
    up and the program ends with code 0."""
    with WineSession("windows_end_of_session") as s:
        values = run_settings(50, "E")
        values[3] = "600000"  # ten minutes of carrier
        s.write_settings(values)
        line = KeyingLine(s, port=com1_link())
        p, main = started(s)
        main.click(*TEST_BUTTON)
        line.wait_bytes(1, "the carrier's key-down")
        subprocess.run(["wine", "wineboot", "--end-session"], env=s.env, timeout=WINE_TIMEOUT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(p.wait_exit(timeout=WINE_TIMEOUT) == 0, "exit code %s" % p.proc.returncode)
        check_one_element_logged(s, line, [
            ["start", "Testa slingan", "nr 1", "E", "port COM1"],
            ["avbruten av signal", "Testa slingan", "nr 1", "E", "port COM1"]])


def case_timed_run_option():
    """`morsello.exe /timed-run` with start = stop = the current minute
    presses "Tid start/stopp" by itself: one message on COM1, logged."""
    with WineSession("windows_timed_run_option") as s:
        values = run_settings(50, "E")
        values[8] = values[9] = time.strftime("%Y-%m-%d %H:%M")
        s.write_settings(values)
        line = KeyingLine(s, port=com1_link())
        p, main = started(s, ["/timed-run"])
        line.wait_bytes(2, "the timed message", timeout=30)
        # The logged end comes after the message's last gap.
        wait_for(lambda: len(log_lines(s)) == 2, "the log's end line")
        p.hold_escape()
        check(p.wait_exit() == 0, "exit code %s" % p.proc.returncode)
        check_one_element_logged(s, line, [
            ["start", "Tid start/stopp", "nr 0", "E", "port COM1"],
            ["slut", "Tid start/stopp", "nr 0", "E", "nycklad på COM1"]])


CASES = {
    "first_start_and_save": case_first_start_and_save,
    "settings_round_trip": case_settings_round_trip,
    "test_run_keys_com1": case_test_run_keys_com1,
    "information_and_escape": case_information_and_escape,
    "escape_aborts_run": case_escape_aborts_run,
    "timed_wait_escape": case_timed_wait_escape,
    "first_tone_not_lost": case_first_tone_not_lost,
    "end_of_session_puts_key_up": case_end_of_session_puts_key_up,
    "timed_run_option": case_timed_run_option,
}

if __name__ == "__main__":
    harness.run_cases(CASES)
