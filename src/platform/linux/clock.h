// The wall clock and millisecond waits on Linux: localtime_r, and
// clock_nanosleep on CLOCK_MONOTONIC to absolute deadlines.
// Cannot: wake exactly on time; the kernel's scheduling decides how late.
// Tests cannot check: lateness under a given load, only that no wait is short.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/common/element_clock.h"
#include "platform/platform.h"

namespace morsello::platform::linux_backend {

// Local wall-clock time and millisecond waits.
class LinuxClock final : public Clock {
 public:
  LocalTime local_now() override;
  std::int64_t utc_ms() override;
  void sleep_ms(std::int64_t ms) override;
  bool sleep_ms_or_stop(std::int64_t ms, std::int64_t poll_ms,
                        const std::function<bool()>& stop) override;
  // Work done at the start of every wait, once its deadline is fixed, so that
  // it takes its time from the wait (the repaint of changed labels).
  void set_before_wait(std::function<void()> f) { before_wait_ = std::move(f); }

 private:
  std::int64_t begin(std::int64_t ms);

  common::ElementClock grid_;
  bool prepared_ = false;
  std::function<void()> before_wait_;
};

}  // namespace morsello::platform::linux_backend
