// SPDX-License-Identifier: GPL-3.0-or-later
// The one event queue every backend keeps between the window system and the
// program. A timer tick is posted only when no tick of the same timer is
// waiting already: a window timer wakes the program, it does not count, so
// ticks must not pile up while an action or a message box holds the thread.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "platform/platform.h"

namespace morsello::platform {

class EventQueue {
 public:
  void post(const Event& event) {
    if (event.kind == EventKind::Timer) {
      for (const Event& e : events_)
        if (e.kind == EventKind::Timer && e.window == event.window && e.number == event.number)
          return;
    }
    events_.push_back(event);
  }

  // The oldest event, or nothing when none is waiting.
  std::optional<Event> take() {
    if (events_.empty()) return std::nullopt;
    const Event front = events_.front();
    events_.pop_front();
    return front;
  }

  bool empty() const { return events_.empty(); }
  std::size_t size() const { return events_.size(); }
  // Forgets the events posted after the first `n`: what a pump step handled
  // but must not pass on.
  void truncate(std::size_t n) {
    if (n < events_.size()) events_.resize(n);
  }
  // The same, but timer ticks stay: what a modal box's own loop took in
  // other windows counts for nothing, time still passed.
  void truncate_keeping_ticks(std::size_t n) {
    for (std::size_t i = events_.size(); i > n; --i)
      if (events_[i - 1].kind != EventKind::Timer)
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i - 1));
  }
  // A destroyed window's events go with it.
  void drop_window(int window) {
    std::erase_if(events_, [window](const Event& e) { return e.window == window; });
  }
  void clear() { events_.clear(); }

 private:
  std::deque<Event> events_;
};

}  // namespace morsello::platform
