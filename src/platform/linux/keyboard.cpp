// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard polling on X11 without a round trip per examination. Escape comes
// from XInput2 raw key events, which the server sends to every client that
// selects them on the root window whatever has the focus, so they arrive
// while the toolkit's own connection is not being read. The foreground is
// asked of the server once per change that focus, crossing or
// _NET_ACTIVE_WINDOW events announce. Without XInput2 every examination asks
// the server (XQueryKeymap) as before. Cannot: see keys of a remote keyboard
// grabbed by another client. Tests cannot check: window managers other than
// openbox, Weston's X manager (under XWayland) and none.
#include "platform/linux/keyboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace morsello::platform::linux_backend {

namespace {

// Windows of other clients can vanish between two queries; such an error
// only means "not ours".
int ignore_error(Display*, XErrorEvent*) { return 0; }

class QuietErrors {
 public:
  explicit QuietErrors(Display* display)
      : display_(display), old_(XSetErrorHandler(ignore_error)) {}
  ~QuietErrors() {
    XSync(display_, False);
    XSetErrorHandler(old_);
  }

 private:
  Display* display_;
  int (*old_)(Display*, XErrorEvent*);
};

}  // namespace

X11Keyboard::~X11Keyboard() {
  if (display_) XCloseDisplay(display_);
  if (timer_fd_ >= 0) close(timer_fd_);
}

bool X11Keyboard::init() {
  if (!display_) display_ = XOpenDisplay(nullptr);
  if (!display_) return false;
  escape_code_ = static_cast<unsigned char>(XKeysymToKeycode(display_, XK_Escape));
  supporting_wm_ = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  active_window_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  const Window root = DefaultRootWindow(display_);
  int event = 0, error = 0, major = 2, minor = 2;  // 2.1 on: raw events despite grabs
  if (xi_opcode_ < 0 && XQueryExtension(display_, "XInputExtension", &xi_opcode_, &event, &error) &&
      XIQueryVersion(display_, &major, &minor) == Success) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(display_, root, &mask, 1);
    // A manager coming, going or activating another window; the focus moving
    // to or from PointerRoot.
    XSelectInput(display_, root, PropertyChangeMask | FocusChangeMask);
    XSync(display_, False);
  } else {
    xi_opcode_ = -1;
  }
  if (timer_fd_ < 0) timer_fd_ = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  return escape_code_ != 0;
}

std::optional<bool> X11Keyboard::escape_down(int main_window) {
  if (!display_) return std::nullopt;
  const unsigned long xid = windows_.xid(main_window);
  if (xid == 0) {
    bound_ = 0;
    return std::nullopt;
  }
  if (xi_opcode_ < 0) {
    QuietErrors quiet(display_);
    if (!foreground(xid)) return std::nullopt;
    return escape_down_now();
  }
  if (xid != bound_) bind(xid);
  read_events();
  if (recheck_front_) {
    recheck_front_ = false;
    QuietErrors quiet(display_);
    tracker_.foreground(foreground(xid));
  }
  return tracker_.examine();
}

void X11Keyboard::bind(unsigned long xid) {
  QuietErrors quiet(display_);
  // Focus and crossing events of the new main window; the old one is gone.
  XSelectInput(display_, xid, FocusChangeMask | EnterWindowMask | LeaveWindowMask);
  bound_ = xid;
  read_events();  // what they said is superseded by the queries below
  recheck_front_ = false;
  tracker_.rebind(escape_down_now(), foreground(xid));
}

void X11Keyboard::read_events() {
  while (XEventsQueued(display_, QueuedAfterReading) > 0) {
    XEvent ev;
    XNextEvent(display_, &ev);
    XGenericEventCookie& cookie = ev.xcookie;
    if (cookie.type == GenericEvent && cookie.extension == xi_opcode_) {
      if (XGetEventData(display_, &cookie)) {
        const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
        if (raw->detail == escape_code_) tracker_.key(cookie.evtype == XI_RawKeyPress);
        XFreeEventData(display_, &cookie);
      }
    } else if (ev.type == PropertyNotify) {
      const Atom atom = ev.xproperty.atom;
      if (atom == active_window_ || atom == supporting_wm_) recheck_front_ = true;
    } else if (ev.type == FocusIn || ev.type == FocusOut || ev.type == EnterNotify ||
               ev.type == LeaveNotify) {
      recheck_front_ = true;
    }
  }
}

void X11Keyboard::wait_for_change() {
  if (before_wait_) before_wait_();
  pollfd fds[2] = {};
  nfds_t n = 0;
  if (display_) {
    if (XEventsQueued(display_, QueuedAfterReading) > 0) {
      read_events();  // news for the next examination, read so that it wakes no later wait
      return;
    }
    fds[n++] = {ConnectionNumber(display_), POLLIN, 0};
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The next second of the wall clock, as an absolute time: a clock step
  // cancels the timer and so wakes the wait at once.
  itimerspec at{};
  at.it_value.tv_sec = now.tv_sec + 1;
  int timeout_ms = 1000;
  if (timer_fd_ >= 0 &&
      timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &at, nullptr) == 0) {
    fds[n++] = {timer_fd_, POLLIN, 0};
  } else {
    timeout_ms = static_cast<int>((1'000'000'000 - now.tv_nsec + 999'999) / 1'000'000);
  }
  while (poll(fds, n, timeout_ms) < 0 && errno == EINTR) {
  }
  if (timer_fd_ >= 0) {
    std::uint64_t expiries = 0;  // also clears a cancellation by a clock step
    [[maybe_unused]] const auto got = read(timer_fd_, &expiries, sizeof expiries);
  }
}

bool X11Keyboard::escape_down_now() {
  char keys[32];
  XQueryKeymap(display_, keys);
  return (keys[escape_code_ / 8] & (1 << (escape_code_ % 8))) != 0;
}

unsigned long X11Keyboard::window_property(unsigned long window, unsigned long atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(display_, window, atom, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1) {
    value = *reinterpret_cast<unsigned long*>(data);
  }
  if (data) XFree(data);
  return value;
}

// The child of the root that holds `xid`: the window itself, or the frame a
// window manager put around it. 0 when it cannot be found.
unsigned long X11Keyboard::toplevel(unsigned long xid) {
  const Window root = DefaultRootWindow(display_);
  Window at = xid;
  for (int depth = 0; depth < 64 && at != None; ++depth) {
    Window r = None, parent = None;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display_, at, &r, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    if (parent == root) return at;
    at = parent;
  }
  return 0;
}

bool X11Keyboard::foreground(unsigned long xid) {
  const Window root = DefaultRootWindow(display_);
  // An EWMH window manager names the active client on the root window; a
  // stale check window means the manager has gone. A manager that names none
  // leaves it to the input focus: one that never keeps the property, or a
  // Wayland compositor's X manager while no X window has the keyboard (it
  // then takes the focus away too, so a window of ours is not taken for the
  // front one).
  const unsigned long wm = window_property(root, supporting_wm_);
  if (wm != 0 && window_property(wm, supporting_wm_) == wm) {
    const unsigned long active = window_property(root, active_window_);
    if (active != 0) return active == xid;
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  if (focus == PointerRoot) {
    // Keys go to whatever window is under the pointer.
    Window r = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display_, root, &r, &child, &rx, &ry, &wx, &wy, &mask)) return false;
    focus = child;
  }
  if (focus == None) return false;
  const unsigned long ours = toplevel(xid);
  return ours != 0 && toplevel(focus) == ours;
}

}  // namespace morsello::platform::linux_backend
