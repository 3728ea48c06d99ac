// SPDX-License-Identifier: GPL-3.0-or-later
// The clock against real time: bounds are loose enough for a busy machine
// (one a stall broke is excused beside the stall probe),
// tight enough that a wait counted from the wrong start fails them. The
// policy itself is a table in tests/unit/element_clock_test.cpp.
#include "platform/linux/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <vector>

#include "stall_probe.h"

namespace morsello::platform::linux_backend {
namespace {

using Steady = std::chrono::steady_clock;
double ms_since(Steady::time_point t0) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

void busy_for(std::chrono::microseconds d) {
  const auto until = Steady::now() + d;
  while (Steady::now() < until) {
  }
}

TEST(LinuxClock, ZeroAndNegativeWaitsReturnAtOnce) {
  morsello::test_support::StallProbe probe;
  LinuxClock clock;
  const auto t0 = Steady::now();
  for (int i = 0; i < 100; ++i) {
    clock.sleep_ms(0);
    clock.sleep_ms(-5);
  }
  // 200 calls: a busy machine may preempt the loop, but a real wait in any
  // of them would take 500 ms at the least.
  EXPECT_TRUE(probe.within(t0, ms_since(t0), 50.0));
}

TEST(LinuxClock, AWaitLastsItsLength) {
  morsello::test_support::StallProbe probe;
  LinuxClock clock;
  for (const std::int64_t ms : {1, 20, 55}) {
    const auto t0 = Steady::now();
    clock.sleep_ms(ms);
    const double took = ms_since(t0);
    EXPECT_GE(took, ms - 0.01) << ms;
    // A busy machine wakes late; what this bound catches is a wrong unit or
    // a wait counted twice (55 ms taking 110).
    EXPECT_TRUE(probe.within(t0, took, ms + 25.0)) << ms;
    busy_for(std::chrono::milliseconds(3));  // a fresh start for the next one
  }
}

// 100 waits of 2 ms with a little work between them. However late a wake-up
// comes on a busy machine, no wait is cut by more than the policy's catch-up
// allowance to make up for it: the old clock took up to 5 ms from the next.
TEST(LinuxClock, NoWaitOfAChainIsCutShort) {
  LinuxClock clock;
  std::vector<double> returns;
  const auto t0 = Steady::now();
  for (int i = 0; i < 100; ++i) {
    clock.sleep_ms(2);
    returns.push_back(ms_since(t0));
    busy_for(std::chrono::microseconds(50));
  }
  const double allowance = static_cast<double>(common::kCatchUpNs) / 1e6;
  for (std::size_t i = 1; i < returns.size(); ++i)
    EXPECT_GE(returns[i] - returns[i - 1], 2.0 - allowance - 0.001) << "wait " << i;
  EXPECT_GE(returns.back(), 200.0 - allowance);
}

TEST(LinuxClock, ALongWaitStopsAtTheFirstPollThatSaysSo) {
  LinuxClock clock;
  int polls = 0;
  const auto t0 = Steady::now();
  EXPECT_FALSE(clock.sleep_ms_or_stop(60'000, 20, [&] { return ++polls == 3; }));
  const double took = ms_since(t0);
  EXPECT_EQ(polls, 3);
  EXPECT_GE(took, 59.9);
  EXPECT_LT(took, 2000.0);  // not the whole minute
  polls = 0;
  EXPECT_TRUE(clock.sleep_ms_or_stop(50, 20, [&] { return ++polls > 100; }));
  EXPECT_LE(polls, 2);  // at 20 and 40 ms at most, never at the deadline
}

// Time lost outside the chain (here 10 ms of work) is not made up for by
// shortening the next wait.
TEST(LinuxClock, AWaitAfterAPauseIsNotShortened) {
  LinuxClock clock;
  clock.sleep_ms(5);
  busy_for(std::chrono::milliseconds(10));
  const auto t0 = Steady::now();
  clock.sleep_ms(20);
  EXPECT_GE(ms_since(t0), 19.99);
}

TEST(LinuxClock, LocalNowIsTheLocalWallClock) {
  LinuxClock clock;
  // Retry only if a second boundary fell between the two readings. They read
  // CLOCK_REALTIME itself: time() reads a coarse copy that can still show the
  // second before while the clock has passed into the next.
  const auto seconds_now = [] {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
  };
  for (int attempt = 0; attempt < 3; ++attempt) {
    const time_t before = seconds_now();
    const LocalTime now = clock.local_now();
    const time_t after = seconds_now();
    if (before != after) continue;
    tm want{};
    localtime_r(&before, &want);
    EXPECT_EQ(now.year, want.tm_year + 1900);
    EXPECT_EQ(now.month, want.tm_mon + 1);
    EXPECT_EQ(now.day, want.tm_mday);
    EXPECT_EQ(now.hour, want.tm_hour);
    EXPECT_EQ(now.minute, want.tm_min);
    EXPECT_EQ(now.second, want.tm_sec);
    return;
  }
  FAIL() << "the clock kept crossing second boundaries";
}

}  // namespace
}  // namespace morsello::platform::linux_backend
