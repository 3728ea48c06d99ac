// SPDX-License-Identifier: GPL-3.0-or-later
// The transmission log's line for an abrupt end of the session (a signal, a
// logout) while a transmission runs: prepared when the transmission starts,
// written by the end handler without allocating, locking or formatting with
// the C library, so that a signal handler may write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morsello::platform::common {

inline constexpr std::intptr_t kNoEndLine = -1;

// Holds `head`, the milliseconds since `since_utc_ms` in decimal and `tail`
// as the line for `file` (an open descriptor or handle, which the caller
// keeps open until it withdraws the line). Too long a head is cut; the tail
// (the line's end) is kept whole. Gives back the file of the line it
// replaces, kNoEndLine if none, for the caller to close.
std::intptr_t arm_end_line(std::intptr_t file, std::string_view head, std::string_view tail,
                           std::int64_t since_utc_ms);
// Withdraws the line; gives back its file, kNoEndLine if none.
std::intptr_t disarm_end_line();

using EndLineWriter = void (*)(std::intptr_t file, const char* bytes, std::size_t n);
// The armed line, with the time since its start filled in, through `write`;
// at most once. Async-signal-safe.
void write_end_line(std::int64_t now_utc_ms, EndLineWriter write);

}  // namespace morsello::platform::common
