// SPDX-License-Identifier: GPL-3.0-or-later
// The explorer's fixed seeds (explore/explorer.h); MORSELLO_EXPLORE_SEED=n
// runs only seed n, with its timeline.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "explore/explorer.h"

namespace morsello::explore {
namespace {

constexpr std::uint64_t kFixedSeeds = 150;

TEST(Explore, FixedSeedsKeepEveryInvariant) {
  if (const char* replay = std::getenv(kReplayVariable)) {
    const std::uint64_t seed = std::strtoull(replay, nullptr, 10);
    const Outcome o = explore_seed(seed, true);
    std::cout << report(seed, o);
    EXPECT_TRUE(o.ok);
    return;
  }
  std::int64_t bytes = 0, tones = 0, windows = 0;
  for (std::uint64_t seed = 1; seed <= kFixedSeeds; ++seed) {
    const Outcome o = explore_seed(seed, false);
    if (!o.ok) {
      ADD_FAILURE() << report(seed, explore_seed(seed, true)) << "(first seen as: " << o.failure
                    << ")";
      return;
    }
    bytes += o.bytes, tones += o.tones, windows += o.windows;
  }
  // The stories must reach the program's paths, not only its main window.
  EXPECT_GT(bytes, 1000);
  EXPECT_GT(tones, 1000);
  EXPECT_GT(windows, 2 * static_cast<std::int64_t>(kFixedSeeds));
  std::cout << kFixedSeeds << " seeds: " << bytes << " key bytes, " << tones << " tones, "
            << windows << " main windows\n";
}

}  // namespace
}  // namespace morsello::explore
