// SPDX-License-Identifier: GPL-3.0-or-later
// Keyboard polling on X11, kept from events: Escape from XInput2 raw key
// events on the root window, the foreground from focus, crossing and
// _NET_ACTIVE_WINDOW events, all on a connection of its own.
// Cannot: tell which window is in front without a window manager, or with
// one that names no active window, other than by the input focus (or the
// pointer, when the focus follows it).
// Tests cannot check: managers that name a stale window as the active one.
#pragma once

#include <functional>
#include <optional>

#include "platform/linux/escape_tracker.h"
#include "platform/linux/gui.h"
#include "platform/platform.h"

typedef struct _XDisplay Display;

namespace morsello::platform::linux_backend {

// The Escape key and the foreground as the X events told them, so that an
// examination asks the server nothing while nothing has changed.
class X11Keyboard final : public Keyboard {
 public:
  explicit X11Keyboard(const WindowLookup& windows) : windows_(windows) {}
  ~X11Keyboard() override;
  bool init() override;
  std::optional<bool> escape_down(int main_window) override;
  void wait_for_change() override;
  // Work done as every wait for a change begins (the repaint of changed labels).
  void set_before_wait(std::function<void()> f) { before_wait_ = std::move(f); }

 private:
  void bind(unsigned long xid);
  void read_events();
  bool escape_down_now();
  bool foreground(unsigned long xid);
  unsigned long toplevel(unsigned long xid);
  unsigned long window_property(unsigned long window, unsigned long atom);

  const WindowLookup& windows_;
  std::function<void()> before_wait_;
  Display* display_ = nullptr;  // a connection of its own, read only here
  int xi_opcode_ = -1;          // -1: no XInput2, every examination asks the server
  int timer_fd_ = -1;           // wakes at the next second of the wall clock
  unsigned char escape_code_ = 0;
  unsigned long supporting_wm_ = 0, active_window_ = 0;  // atoms
  unsigned long bound_ = 0;  // the main window the events are selected on
  bool recheck_front_ = false;
  EscapeTracker tracker_;
};

}  // namespace morsello::platform::linux_backend
