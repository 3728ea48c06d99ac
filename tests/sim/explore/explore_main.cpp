// SPDX-License-Identifier: GPL-3.0-or-later
// `make explore`: new seeds for a given time. Each failing seed is printed
// with its timeline and the variable that replays it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "explorer.h"

int main(int argc, char** argv) {
  using namespace morsello::explore;
  const long seconds = argc > 1 ? std::atol(argv[1]) : 60;
  std::random_device device;
  std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) | device();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  long runs = 0, failed = 0;
  std::printf("explore: seeds from %llu for %ld s\n", static_cast<unsigned long long>(seed),
              seconds);
  std::fflush(stdout);
  while (std::chrono::steady_clock::now() < end) {
    const Outcome o = explore_seed(seed, false);
    ++runs;
    if (!o.ok) {
      ++failed;
      std::printf("%s\n", report(seed, explore_seed(seed, true)).c_str());
      std::printf("(first seen as: %s)\n", o.failure.c_str());
      std::fflush(stdout);
    }
    ++seed;
  }
  std::printf("explore: %ld seeds, %ld failed\n", runs, failed);
  return failed == 0 ? 0 : 1;
}
