# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end tests of the settings file's hard cases and of the boxes the
program shows about it: a save through a symbolic link, a second copy in the
same folder, and the Escape that closes a box. Run one case by name, or all
without arguments.
"""

import fcntl
import os
import stat
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from mainform import (DEFAULT_FILE, FIELDS, SAVE_BUTTON, TONE_FIELD, focus,  # noqa: E402
                      started, wait_clock_changes)


def boxes(session, program):
    return session.x.find_windows(program.pid, "^Information$")


def symlink_save():
    with h.Session("symlink_save") as s:
        store = os.path.join(s.workdir, "store")
        os.mkdir(store)
        real = os.path.join(store, "real.cnf")
        with open(real, "wb") as f:
            f.write(DEFAULT_FILE)
        os.chmod(real, 0o640)
        os.symlink("store/real.cnf", s.settings_path())
        program = started(s)
        program.click(*TONE_FIELD)
        program.key("ctrl+a")
        program.type("700", FIELDS[TONE_FIELD])
        old = program.wid
        program.click(*SAVE_BUTTON)
        program.wait_window(other_than=old)
        program.wait_drawn()
        h.check(os.path.islink(s.settings_path()), "the link was replaced by a file")
        with open(real, "rb") as f:
            content = f.read()
        h.check(h.settings_value(content, "TK001") == "700",
                "the link's target was not saved into: %r" % content)
        h.check(stat.S_IMODE(os.stat(real).st_mode) == 0o640, "the target's mode changed")
        h.check(sorted(os.listdir(store)) == ["real.cnf"] and
                sorted(os.listdir(s.workdir)) == ["store", "taktell.cnf"],
                "files left behind: %s %s" % (os.listdir(s.workdir), os.listdir(store)))
        h.check(program.alive(), "program ended")


def second_instance():
    with h.Session("second_instance") as s:
        first = started(s)
        before = s.read_settings()
        second = s.launch()
        box = h.wait_for(lambda: (boxes(s, second) or [None])[-1], "the second copy's box")
        h.check(not s.x.find_windows(second.pid, h.MAIN_TITLE),
                "the second copy opened a main window")
        s.x.xdotool("windowfocus", "--sync", box)
        second.key("Return")
        code = second.wait_exit()
        h.check(code == 0, "the second copy ended with code %d" % code)
        wait_clock_changes(first, 2)  # the first one's main loop still runs
        h.check(s.read_settings() == before, "the second copy touched the settings file")


def escape_closing_a_box():
    with h.Session("escape_closing_a_box") as s:
        with open(s.settings_path(), "wb") as f:
            f.write(DEFAULT_FILE)
        holder = open(s.settings_path(), "rb")
        fcntl.flock(holder, fcntl.LOCK_EX)  # the load then shows its box
        try:
            program = s.launch()
            box = h.wait_for(lambda: (boxes(s, program) or [None])[-1], "the box")
            s.x.xdotool("windowfocus", "--sync", box)
            # The box closes on the key-down; the key stays down while the
            # main loop examines the keyboard, and is let go after that.
            s.x.xdotool("keydown", "Escape")
            try:
                program.wait_window()
                program.wait_drawn()
                focus(program)
                wait_clock_changes(program, 2)
            finally:
                s.x.xdotool("keyup", "Escape")
            wait_clock_changes(program, 2)
            h.check(program.alive(), "the Escape that closed the box ended the program")
        finally:
            holder.close()
        # A fresh Escape still ends it.
        focus(program)
        program.hold_escape()
        code = program.wait_exit()
        h.check(code == 0, "exit code %d after Escape" % code)


CASES = {f.__name__: f for f in (symlink_save, second_instance, escape_closing_a_box)}

if __name__ == "__main__":
    h.run_cases(CASES)
