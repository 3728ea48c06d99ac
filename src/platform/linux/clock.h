// SPDX-License-Identifier: GPL-3.0-or-later
// The wall clock and millisecond waits on Linux: localtime_r, and
// clock_nanosleep on CLOCK_MONOTONIC to absolute deadlines.
// Cannot: wake exactly on time; the kernel's scheduling decides how late.
// Tests cannot check: lateness under a given load, only that no wait is short.
#pragma once

#include <cstdint>

#include "platform/common/grid_clock.h"

namespace morsello::platform::linux_backend {

// Local wall-clock time, and CLOCK_MONOTONIC under the shared waits.
class LinuxClock final : public common::GridClock {
 public:
  LocalTime local_now() override;

 private:
  std::int64_t now_ns() override;
  void sleep_until(std::int64_t deadline) override;
  void prepare() override;
};

}  // namespace morsello::platform::linux_backend
