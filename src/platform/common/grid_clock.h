// SPDX-License-Identifier: GPL-3.0-or-later
// The waits of every backend's clock, written once: each wait's deadline
// comes from the shared wait policy (element_clock.h), and a long wait
// examines its stop condition through common::wait_or_stop. A backend gives
// only its monotonic time, its sleep to an absolute deadline and what it
// must prepare before the first wait; the simulated clock is one of them.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/common/element_clock.h"
#include "platform/platform.h"

namespace morsello::platform::common {

class GridClock : public Clock {
 public:
  // The system's wall clock (Unix time on every system the program runs on);
  // the simulated clock gives its virtual one.
  std::int64_t utc_ms() override;
  void sleep_ms(std::int64_t ms) override;
  bool sleep_ms_or_stop(std::int64_t ms, std::int64_t poll_ms,
                        const std::function<bool()>& stop) override;
  // Work done at the start of every wait, once its deadline is fixed, so that
  // it takes its time from the wait (the repaint of changed labels).
  void set_before_wait(std::function<void()> f) { before_wait_ = std::move(f); }

 protected:
  // Nanoseconds on a clock that never steps back.
  virtual std::int64_t now_ns() = 0;
  // Returns at `deadline` on that clock or after it, never before.
  virtual void sleep_until(std::int64_t deadline) = 0;
  // Once, before the first wait.
  virtual void prepare() {}

 private:
  std::int64_t begin(std::int64_t ms);

  ElementClock grid_;
  bool prepared_ = false;
  std::function<void()> before_wait_;
};

}  // namespace morsello::platform::common
