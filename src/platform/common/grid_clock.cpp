// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/common/grid_clock.h"

#include <chrono>

namespace morsello::platform::common {

// Milliseconds since the Unix epoch from the system clock, truncated toward zero; unlike now_ns,
// this can step with the wall clock.
std::int64_t GridClock::utc_ms() {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_1970).count();
}

// prepare runs only on the first call, on whichever thread makes that first wait.
std::int64_t GridClock::begin(std::int64_t ms) {
  if (!prepared_) {
    prepare();
    prepared_ = true;
  }
  const std::int64_t deadline = grid_.begin(now_ns(), ms);
  // The hook runs after the deadline is fixed, so its work uses up part of the wait instead of
  // lengthening it.
  if (before_wait_) before_wait_();
  return deadline;
}

void GridClock::sleep_ms(std::int64_t ms) {
  // A zero or negative wait returns at once, without preparing or running the hook.
  if (ms <= 0) return;
  sleep_until(begin(ms));
}

bool GridClock::sleep_ms_or_stop(std::int64_t ms, std::int64_t poll_ms,
                                 const std::function<bool()>& stop) {
  // Such a wait reports true at once and never calls stop.
  if (ms <= 0) return true;
  const std::int64_t start = now_ns();
  const std::int64_t deadline = begin(ms);
  return wait_or_stop(
      grid_, start, deadline, poll_ms, [this] { return now_ns(); },
      [this](std::int64_t t) { sleep_until(t); }, stop);
}

}  // namespace morsello::platform::common
