// SPDX-License-Identifier: GPL-3.0-or-later
// The wait policy of every backend: where a wait's deadline lies. A message
// is a chain of waits with a little work between them (a sound started, a
// byte written). Each wait ends at an absolute deadline on the message's
// grid, so that neither the work nor the wake-ups pile up over a message. A
// wait that begins more than kCatchUpNs behind that grid (a late wake-up, or
// longer work such as a repaint) starts a fresh grid where it really begins:
// the rest of the message shifts by the delay, and no element is cut to make
// it up. So an element is never shorter than its length less kCatchUpNs.
// Pure arithmetic on nanoseconds given by the caller: the real clocks and
// the tests feed it the same way.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace morsello::platform::common {

inline constexpr std::int64_t kNsPerMs = 1'000'000;
// The work before a key byte (Escape examined, which asks the X server on
// Linux; a tone image built, a sound made, the port asked for) takes from
// some tens of microseconds to a few tenths of a millisecond. Up to this much
// is taken from the wait to keep the grid: the most by which an element may
// fall short of its length, and a bound no receiver notices.
inline constexpr std::int64_t kCatchUpNs = 500'000;

using platform::saturating_add;
using platform::saturating_mul;

class ElementClock {
 public:
  // The absolute deadline of a wait of `ms` (more than 0) that begins at
  // `now`; remembers it as the grid for the next wait.
  std::int64_t begin(std::int64_t now, std::int64_t ms);
  // Forgets the grid: the next wait starts a fresh one (after a wait that
  // was ended early).
  void restart() { grid_.reset(); }

 private:
  std::optional<std::int64_t> grid_;  // the deadline of the previous wait
};

// The moments at which a long wait examines its stop condition: every
// `poll_ns` from `start`, then the deadline itself.
std::int64_t next_poll(std::int64_t start, std::int64_t now, std::int64_t poll_ns,
                       std::int64_t deadline);

// A long wait from `start` to `deadline` that sleeps (`sleep_until`, on the
// clock `now` reads) to each poll and examines `stop` there, never at the
// deadline itself. False when `stop` ended it; the grid then starts afresh.
template <class Now, class SleepUntil, class Stop>
bool wait_or_stop(ElementClock& grid, std::int64_t start, std::int64_t deadline,
                  std::int64_t poll_ms, Now now, SleepUntil sleep_until, Stop stop) {
  const std::int64_t poll_ns = saturating_mul(poll_ms, kNsPerMs);
  for (;;) {
    const std::int64_t t = now();
    if (t >= deadline) return true;
    sleep_until(next_poll(start, t, poll_ns, deadline));
    if (now() < deadline && stop()) {
      grid.restart();
      return false;
    }
  }
}

}  // namespace morsello::platform::common
