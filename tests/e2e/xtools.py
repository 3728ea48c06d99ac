# SPDX-License-Identifier: GPL-3.0-or-later
"""The X server as the tests see it: command-line tools bound to one display
(xdotool, xprop, xwininfo, convert), and through ctypes the pixels of a window
and the few other libX11 calls those tools lack.
"""

import ctypes
import os
import subprocess

from conditions import TIMEOUT, Failure, check, wait_for


class Image:
    """Pixels of a window as XGetImage gave them (ZPixmap, 24 or 32 bits per
    pixel)."""

    def __init__(self, width, height, bpp, stride, order, masks, pixels):
        check(bpp in (24, 32), "unexpected image format: %d bits per pixel" % bpp)
        self.width, self.height = width, height
        self.bpp, self.stride = bpp // 8, stride
        self.order = order
        self.masks = masks
        self.pixels = pixels

    def rgb(self, x, y):
        at = y * self.stride + x * self.bpp
        value = int.from_bytes(self.pixels[at:at + self.bpp], self.order)
        out = []
        for mask in self.masks:
            shift = (mask & -mask).bit_length() - 1
            out.append((value & mask) >> shift)
        return tuple(out)

    def ppm(self):
        """The pixels as a binary PPM file."""
        out = bytearray(3 * self.width * self.height)
        for y in range(self.height):
            row = self.pixels[y * self.stride:y * self.stride + self.width * self.bpp]
            at = 3 * self.width * y
            for channel, mask in enumerate(self.masks):
                shift = (mask & -mask).bit_length() - 1
                if mask >> shift == 0xFF and shift % 8 == 0:  # one byte of each pixel
                    byte = shift // 8 if self.order == "little" else self.bpp - 1 - shift // 8
                    out[at + channel:at + 3 * self.width:3] = row[byte::self.bpp]
                else:
                    out[at + channel:at + 3 * self.width:3] = bytes(
                        self.rgb(x, y)[channel] for x in range(self.width))
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(out)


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
        """The pixels the window shows on the screen, read from that one
        window. xwd reads every window of the display to sort out visuals,
        and fails when one of them is destroyed meanwhile: the old window of
        a rebuild, while the new one is read."""
        dpy = Xlib.open(self.display)
        try:
            Xlib.errors.clear()
            attrs = Xlib.WindowAttributes()
            child = ctypes.c_ulong()
            absx, absy = ctypes.c_int(), ctypes.c_int()
            check(Xlib.lib.XGetWindowAttributes(dpy, wid, ctypes.byref(attrs)) and
                  Xlib.lib.XTranslateCoordinates(dpy, wid, attrs.root, 0, 0, ctypes.byref(absx),
                                                 ctypes.byref(absy), ctypes.byref(child)),
                  "window %d: %s" % (wid, Xlib.error_text(dpy)))
            check(attrs.map_state == 2, "window %d is not viewable" % wid)  # IsViewable
            # As xwd does: the window with its border, as far as it is on the
            # screen (only that part can be read).
            screen_w = Xlib.lib.XDisplayWidth(dpy, Xlib.lib.XDefaultScreen(dpy))
            screen_h = Xlib.lib.XDisplayHeight(dpy, Xlib.lib.XDefaultScreen(dpy))
            bw = attrs.border_width
            left, top = max(0, absx.value - bw), max(0, absy.value - bw)
            right = min(screen_w, absx.value + attrs.width + bw)
            bottom = min(screen_h, absy.value + attrs.height + bw)
            check(right > left and bottom > top, "window %d is off the screen" % wid)
            x0, y0, w, h = left - absx.value, top - absy.value, right - left, bottom - top
            ximage = Xlib.lib.XGetImage(dpy, wid, x0, y0, w, h, 0xFFFFFFFF, 2)  # ZPixmap
            check(ximage, "reading window %d: %s" % (wid, Xlib.error_text(dpy)))
            im = ximage.contents
            try:
                pixels = ctypes.string_at(im.data, im.bytes_per_line * im.height)
                return Image(im.width, im.height, im.bits_per_pixel, im.bytes_per_line,
                             "little" if im.byte_order == 0 else "big",
                             (im.red_mask, im.green_mask, im.blue_mask), pixels)
            finally:
                Xlib.lib.XFree(im.data)
                Xlib.lib.XFree(ximage)
        finally:
            Xlib.lib.XCloseDisplay(dpy)

    def screenshot(self, wid, png_path):
        """Saves the window's contents as PNG; returns the Image too."""
        image = self.capture(wid)
        ppm_path = png_path + ".ppm"
        with open(ppm_path, "wb") as f:
            f.write(image.ppm())
        self.run("convert", "ppm:" + ppm_path, "png:" + png_path)
        os.remove(ppm_path)
        return image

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
    lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
    lib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                          ctypes.c_int, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_ulong)]
    lib.XDefaultScreen.argtypes = [ctypes.c_void_p]
    lib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XGetErrorText.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    lib.XSetErrorHandler.restype = ctypes.c_void_p
    lib.XSetErrorHandler.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]  # an XEvent is 24 longs

    class WindowAttributes(ctypes.Structure):
        _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("border_width", ctypes.c_int),
                    ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                    ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                    ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                    ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                    ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                    ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                    ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                    ("your_event_mask", ctypes.c_long),
                    ("do_not_propagate_mask", ctypes.c_long),
                    ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]

    class XImage(ctypes.Structure):  # up to the masks; the rest is Xlib's own
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                    ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                    ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                    ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                    ("blue_mask", ctypes.c_ulong)]

    class ErrorEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                    ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                    ("minor_code", ctypes.c_ubyte)]

    # Xlib's own handler ends the process on an X error: this one keeps the
    # error for the call that failed to report.
    errors = []
    ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p,
                                     ctypes.POINTER(ErrorEvent))

    @staticmethod
    def _on_error(_dpy, event):
        e = event.contents
        Xlib.errors.append((e.error_code, e.request_code, e.resourceid))
        return 0

    @staticmethod
    def error_text(dpy):
        if not Xlib.errors:
            return "no X error reported"
        code, request, resource = Xlib.errors[-1]
        text = ctypes.create_string_buffer(128)
        Xlib.lib.XGetErrorText(dpy, code, text, len(text))
        return "%s (request %d, resource 0x%x)" % (text.value.decode(errors="replace"),
                                                  request, resource)

    @staticmethod
    def open(display):
        dpy = Xlib.lib.XOpenDisplay(display.encode())
        check(dpy, "cannot open display %s" % display)
        return dpy


Xlib.lib.XGetImage.restype = ctypes.POINTER(Xlib.XImage)
Xlib.lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                               ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
Xlib.on_error = Xlib.ERROR_HANDLER(Xlib._on_error)  # kept alive: Xlib holds only the pointer
Xlib.lib.XSetErrorHandler(ctypes.cast(Xlib.on_error, ctypes.c_void_p))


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
