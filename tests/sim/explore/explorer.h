// SPDX-License-Identifier: GPL-3.0-or-later
// A seeded explorer of the whole program on the simulated platform. A seed
// scripts an operator (field values, extreme ones too; button presses;
// Escape taps and holds; other programs in front), port faults and late
// wake-ups of the clock. While the program runs, every time it waits for an
// event, and once more at its end, the record so far is checked:
//   - the keying line's bytes alternate from "1" and end on "0";
//   - every side tone spans exactly its key-down;
//   - no key-down is shorter than its nominal length by more than the
//     wait grid's 0.5 ms, unless Escape ended it;
//   - an Escape released during a long key-down ends it within one poll;
//   - the program's heap and the depth of its waits stay flat.
// The same seed replays the same story exactly.
#pragma once

#include <cstdint>
#include <string>

namespace morsello::explore {

struct Outcome {
  bool ok = true;
  std::string failure;   // the first check that failed, with its virtual time
  std::string script;    // what the seed scripted
  std::string timeline;  // the sim's record, when asked for
  std::int64_t bytes = 0, tones = 0, windows = 0;  // how much the story did
};

// Runs the story of one seed. With `timeline`, the sim records everything
// (the heap check is then left out: the record itself grows).
Outcome explore_seed(std::uint64_t seed, bool timeline);

// The seed and the failure, script and timeline, ready to print.
std::string report(std::uint64_t seed, const Outcome& o);

// The environment variable that replays one seed.
inline constexpr const char* kReplayVariable = "MORSELLO_EXPLORE_SEED";

}  // namespace morsello::explore
