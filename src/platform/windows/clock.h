// The wall clock and millisecond waits on Win32.
// Cannot: wake more exactly than the high-resolution timer (about 0.5 ms), or
// the 1 ms timer period where that timer is missing (before Windows 10 1803).
// Tests cannot check under Wine: either (Wine's timers are fine-grained
// whatever is asked).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "platform/common/element_clock.h"
#include "platform/platform.h"

namespace morsello::platform::windows_backend {

class Win32Clock final : public Clock {
 public:
  Win32Clock();
  ~Win32Clock() override;
  Win32Clock(const Win32Clock&) = delete;
  Win32Clock& operator=(const Win32Clock&) = delete;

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
  std::int64_t now_ns() const;
  void sleep_until(std::int64_t deadline);

  common::ElementClock grid_;
  HANDLE timer_ = nullptr;  // high-resolution waitable timer, when there is one
  LARGE_INTEGER frequency_{};
  bool prepared_ = false;
  std::function<void()> before_wait_;
};

}  // namespace morsello::platform::windows_backend
