// SPDX-License-Identifier: GPL-3.0-or-later
// The wall clock and millisecond waits on Win32.
// Cannot: wake more exactly than the high-resolution timer (about 0.5 ms), or
// the 1 ms timer period where that timer is missing (before Windows 10 1803).
// Tests cannot check under Wine: either (Wine's timers are fine-grained
// whatever is asked).
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/common/grid_clock.h"

namespace morsello::platform::windows_backend {

class Win32Clock final : public common::GridClock {
 public:
  Win32Clock();
  ~Win32Clock() override;
  Win32Clock(const Win32Clock&) = delete;
  Win32Clock& operator=(const Win32Clock&) = delete;

  LocalTime local_now() override;

 private:
  std::int64_t now_ns() override;
  void sleep_until(std::int64_t deadline) override;
  void prepare() override;

  HANDLE timer_ = nullptr;  // high-resolution waitable timer, when there is one
  LARGE_INTEGER frequency_{};
};

}  // namespace morsello::platform::windows_backend
