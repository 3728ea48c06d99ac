// SPDX-License-Identifier: GPL-3.0-or-later
// The wall clock (clock_gettime + localtime_r) and waits: clock_nanosleep on
// CLOCK_MONOTONIC to absolute deadlines laid by the shared wait policy
// (platform/common/element_clock.h), immune to wall-clock steps. The first
// wait sets the user-interface thread's timer slack to 1 ns: the default
// 50 us lets the kernel wake the thread that much later to batch timers.
// The first wait also asks for real-time priority (SCHED_FIFO, low) for the
// user-interface thread, where the system grants it (root, or RLIMIT_RTPRIO as
// desktops set it for audio users), and goes on silently without: on a busy
// machine a wake-up is then late by microseconds, not milliseconds. It is
// kept for the process's life; the thread blocks whenever it is not working.
// Cannot: ask RealtimeKit over D-Bus (no D-Bus library is linked); wake exactly; a wake-up comes
// some tens of microseconds late, on a busy machine now and then milliseconds. Tests can bound
// that, not pin it.
#include "platform/linux/clock.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

#include "platform/linux/realtime.h"

namespace morsello::platform::linux_backend {

namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

}  // namespace

LocalTime LinuxClock::local_now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  const time_t seconds = ts.tv_sec;
  localtime_r(&seconds, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                   local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::int64_t LinuxClock::now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

void LinuxClock::sleep_until(std::int64_t deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / kNsPerSecond);
  until.tv_nsec = static_cast<long>(deadline % kNsPerSecond);
  // A signal handler's interruption: sleep on to the same deadline.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void LinuxClock::prepare() {
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // this thread only
  ask_for_realtime();
}

}  // namespace morsello::platform::linux_backend
