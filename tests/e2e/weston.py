# SPDX-License-Identifier: GPL-3.0-or-later
"""A Wayland desktop for one test: Weston with XWayland, the program an X
client of XWayland as under GNOME or KDE, and Weston's own X window manager
deciding which X window is active.

Weston's headless backend has no seat: no keyboard and no pointer, so Weston
never activates a window, _NET_ACTIVE_WINDOW stays None, and its X manager
takes back any input focus a client sets (and XWayland 22.1 crashes on a
synthetic pointer motion without a seat). It serves the start alone.
Everything with input runs Weston's X11 backend instead, its output one
window on a private Xvfb whose keyboard is Weston's seat: keys typed there
reach the active X window through the compositor, as a user's would, and
Super+Tab (Weston's window switcher) activates another window. Weston
activates a window as it maps it, and sets _NET_ACTIVE_WINDOW and the input
focus. Clicks go to XWayland directly (XTEST), since the nested pointer does
not follow a synthetic one reliably.

Weston runs with its own runtime directory and socket and is stopped by its
PID; it stops XWayland with it.
"""

import os
import re

import harness as h
from conditions import Failure, check, wait_for
from xtools import OtherWindow, X

CONFIG = """[core]
idle-time=0

[shell]
panel-position=none
locking=false
"""
# The xdotool commands that are keyboard input: sent to the Xvfb under Weston.
KEYBOARD = ("key", "keydown", "keyup", "type")


class WestonX(X):
    """The X tools on XWayland's display, but keys through the Xvfb that
    feeds Weston's seat."""

    def __init__(self, display, env, seat):
        super().__init__(display, env)
        self.seat = seat

    def capture(self, wid):
        """XWayland refuses to read back a window (BadMatch) while part of it
        lies off the screen, as a new one may before Weston has placed it,
        or under another X window: wait for it to be readable."""
        def readable():
            try:
                return X.capture(self, wid)
            except Failure:
                return None

        return wait_for(readable, "window %#x to be readable" % wid)

    def xdotool(self, *args):
        if str(args[0]) in KEYBOARD:
            return self.seat.xdotool(*args)
        return super().xdotool(*args)


class WestonSession(h.Session):
    """Weston and XWayland for one test (see above); `headless` for the
    backend without a seat."""

    def __init__(self, name, headless=False):
        super().__init__(name)
        self.headless = headless

    def _start(self):
        runtime = os.path.join(self.home, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime
        # Weston's XWayland listens in the system's X socket folder, which
        # only the first X server since boot creates.
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            os.chmod("/tmp/.X11-unix", 0o1777)
        config = os.path.join(self.home, "weston.ini")
        with open(config, "w") as f:
            f.write(CONFIG)
        log = os.path.join(self.artifacts, "weston.log")
        if os.path.exists(log):
            os.remove(log)  # Weston appends to it
        args = ["weston", "--xwayland", "--socket=wayland-morsello", "--config=" + config,
                "--width=%d" % h.SCREEN_W, "--height=%d" % h.SCREEN_H, "--log=" + log]
        env = dict(self.env)
        if self.headless:
            args.append("--backend=headless-backend.so")
        else:
            outer = h.start_xvfb(self._spawn)
            seat = X(outer, dict(self.env, DISPLAY=outer))
            env["DISPLAY"] = outer
            args += ["--backend=x11-backend.so", "--use-pixman"]
        self._spawn("weston", args, "weston-output.log", env=env)
        display = wait_for(lambda: xwayland_display(log), "Weston to open XWayland's display")
        self.env["DISPLAY"] = display
        self.env["WAYLAND_DISPLAY"] = "wayland-morsello"
        self.x = X(display, self.env) if self.headless else WestonX(display, self.env, seat)
        # XWayland starts at the first connection, its window manager with it.
        wait_for(lambda: "window id" in self.x.root_prop("_NET_SUPPORTING_WM_CHECK"),
                 "Weston's X window manager")

    def other_window(self):
        """Another program's window, which Weston activates as it maps it.
        Weston places it where it likes, over the main window perhaps, whose
        contents cannot be read back where another X window covers them:
        close_other() before reading the main window again."""
        window = OtherWindow(self.x)
        self.windows.append(window)
        wait_for(lambda: self.active_window() == window.wid, "the other window to be active")
        return window

    def close_other(self, window):
        window.close()
        wait_for(lambda: not self.x.find_windows(None, "^other program$"),
                 "the other window to go")

    def active_window(self):
        """The window _NET_ACTIVE_WINDOW names, 0 for none."""
        value = self.x.root_prop("_NET_ACTIVE_WINDOW")
        found = re.search(r"window id # (0x[0-9a-f]+)", value)
        check(found is not None, "no _NET_ACTIVE_WINDOW on the root: %r" % value)
        return int(found.group(1), 16)

    def activate(self, wid):
        """Weston's window switcher (Super+Tab, one window further each time)
        until `wid` is the active window."""
        for _ in range(3):  # no test has more windows than two
            if self.active_window() == wid:
                return
            before = self.active_window()
            self.x.seat.xdotool("key", "super+Tab")
            wait_for(lambda: self.active_window() != before, "Super+Tab to switch windows")
        check(self.active_window() == wid, "window %#x did not become active" % wid)


def xwayland_display(log_path):
    try:
        with open(log_path, errors="replace") as f:
            found = re.search(r"xserver listening on display (:\d+)", f.read())
    except FileNotFoundError:
        return None
    return found.group(1) if found else None
