// SPDX-License-Identifier: GPL-3.0-or-later
// What the machine did beside a test that bounds real time: bench/stall_probe
// (named by MORSELLO_STALL_PROBE, as CTest sets it) runs as a child for the
// test's life and reports every stretch in which a CPU ran nothing of ours.
// A bound on elapsed time that a stall broke is excused, and printed with its
// stall; one that no stall explains fails. Without the probe nothing is
// excused.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morsello::test_support {

class StallProbe {
 public:
  StallProbe();
  ~StallProbe();
  StallProbe(const StallProbe&) = delete;
  StallProbe& operator=(const StallProbe&) = delete;

  // Passes when `took_ms` since `from` is under `bound_ms`; else when a stall
  // at least as long as the excess overlapped the stretch (within 5 ms),
  // printing what it excused.
  ::testing::AssertionResult within(std::chrono::steady_clock::time_point from, double took_ms,
                                    double bound_ms);

 private:
  struct Stall {
    int cpu;
    std::int64_t start_ns, end_ns;
  };
  void read_reports(int fd);
  // Until every CPU has reported past `ns`, or the probe is gone.
  void wait_reported(std::int64_t ns);

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<Stall> stalls_;
  std::map<int, std::int64_t> ticks_;
  bool ready_ = false, ended_ = false;
};

}  // namespace morsello::test_support
