// SPDX-License-Identifier: GPL-3.0-or-later
// Which keying connection holds the key down, for the one thing that must
// happen when the session ends abruptly (a signal, a logout): "0" on that
// connection. Lock-free, so a signal handler may take it.
#pragma once

#include <cstdint>

namespace morsello::platform::common {

inline constexpr std::intptr_t kNoKeyDown = -1;

// A connection (its file descriptor or handle) is about to write "1".
void key_going_down(std::intptr_t connection);
// The connection wrote "0", or is being closed.
void key_came_up(std::intptr_t connection);
// The connection whose key is down, handed out once; kNoKeyDown if none.
std::intptr_t take_key_down();

}  // namespace morsello::platform::common
