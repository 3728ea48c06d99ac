// SPDX-License-Identifier: GPL-3.0-or-later
// The wait policy shared by the Linux and Windows clocks, fed by hand: every
// row is one wait of a chain, begun at `now`.
#include "platform/common/element_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace morsello::platform::common {
namespace {

// Checks the deadline chaining of ElementClock through run_chain, which feeds every Step of one
// chain to a single clock, so each begin sees the deadline the one before it returned. A wake-up
// no more than kCatchUpNs past the last deadline adds the new length to that deadline, keeping a
// fixed grid. A later start, a start before the deadline, or a start after a saturated deadline
// counts from now instead. The saturating helpers and next_poll are checked alongside.
constexpr std::int64_t kMs = kNsPerMs;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
// Every chain starts here, and each row is written as an offset from it.
constexpr std::int64_t t = 1000 * kMs;

struct Step {
  const char* what;
  std::int64_t now, ms, want;
};

void run_chain(const std::vector<Step>& steps) {
  ElementClock clock;
  for (const Step& s : steps) EXPECT_EQ(clock.begin(s.now, s.ms), s.want) << s.what;
}

TEST(ElementClock, OnTimeWakeUpsKeepTheGridExactly) {
  run_chain({
      {"first wait counts from now", t, 10, t + 10 * kMs},
      {"work after an exact wake-up", t + 10 * kMs + 80'000, 10, t + 20 * kMs},
      {"a little late and some work", t + 20 * kMs + 250'000, 30, t + 50 * kMs},
      {"at the edge of the allowance", t + 50 * kMs + kCatchUpNs, 10, t + 60 * kMs},
      {"the grid holds on", t + 60 * kMs + 1000, 70, t + 130 * kMs},
  });
}

TEST(ElementClock, ALateWakeUpShiftsTheRestAndShortensNothing) {
  // The third row begins this far past the second deadline and so counts its 5 ms from now: t + 15
  // ms + kCatchUpNs + 1 + late.
  constexpr std::int64_t late = 2'400'000;  // a wake-up 2.4 ms late on a busy machine
  run_chain({
      {"first", t, 5, t + 5 * kMs},
      {"just past the allowance", t + 5 * kMs + kCatchUpNs + 1, 5, t + 10 * kMs + kCatchUpNs + 1},
      {"late: the whole wait from now", t + 10 * kMs + kCatchUpNs + 1 + late, 5,
       t + 15 * kMs + kCatchUpNs + 1 + late},
      {"on time again: the shifted grid holds", t + 15 * kMs + kCatchUpNs + 1 + late + 100'000, 5,
       t + 20 * kMs + kCatchUpNs + 1 + late},
  });
}

TEST(ElementClock, LongWorkOrAnEarlyEndStartsAFreshGrid) {
  run_chain({
      {"first", t, 5, t + 5 * kMs},
      {"a repaint of 10 ms between the waits", t + 15 * kMs, 20, t + 35 * kMs},
      {"a pause of seconds", t + 5000 * kMs, 5, t + 5005 * kMs},
      {"begun before the previous deadline (that wait was stopped)", t + 5003 * kMs, 5,
       t + 5008 * kMs},
  });
  ElementClock clock;
  (void)clock.begin(t, 5);
  // With the grid dropped, a start 1000 ns after the old deadline counts from now, giving t + 10
  // ms + 1000 rather than t + 10 ms.
  clock.restart();
  EXPECT_EQ(clock.begin(t + 5 * kMs + 1000, 5), t + 10 * kMs + 1000) << "after restart";
}

// 1e15 ms in nanoseconds is past the int64 range, so the deadline clamps to kMax instead of
// wrapping negative.
TEST(ElementClock, HugeLengthsSaturateInsteadOfWrapping) {
  run_chain({
      {"a carrier of 1e15 ms", t, 1'000'000'000'000'000, kMax},
      {"the largest length", t, kMax, kMax},
      {"after a saturated deadline the next wait counts from now", t + kMs, 5, t + 6 * kMs},
  });
  // kMax / 2 * 3 overflows and clamps to kMax, and negative products clamp to the minimum.
  EXPECT_EQ(saturating_mul(kMax / 2, 3), kMax);
  EXPECT_EQ(saturating_mul(std::numeric_limits<std::int64_t>::min(), 7),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_mul(-(kMax / 2), 3), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_add(kMax - 1, 5), kMax);
  EXPECT_EQ(saturating_add(-5, std::numeric_limits<std::int64_t>::min()),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(saturating_mul(4000, 3), 12000);
}

TEST(NextPoll, EveryPollPeriodFromTheStartThenTheDeadline) {
  const std::int64_t start = t, poll = 20 * kMs, deadline = t + 50 * kMs;
  struct Row {
    std::int64_t now, want;
  } const rows[] = {
      {t, t + 20 * kMs},
      {t + 3 * kMs, t + 20 * kMs},
      {t + 20 * kMs, t + 40 * kMs},  // woken at the poll: the next one
      {t + 27 * kMs, t + 40 * kMs},  // late: the grid of polls holds
      {t + 45 * kMs, deadline},      // the last poll is the deadline
      {t + 60 * kMs, deadline},      // past it: the caller is done
  };
  // Polls fall on start + k * poll strictly after now. At t + 27 ms that gives t + 40 ms, not t +
  // 47 ms, and any poll past the deadline is replaced by the deadline.
  for (const Row& r : rows) EXPECT_EQ(next_poll(start, r.now, poll, deadline), r.want) << r.now;
  // A deadline of kMax sets no cap.
  EXPECT_EQ(next_poll(start, t, poll, kMax), t + 20 * kMs);
}

}  // namespace
}  // namespace morsello::platform::common
