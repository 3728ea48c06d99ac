// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/common/end_line.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace morsello::platform::common {

namespace {

constexpr std::size_t kCapacity = 4096;

// The handler may run on any thread: a line being filled or written is never
// taken by the other side.
enum State : int { kIdle, kFilling, kArmed, kWriting };

std::atomic<int> g_state{kIdle};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads it");

char g_head[kCapacity];
std::size_t g_head_len = 0;
char g_tail[64];
std::size_t g_tail_len = 0;
std::intptr_t g_file = kNoEndLine;
std::int64_t g_since = 0;

// Takes the line for the user-interface thread; false while the handler
// writes it (the process is about to end then).
bool take() {
  int s = g_state.load();
  while (s != kWriting) {
    if (g_state.compare_exchange_weak(s, kFilling)) return true;
  }
  return false;
}

}  // namespace

std::intptr_t arm_end_line(std::intptr_t file, std::string_view head, std::string_view tail,
                           std::int64_t since_utc_ms) {
  if (!take()) return kNoEndLine;
  const std::intptr_t old = g_file;
  g_tail_len = std::min(tail.size(), sizeof g_tail);
  std::memcpy(g_tail, tail.data(), g_tail_len);
  g_head_len = std::min(head.size(), kCapacity);
  std::memcpy(g_head, head.data(), g_head_len);
  g_file = file;
  g_since = since_utc_ms;
  g_state.store(file == kNoEndLine ? kIdle : kArmed);
  return old;
}

std::intptr_t disarm_end_line() {
  if (!take()) return kNoEndLine;
  const std::intptr_t old = g_file;
  g_file = kNoEndLine;
  g_state.store(kIdle);
  return old;
}

void write_end_line(std::int64_t now_utc_ms, EndLineWriter write) {
  int expected = kArmed;
  if (!g_state.compare_exchange_strong(expected, kWriting)) return;
  std::int64_t elapsed = std::max<std::int64_t>(now_utc_ms - g_since, 0);
  char digits[24];
  std::size_t n = sizeof digits;
  do {
    digits[--n] = static_cast<char>('0' + elapsed % 10);
    elapsed /= 10;
  } while (elapsed > 0 && n > 0);
  // One write, so that the line is not torn by another writer in between.
  char line[kCapacity + sizeof digits + sizeof g_tail];
  std::size_t len = 0;
  std::memcpy(line, g_head, g_head_len);
  len += g_head_len;
  std::memcpy(line + len, digits + n, sizeof digits - n);
  len += sizeof digits - n;
  std::memcpy(line + len, g_tail, g_tail_len);
  len += g_tail_len;
  write(g_file, line, len);
  // Written once; the file stays the caller's to close.
  g_file = kNoEndLine;
  g_state.store(kIdle);
}

}  // namespace morsello::platform::common
