// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/common/key_guard.h"

#include <atomic>

namespace morsello::platform::common {

namespace {
std::atomic<std::intptr_t> g_down{kNoKeyDown};
static_assert(std::atomic<std::intptr_t>::is_always_lock_free, "a signal handler reads it");
}  // namespace

// Marked before the byte goes out: an end between the two sends one "0" too
// many, which leaves the transmitter as it was; the other order could leave
// it keyed.
void key_going_down(std::intptr_t connection) { g_down.store(connection); }

void key_came_up(std::intptr_t connection) {
  std::intptr_t expected = connection;
  g_down.compare_exchange_strong(expected, kNoKeyDown);
}

std::intptr_t take_key_down() { return g_down.exchange(kNoKeyDown); }

}  // namespace morsello::platform::common
