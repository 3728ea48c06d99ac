# SPDX-License-Identifier: GPL-3.0-or-later
"""The X server as the tests see it: command-line tools bound to one display
(xdotool, xwd, xprop, xwininfo, convert), the pixels of a window, and the few
libX11 calls those tools lack, through ctypes.
"""

import ctypes
import os
import struct
import subprocess

from conditions import TIMEOUT, Failure, check, wait_for


class Image:
    """Pixels of an xwd dump (ZPixmap, 24 or 32 bits per pixel)."""

    def __init__(self, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, _, fmt, _, width, height = fields[:6]
        byte_order, bpp, bytes_per_line = fields[7], fields[11], fields[12]
        self.masks = fields[14:17]
        ncolors = fields[19]
        check(fmt == 2 and bpp in (24, 32), "unexpected xwd format %d/%d bpp" % (fmt, bpp))
        self.width, self.height = width, height
        self.bpp, self.stride = bpp // 8, bytes_per_line
        self.order = "little" if byte_order == 0 else "big"
        self.pixels = data[header_size + 12 * ncolors:]

    def rgb(self, x, y):
        at = y * self.stride + x * self.bpp
        value = int.from_bytes(self.pixels[at:at + self.bpp], self.order)
        out = []
        for mask in self.masks:
            shift = (mask & -mask).bit_length() - 1
            out.append((value & mask) >> shift)
        return tuple(out)


class X:
    """Command-line X tools bound to one display."""

    def __init__(self, display, env):
        self.display = display
        # xdotool reads the text to type in the locale's encoding.
        self.env = dict(env, LC_ALL="C.UTF-8")

    def run(self, *args, check_rc=True, timeout=TIMEOUT):
        done = subprocess.run(list(args), env=self.env, capture_output=True, timeout=timeout)
        if check_rc and done.returncode != 0:
            raise Failure("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                   done.stderr.decode(errors="replace")))
        return done.stdout.decode(errors="replace")

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    def find_windows(self, pid, name_regex):
        """Visible windows of process `pid` whose name matches; any process's
        when pid is None (xlogo does not tell its PID)."""
        owner = ["--pid", str(pid)] if pid is not None else []
        out = self.run("xdotool", "search", "--all", "--onlyvisible", *owner, "--name",
                       name_regex, check_rc=False)
        return [int(w) for w in out.split()]

    def geometry(self, wid):
        """Absolute client position, size and map state from xwininfo."""
        info = {}
        for line in self.run("xwininfo", "-id", str(wid)).splitlines():
            key, _, value = line.strip().partition(":")
            info[key] = value.strip()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]), info.get("Map State", ""))

    def prop(self, wid, name):
        return self.run("xprop", "-id", str(wid), name, check_rc=False).strip()

    def root_prop(self, name):
        return self.run("xprop", "-root", name, check_rc=False).strip()

    def capture(self, wid):
        return Image(self.run_bytes("xwd", "-id", str(wid), "-silent"))

    def run_bytes(self, *args):
        done = subprocess.run(list(args), env=self.env, capture_output=True, timeout=TIMEOUT)
        check(done.returncode == 0, "%s failed: %s" % (args[0], done.stderr.decode()))
        return done.stdout

    def screenshot(self, wid, png_path):
        """Saves the window's contents as PNG; returns the Image too."""
        raw = self.run_bytes("xwd", "-id", str(wid), "-silent")
        xwd_path = png_path + ".xwd"
        with open(xwd_path, "wb") as f:
            f.write(raw)
        self.run("convert", "xwd:" + xwd_path, "png:" + png_path)
        os.remove(xwd_path)
        return Image(raw)

    def input_focus(self):
        """The window that holds the input focus (XGetInputFocus)."""
        dpy = Xlib.open(self.display)
        try:
            focus, revert = ctypes.c_ulong(), ctypes.c_int()
            Xlib.lib.XGetInputFocus(dpy, ctypes.byref(focus), ctypes.byref(revert))
            return focus.value
        finally:
            Xlib.lib.XCloseDisplay(dpy)

    def send_close_request(self, wid):
        """What a click on the close box makes a window manager send: a
        WM_PROTOCOLS client message with WM_DELETE_WINDOW."""
        dpy = Xlib.open(self.display)
        try:
            protocols = Xlib.lib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            delete = Xlib.lib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            ev = Xlib.ClientMessage(type=33, window=wid, message_type=protocols, format=32)
            ev.data[0] = delete
            ev.data[1] = 0  # CurrentTime
            check(Xlib.lib.XSendEvent(dpy, wid, 0, 0, ctypes.byref(ev)), "XSendEvent failed")
            Xlib.lib.XSync(dpy, 0)
        finally:
            Xlib.lib.XCloseDisplay(dpy)


    def map_keys(self, text):
        """Gives every character of `text` that the keyboard map lacks a key
        of its own on a spare keycode (lower case, then upper case with
        Shift). Else xdotool binds it to a scratch key for one key press and
        takes it back at once; a program that reads that press late, after
        the binding is gone, gets no character (the 'ÿ' of a lost field)."""
        wanted = []
        for c in sorted(set(text)):
            if ord(c) < 0x80 or c.lower() in wanted:
                continue
            wanted.append(c.lower())
        if not wanted:
            return
        dpy = Xlib.open(self.display)
        try:
            lo, hi = ctypes.c_int(), ctypes.c_int()
            Xlib.lib.XDisplayKeycodes(dpy, ctypes.byref(lo), ctypes.byref(hi))
            per = ctypes.c_int()
            count = hi.value - lo.value + 1
            table = Xlib.lib.XGetKeyboardMapping(dpy, lo.value, count, ctypes.byref(per))
            syms = [table[i] for i in range(count * per.value)]
            Xlib.lib.XFree(table)
            spare = [lo.value + k for k in range(count)
                     if not any(syms[k * per.value:(k + 1) * per.value])]
            for c in wanted:
                lower, upper = keysym(c), keysym(c.upper() if len(c.upper()) == 1 else c)
                if Xlib.lib.XKeysymToKeycode(dpy, lower) and Xlib.lib.XKeysymToKeycode(dpy, upper):
                    continue
                check(spare, "no spare key for %r" % c)
                pair = (ctypes.c_ulong * 2)(lower, upper)
                Xlib.lib.XChangeKeyboardMapping(dpy, spare.pop(), 2, pair, 1)
            Xlib.lib.XSync(dpy, 0)
        finally:
            Xlib.lib.XCloseDisplay(dpy)


