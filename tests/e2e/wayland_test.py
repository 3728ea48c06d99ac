# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of the program on a Wayland desktop: Weston with XWayland,
the program one of its X clients (weston.py). The main flows, with the
window made active the way a user does it, by a click, and Weston's X
window manager, not openbox, telling which window is in front.
"""

import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
import keying_test as kt  # noqa: E402
import mainform as f  # noqa: E402
import morse_timing as mt  # noqa: E402
import pulse  # noqa: E402
from keying_line import KeyingLine, launch_stamped  # noqa: E402
from runs_test import status_text_shown  # noqa: E402
from stalls import StallProbe  # noqa: E402
from weston import WestonSession  # noqa: E402

def headless_start():
    """On Weston without a seat the program starts and paints its window; no
    window is active there, and none holds the input focus, so Escape has no
    window in front to end."""
    with WestonSession("wayland_headless_start", headless=True) as s:
        program = f.started(s)
        f.wait_clock_changes(program, 1)
        h.check(s.active_window() == 0, "Weston named %#x active" % s.active_window())
        h.check(s.x.input_focus() in (0, 1), "the input focus is on %#x" % s.x.input_focus())
        h.check(program.alive(), "the program ended")


def save_and_test_run():
    """"Spara" writes the edited text and builds the window again; "Testa
    slingan" then keys that text on the keying line, every element in order
    and of its length as written, beside the stall probe."""
    text, u = "PARIS", kt.U
    with WestonSession("wayland_save_and_test_run") as s:
        pulse.PulseServer(s)
        probe = StallProbe(s)
        line = KeyingLine(s)
        f.write_settings(s, f.settings(line.port, TK002=str(u)))
        program, stamps = launch_stamped(s, f.started)
        s.activate(program.wid)
        program.click(*f.TEXT_FIELD)
        program.key("ctrl+a")
        program.type(text, f.FIELDS[f.TEXT_FIELD])
        old = program.wid
        program.click(*f.SAVE_BUTTON)
        program.wait_window(other_than=old)
        program.wait_drawn()
        saved = h.settings_value(s.read_settings(), "TK003")
        h.check(saved == text, "the text saved as %r" % saved)

        program.click(*f.TEST_BUTTON)
        want = 2 * mt.element_count(text)
        _, total = mt.schedule(text, u)
        line.wait_bytes(want, timeout=f.DEVICE_SETTLE_S + total / 1000 + 5)
        f.wait_clock_changes(program, 2)  # the run is over, the main loop is back
        h.check(line.data() == b"10" * (want // 2), "bytes on the line: %r" % line.data())
        written = stamps()
        h.check(bytes(b for _, b in written) == line.data(),
                "written %r, arrived %r" % (bytes(b for _, b in written), line.data()))
        kt.judge_keying(probe, written, text, u, s.artifacts)


def escape_in_run_and_idle():
    """Escape while another X window is active is not seen; with the main
    window active it aborts a carrier (key up, the window built again), and
    then, with the main loop idle, ends the program with 0."""
    with WestonSession("wayland_escape_in_run_and_idle") as s:
        pulse.PulseServer(s)
        line = KeyingLine(s)
        f.write_settings(s, f.settings(line.port, TK003="E", TK004="600000"))
        program = f.started(s)
        other = s.other_window()
        program.hold_escape()
        s.close_other(other)
        f.wait_clock_changes(program, 2)
        h.check(program.alive(), "Escape in another program's window ended the program")

        s.activate(program.wid)
        program.click(*f.TEST_BUTTON)
        line.wait_bytes(1, "the carrier's key-down", timeout=f.DEVICE_SETTLE_S + 5)
        old = program.wid
        program.hold_escape()
        line.wait_bytes(2, "the key-up after Escape")
        program.wait_window(other_than=old)
        program.wait_drawn()
        h.check(program.alive(), "Escape in the carrier ended the program")
        h.check(line.data() == b"10", "bytes on the line: %r" % line.data())

        h.wait_for(lambda: s.active_window() == program.wid, "the rebuilt window to be active")
        program.hold_escape()
        h.check(program.wait_exit() == 0, "exit code %s after Escape" % program.proc.returncode)
        h.check(line.data() == b"10", "bytes on the line at the end: %r" % line.data())


def timed_wait_escape():
    """While the timed run waits for a start minute a day away, Escape in
    another X window is not seen, and Escape with the main window active
    ends the wait and builds the window again."""
    with WestonSession("wayland_timed_wait_escape") as s:
        tomorrow = time.strftime("%Y-%m-%d %H:%M", time.localtime(time.time() + 86400))
        f.write_settings(s, f.settings("", TK009=tomorrow, TK010=tomorrow))
        program = f.started(s)
        s.activate(program.wid)
        program.click(*f.TIMED_BUTTON)
        h.wait_for(lambda: status_text_shown(program), "\"Inväntar starttid\"")

        other = s.other_window()
        program.hold_escape()
        s.close_other(other)
        f.wait_clock_changes(program, 2)  # the wait goes on, a rebuild would show too
        h.check(program.alive(), "Escape in another program's window ended the program")
        h.check(program.x.find_windows(program.pid, h.MAIN_TITLE) == [program.wid],
                "Escape in another program's window rebuilt the main window")
        h.check(status_text_shown(program), "the wait notice went")

        s.activate(program.wid)
        old = program.wid
        program.hold_escape()
        program.wait_window(other_than=old)
        program.wait_drawn()
        h.wait_for(lambda: not status_text_shown(program), "the rebuilt window's empty status")
        h.check(program.alive(), "the program ended instead of rebuilding")


CASES = {fn.__name__: fn for fn in (headless_start, save_and_test_run, escape_in_run_and_idle,
                                    timed_wait_escape)}

if __name__ == "__main__":
    h.run_cases(CASES)
