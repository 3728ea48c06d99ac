// SPDX-License-Identifier: GPL-3.0-or-later
// The line the end of a session writes for the transmission it cuts short:
// the elapsed time filled in without the C library, once, and never after
// it was withdrawn.
#include "platform/common/end_line.h"

#include <gtest/gtest.h>

#include <string>

#include "core/runs/transmission_log.h"

namespace morsello::platform::common {
namespace {

std::string g_written;
std::intptr_t g_file = kNoEndLine;

void capture(std::intptr_t file, const char* bytes, std::size_t n) {
  g_file = file;
  g_written.append(bytes, n);
}

TEST(EndLine, IsWrittenOnceWithTheElapsedMillisecondsAndNotAfterItIsWithdrawn) {
  g_written.clear();
  EXPECT_EQ(arm_end_line(7, "head\t", " ms\r\n", 1'000'000), kNoEndLine);
  write_end_line(1'004'250, capture);
  EXPECT_EQ(g_written, "head\t4250 ms\r\n");
  EXPECT_EQ(g_file, 7);
  write_end_line(1'009'000, capture);  // taken by the first write
  EXPECT_EQ(g_written, "head\t4250 ms\r\n");

  g_written.clear();
  (void)arm_end_line(8, "a\t", " ms\r\n", 50);
  EXPECT_EQ(arm_end_line(9, "b\t", " ms\r\n", 50), 8);  // the replaced line's file comes back
  write_end_line(50, capture);  // a clock behind the start gives 0, not a negative
  EXPECT_EQ(g_written, "b\t0 ms\r\n");

  g_written.clear();
  (void)arm_end_line(10, "c\t", " ms\r\n", 0);
  EXPECT_EQ(disarm_end_line(), 10);
  write_end_line(5, capture);
  EXPECT_EQ(g_written, "");
}

TEST(EndLine, AHeadTooLongIsCutAndTheLineEndKept) {
  g_written.clear();
  (void)arm_end_line(3, std::string(10000, 'x'), " ms\r\n", 0);
  write_end_line(12, capture);
  ASSERT_GT(g_written.size(), 7u);
  EXPECT_LT(g_written.size(), 10000u);
  EXPECT_EQ(g_written.substr(g_written.size() - 7), "12 ms\r\n");
}

TEST(LogTimes, UtcTextOfMillisecondsSince1970) {
  EXPECT_EQ(runs::utc_text(0), "1970-01-01 00:00:00 UTC");
  EXPECT_EQ(runs::utc_text(951'782'400'000), "2000-02-29 00:00:00 UTC");
  EXPECT_EQ(runs::utc_text(1'764'253'200'999), "2025-11-27 14:20:00 UTC");
  EXPECT_EQ(runs::utc_text(4'102'444'799'000), "2099-12-31 23:59:59 UTC");
  EXPECT_EQ(runs::utc_text(-1), "1969-12-31 23:59:59 UTC");
}

}  // namespace
}  // namespace morsello::platform::common