def keysym(c):
    """The X keysym of a character: Latin-1 as is, the rest as Unicode."""
    return ord(c) if ord(c) < 0x100 else 0x1000000 + ord(c)


class Xlib:
    """The few libX11 calls the tools above lack, through ctypes."""

    lib = ctypes.CDLL("libX11.so.6")
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XCreateSimpleWindow.restype = ctypes.c_ulong
    lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
        [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
    lib.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    lib.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int)]
    lib.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                    ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                    ctypes.c_void_p, ctypes.c_int]
    lib.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                     ctypes.POINTER(ctypes.c_int)]
    lib.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    lib.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                        ctypes.POINTER(ctypes.c_int)]
    lib.XFree.argtypes = [ctypes.c_void_p]
    lib.XKeysymToKeycode.restype = ctypes.c_ubyte
    lib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    lib.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs

    @staticmethod
    def open(display):
        dpy = Xlib.lib.XOpenDisplay(display.encode())
        check(dpy, "cannot open display %s" % display)
        return dpy


class OtherWindow:
    """A plain window of another program that takes the focus and ignores
    every key (unlike xlogo, which quits on some). Lives until close()."""

    def __init__(self, x, size=(200, 200)):
        self.dpy = Xlib.open(x.display)
        root = Xlib.lib.XDefaultRootWindow(self.dpy)
        self.wid = Xlib.lib.XCreateSimpleWindow(self.dpy, root, 0, 0, size[0], size[1], 0, 0,
                                                0xffffff)
        Xlib.lib.XStoreName(self.dpy, self.wid, b"other program")
        Xlib.lib.XMapWindow(self.dpy, self.wid)
        Xlib.lib.XSync(self.dpy, 0)
        wait_for(lambda: x.geometry(self.wid)[4] == "IsViewable", "the other program's window")

    def close(self):
        if self.dpy:
            Xlib.lib.XCloseDisplay(self.dpy)
            self.dpy = None


