// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the session on Windows: WM_QUERYENDSESSION and WM_ENDSESSION
// reach our windows while the program waits (the clock delivers sent
// messages) or idles. Windows would end the process soon after anyway, and a
// transmitter left keyed keeps sending, so the key goes up and the process
// ends at once. std::exit and abort put the key up on their way out too.
// Cannot: help after a crash or TerminateProcess (the keying device's
// watchdog covers those). Tests cannot check under Wine: a logout.
#include "platform/windows/session_end.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>

#include "platform/common/end_line.h"
#include "platform/common/key_guard.h"

namespace morsello::platform::windows_backend {

namespace {

void write_line(std::intptr_t file, const char* bytes, std::size_t n) {
  DWORD written = 0;
  (void)WriteFile(reinterpret_cast<HANDLE>(file), bytes, static_cast<DWORD>(n), &written, nullptr);
}

std::int64_t utc_ms_now() {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  const auto ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return (ticks - 116'444'736'000'000'000) / 10'000;
}

void put_key_up() {
  const std::intptr_t down = common::take_key_down();
  if (down != common::kNoKeyDown) {
    const char up = '0';
    DWORD written = 0;
    (void)WriteFile(reinterpret_cast<HANDLE>(down), &up, 1, &written, nullptr);
  }
}

void on_abort(int) {
  put_key_up();
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

}  // namespace

void end_for_session() {
  put_key_up();
  // The transmission log's line for the transmission this ends.
  common::write_end_line(utc_ms_now(), write_line);
  ExitProcess(0);
}

void guard_other_ends() {
  (void)std::atexit(put_key_up);
  (void)std::signal(SIGABRT, on_abort);
}

}  // namespace morsello::platform::windows_backend
