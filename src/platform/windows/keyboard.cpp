// SPDX-License-Identifier: GPL-3.0-or-later
// Escape through GetAsyncKeyState, counted only while our main window is the
// foreground window; the wait for a change in MsgWaitForMultipleObjects.
// Cannot: use the low bit ("pressed since the last call"), which other
// programs share. Tests cannot check under Wine: another program in front
// (there is no other window under the test's X server).
#include "platform/windows/keyboard.h"

#include <windows.h>

#include <cstdint>

namespace morsello::platform::windows_backend {

std::optional<bool> Win32Keyboard::escape_down(int main_window) {
  HWND main = gui_.hwnd(main_window);
  if (!main || GetForegroundWindow() != main) return std::nullopt;
  return (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
}

Win32Keyboard::~Win32Keyboard() {
  if (timer_) CloseHandle(timer_);
}

void Win32Keyboard::wait_for_change() {
  if (before_wait_) before_wait_();
  // Wakes for key messages that arrived since the thread last looked (none is
  // taken from the queue), or at the next second of the system time. An
  // absolute due time follows a change of the system time.
  constexpr std::uint64_t kTicksPerSecond = 10'000'000;  // FILETIME counts 100 ns
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  const std::uint64_t next = (ticks / kTicksPerSecond + 1) * kTicksPerSecond;
  if (!timer_) timer_ = CreateWaitableTimerW(nullptr, TRUE, nullptr);
  LARGE_INTEGER due{};
  due.QuadPart = static_cast<LONGLONG>(next);
  const bool timed = timer_ && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
  const DWORD count = timed ? 1 : 0;
  const DWORD ms = timed ? 1000 : static_cast<DWORD>((next - ticks + 9'999) / 10'000);
  if (MsgWaitForMultipleObjects(count, timed ? &timer_ : nullptr, FALSE, ms, QS_KEY) ==
      WAIT_OBJECT_0 + count) {
    // The keys stay unread in the queue; this marks them as seen, else every
    // later wait would return at once for them.
    GetQueueStatus(QS_KEY);
  }
}

}  // namespace morsello::platform::windows_backend
