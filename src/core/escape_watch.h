// SPDX-License-Identifier: GPL-3.0-or-later
// Escape released, judged from keyboard snapshots. A release is a snapshot of
// Escape up after one of it down, both while the main window was in front:
// - a snapshot without the main window in front ends the binding, and the
//   next one starts afresh, so a key held across it is not a release;
// - after a message box, Escape must be seen up before it counts again, so
//   the key that closed the box ends nothing;
// - a new main window starts afresh: the Escape that aborted a transmission
//   must not also end the program in the new one.
#pragma once

#include <optional>

namespace morsello {

class EscapeWatch {
 public:
  // One snapshot: down, up, or empty when the main window was not in front.
  // True when it shows Escape released.
  bool released(std::optional<bool> down);
  void box_shown() { after_box_ = true; }
  void new_window() {
    bound_ = false;
    held_ = false;
  }

 private:
  bool bound_ = false;      // snapshots come from the current main window
  bool held_ = false;       // the last snapshot saw Escape down
  bool after_box_ = false;  // waiting to see Escape up after a box
};

}  // namespace morsello
