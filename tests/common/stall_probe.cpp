// SPDX-License-Identifier: GPL-3.0-or-later
#include "stall_probe.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

// Handed to posix_spawn so that the probe runs with the test's own environment.
extern char** environ;

namespace morsello::test_support {

namespace {

using Steady = std::chrono::steady_clock;

std::int64_t ns_of(Steady::time_point t) {
  // steady_clock is CLOCK_MONOTONIC on Linux, the probe's clock.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Slack on each side of the measured stretch when matching stalls; wait_reported also waits this
// far past its end.
constexpr std::int64_t kMarginNs = 5'000'000;

}  // namespace

// Starts the probe with its stdout on a pipe, then blocks until the reader thread has seen "ready"
// or the pipe has closed, so stalls are recorded from before the test's first timing.
StallProbe::StallProbe() {
  const char* path = std::getenv("MORSELLO_STALL_PROBE");
  if (path == nullptr || *path == '\0') {
    std::printf("no stall probe (MORSELLO_STALL_PROBE unset): nothing is excused\n");
    return;
  }
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>(path), nullptr};
  const int err = posix_spawn(&pid_, path, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end; otherwise fgets in read_reports would never see end of file
  // once the probe exits.
  close(fds[1]);
  if (err != 0) {
    ADD_FAILURE() << "cannot start the stall probe " << path;
    pid_ = -1;
    close(fds[0]);
    return;
  }
  reader_ = std::thread([this, fd = fds[0]] { read_reports(fd); });
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (ready_ || ended_) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// SIGTERM ends the probe and waitpid reaps it; its exit closes the pipe, which ends read_reports,
// so the join can return.
StallProbe::~StallProbe() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
}

// Runs on reader_ and parses the lines "stall CPU START END", "tick CPU NS" (each CPU keeps only
// its latest time) and "ready"; any other line is ignored.
void StallProbe::read_reports(int fd) {
  FILE* in = fdopen(fd, "r");
  char line[128];
  while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
    int cpu = 0;
    long long a = 0, b = 0;
    std::lock_guard lock(mutex_);
    if (std::sscanf(line, "stall %d %lld %lld", &cpu, &a, &b) == 3) {
      stalls_.push_back({cpu, a, b});
    } else if (std::sscanf(line, "tick %d %lld", &cpu, &a) == 2) {
      ticks_[cpu] = a;
    } else if (std::string(line) == "ready\n") {
      ready_ = true;
    }
  }
  if (in != nullptr) std::fclose(in);
  std::lock_guard lock(mutex_);
  ended_ = true;
}

// An empty tick map counts as not yet past, so this waits for at least one report.
void StallProbe::wait_reported(std::int64_t ns) {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      bool past = !ticks_.empty();
      for (const auto& [cpu, t] : ticks_) past = past && t > ns;
      if (past) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

::testing::AssertionResult StallProbe::within(Steady::time_point from, double took_ms,
                                              double bound_ms) {
  if (took_ms < bound_ms) return ::testing::AssertionSuccess();
  const std::int64_t start = ns_of(from);
  // For example, took 12.5 ms against a bound of 10 ms gives end = start + 12.5e6 ns and excess
  // 2.5e6 ns, so a stall of at least 2.5 ms overlapping start−5 ms to end+5 ms excuses it.
  const std::int64_t end = start + static_cast<std::int64_t>(took_ms * 1e6);
  const auto excess_ns = static_cast<std::int64_t>((took_ms - bound_ms) * 1e6);
  // A stall touching the stretch is only reported after it ends, so the check waits until every
  // CPU has reported past the margin.
  wait_reported(end + kMarginNs);
  std::lock_guard lock(mutex_);
  for (const Stall& s : stalls_) {
    if (s.start_ns <= end + kMarginNs && s.end_ns >= start - kMarginNs &&
        s.end_ns - s.start_ns >= excess_ns) {
      std::printf(
          "excused: %.2f ms against a bound of %.0f ms, beside a stall of %.1f ms on CPU %d\n",
          took_ms, bound_ms, (s.end_ns - s.start_ns) / 1e6, s.cpu);
      return ::testing::AssertionSuccess();
    }
  }
  std::ostringstream out;
  out << took_ms << " ms, bound " << bound_ms << " ms, and no stall of " << excess_ns / 1e6
      << " ms or more within 5 ms of it (" << stalls_.size() << " stalls recorded)";
  return ::testing::AssertionFailure() << out.str();
}

}  // namespace morsello::test_support