class SilentManager:
    """A window manager as EWMH announces one (a check window named on the
    root and on itself) that never names an active window; it manages
    nothing. Lives until close()."""

    def __init__(self, x):
        self.dpy = Xlib.open(x.display)
        root = Xlib.lib.XDefaultRootWindow(self.dpy)
        check_window = Xlib.lib.XCreateSimpleWindow(self.dpy, root, -10, -10, 1, 1, 0, 0, 0)
        atom = Xlib.lib.XInternAtom(self.dpy, b"_NET_SUPPORTING_WM_CHECK", 0)
        value = ctypes.c_ulong(check_window)
        for window in (check_window, root):
            Xlib.lib.XChangeProperty(self.dpy, window, atom, 33, 32, 0,  # XA_WINDOW, Replace
                                     ctypes.byref(value), 1)
        Xlib.lib.XSync(self.dpy, 0)

    def close(self):
        if self.dpy:
            Xlib.lib.XCloseDisplay(self.dpy)
            self.dpy = None


class XRectangle(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort)]


class XDamageNotifyEvent(ctypes.Structure):  # in the room of an XEvent
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong),
                ("damage", ctypes.c_ulong), ("level", ctypes.c_int), ("more", ctypes.c_int),
                ("timestamp", ctypes.c_ulong), ("area", XRectangle), ("geometry", XRectangle),
                ("pad", ctypes.c_long * 24)]


class DamageWatch:
    """Every rectangle of a window that the X server paints from now on, as its
    DAMAGE extension reports them one by one. Lives until close()."""

    lib = ctypes.CDLL("libXdamage.so.1")
    lib.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int)]
    lib.XDamageCreate.restype = ctypes.c_ulong
    lib.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
    Xlib.lib.XPending.argtypes = [ctypes.c_void_p]
    Xlib.lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    RAW_RECTANGLES = 0  # XDamageReportRawRectangles

    def __init__(self, x, wid):
        self.dpy = Xlib.open(x.display)
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        check(self.lib.XDamageQueryExtension(self.dpy, ctypes.byref(event_base),
                                             ctypes.byref(error_base)),
              "the X server has no DAMAGE extension")
        self.notify_type = event_base.value  # XDamageNotify is the first of its events
        self.lib.XDamageCreate(self.dpy, wid, self.RAW_RECTANGLES)
        Xlib.lib.XSync(self.dpy, 0)
        self.seen = []
        # The server reports the whole window once as the watch begins; what
        # is painted afterwards is what the caller asks about.
        wait_for(self.rectangles, "the DAMAGE extension's first report")
        self.seen = []

    def rectangles(self):
        """(x, y, w, h) of every paint reported so far, in window coordinates."""
        event = XDamageNotifyEvent()
        while Xlib.lib.XPending(self.dpy) > 0:
            Xlib.lib.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type == self.notify_type:
                a = event.area
                self.seen.append((a.x, a.y, a.width, a.height))
        return list(self.seen)

    def close(self):
        if self.dpy:
            Xlib.lib.XCloseDisplay(self.dpy)
            self.dpy = None


def is_face_grey(rgb):
    return rgb[0] == rgb[1] == rgb[2] and 150 <= rgb[0] < 255
