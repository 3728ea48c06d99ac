// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/escape_watch.h"

namespace morsello {

bool EscapeWatch::released(std::optional<bool> down) {
  // An empty snapshot ends the binding; the next one sets held_ false, so a key held across it is
  // no release.
  if (!down) {
    bound_ = false;
    return false;
  }
  if (!bound_) {
    bound_ = true;
    held_ = false;
  }
  // While waiting after a box, a down snapshot counts for nothing.
  if (after_box_) {
    held_ = false;
    if (*down) return false;
    after_box_ = false;
  }
  const bool released = held_ && !*down;
  held_ = *down;
  return released;
}

}  // namespace morsello
