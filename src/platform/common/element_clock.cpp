// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/common/element_clock.h"

namespace morsello::platform::common {

std::int64_t ElementClock::begin(std::int64_t now, std::int64_t ms) {
  // On the grid: at or just behind the previous deadline. Before it means the
  // previous wait was ended early; far behind means a late wake-up or long
  // work. Either way the wait counts from now.
  const bool on_grid = grid_ && now >= *grid_ && now - *grid_ <= kCatchUpNs;
  const std::int64_t from = on_grid ? *grid_ : now;
  const std::int64_t deadline = saturating_add(from, saturating_mul(ms, kNsPerMs));
  grid_ = deadline;
  return deadline;
}

std::int64_t next_poll(std::int64_t start, std::int64_t now, std::int64_t poll_ns,
                       std::int64_t deadline) {
  if (poll_ns <= 0 || now < start) return deadline;
  const std::int64_t passed = (now - start) / poll_ns + 1;
  const std::int64_t at = saturating_add(start, saturating_mul(passed, poll_ns));
  return at < deadline ? at : deadline;
}

}  // namespace morsello::platform::common
