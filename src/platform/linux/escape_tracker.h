// SPDX-License-Identifier: GPL-3.0-or-later
// What a keyboard examination reports, kept from key and foreground events as
// they arrive instead of asked of the window system at every examination.
// An examination reports the Escape key as down when it is down now or was
// pressed since the previous examination while the main window was in front,
// so a tap that falls between two examinations is seen (held, then released
// at the next one) rather than lost. Nothing is reported while another window
// is in front, and a change of the foreground forgets such a tap.
// Linux only: X delivers key events to us from XInput2 raw events, so a tap
// between two examinations must be kept from them. Windows asks
// GetAsyncKeyState at each examination and has no event stream to keep.
#pragma once

#include <optional>

namespace morsello::platform::linux_backend {

class EscapeTracker {
 public:
  // A fresh start from a query of the window system: a new main window.
  void rebind(bool down, bool front) {
    down_ = down;
    front_ = front;
    pressed_ = false;
  }

  // Escape went down or up (key repeat sends more downs).
  void key(bool down) {
    down_ = down;
    if (down && front_) pressed_ = true;
  }

  // The main window is in front, or not, from now on.
  void foreground(bool front) {
    if (front != front_) pressed_ = false;
    front_ = front;
  }

  // One examination: empty while another window is in front.
  std::optional<bool> examine() {
    const bool seen = down_ || pressed_;
    pressed_ = false;
    if (!front_) return std::nullopt;
    return seen;
  }

 private:
  bool down_ = false;
  bool front_ = false;
  bool pressed_ = false;
};

}  // namespace morsello::platform::linux_backend
