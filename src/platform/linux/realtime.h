// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time priority (SCHED_FIFO, low) for the calling thread, where the
// system grants it (root, or RLIMIT_RTPRIO as desktops set it for audio
// users); without it the thread goes on silently at normal priority.
// Cannot: ask RealtimeKit over D-Bus (no D-Bus library is linked).
// Tests cannot check: the priority a desktop grants a user.
#pragma once

namespace morsello::platform::linux_backend {

// For the calling thread only; a child process starts at normal priority.
void ask_for_realtime();

}  // namespace morsello::platform::linux_backend
