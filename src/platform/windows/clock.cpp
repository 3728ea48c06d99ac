// SPDX-License-Identifier: GPL-3.0-or-later
// GetLocalTime for the clock label and the minute stamps. Waits go to
// absolute deadlines on QueryPerformanceCounter, laid by the shared wait
// policy (platform/common/element_clock.h): a high-resolution waitable timer
// (CREATE_WAITABLE_TIMER_HIGH_RESOLUTION) where Windows has it, else Sleep
// with timeBeginPeriod(1) raised at the first wait and left there. The first
// wait also raises the thread's priority, so that a busy machine delays its
// wake-ups less. While waiting, messages sent to our windows are delivered
// (the end of the session among them); nothing is taken from the queue.
#include "platform/windows/clock.h"

// Needs the types of windows.h.
#include <mmsystem.h>

#include <algorithm>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace morsello::platform::windows_backend {

Win32Clock::Win32Clock() { QueryPerformanceFrequency(&frequency_); }

Win32Clock::~Win32Clock() {
  if (timer_) CloseHandle(timer_);
}

LocalTime Win32Clock::local_now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

std::int64_t Win32Clock::now_ns() {
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  const std::int64_t f = frequency_.QuadPart > 0 ? frequency_.QuadPart : 1;
  // In two steps: the counter times 1e9 would overflow after some hours.
  return c.QuadPart / f * 1'000'000'000 + c.QuadPart % f * 1'000'000'000 / f;
}

void Win32Clock::prepare() {
  timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                  TIMER_ALL_ACCESS);
  if (!timer_) timeBeginPeriod(1);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

void Win32Clock::sleep_until(std::int64_t deadline) {
  for (;;) {
    const std::int64_t left = deadline - now_ns();
    if (left <= 0) return;
    DWORD result = 0;
    if (timer_) {
      LARGE_INTEGER due{};
      due.QuadPart = -std::max<std::int64_t>(left / 100, 1);  // relative, 100 ns units
      if (!SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
        CloseHandle(timer_);
        timer_ = nullptr;
        timeBeginPeriod(1);
        continue;
      }
      result = MsgWaitForMultipleObjectsEx(1, &timer_, INFINITE, QS_SENDMESSAGE, 0);
    } else {
      // Whole milliseconds, rounded up: never before the deadline.
      const std::int64_t ms = std::min<std::int64_t>((left + 999'999) / 1'000'000, 86'400'000);
      result = MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(ms), QS_SENDMESSAGE, 0);
    }
    if (result == WAIT_OBJECT_0 + (timer_ ? 1 : 0)) {
      // Messages sent by other threads and programs (the end of the session)
      // are handled here; posted ones stay queued for the program.
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
  }
}

}  // namespace morsello::platform::windows_backend
