// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/realtime.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace morsello::platform::linux_backend {

namespace {

// Below the sound server and the kernel's own real-time threads.
constexpr int kRealtimePriority = 10;

}  // namespace

void ask_for_realtime() {
  int priority = kRealtimePriority;
  rlimit limit{};
  if (getuid() != 0 && getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    if (limit.rlim_cur == 0) return;
    priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
  }
  sched_param param{};
  param.sched_priority = priority;
  (void)sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param);
}

}  // namespace morsello::platform::linux_backend
