// SPDX-License-Identifier: GPL-3.0-or-later
// Escape released, as sequences of tokens:
//   d  a snapshot of Escape down    u  a snapshot of Escape up
//   -  a snapshot without the main window in front
//   b  a message box was shown      w  a new main window
// The expected text has one mark per snapshot: R (released) or . (not).
#include "core/escape_watch.h"

#include <gtest/gtest.h>

#include <string>

namespace morsello {
namespace {

std::string replay(const std::string& tokens) {
  EscapeWatch watch;
  std::string out;
  for (const char t : tokens) {
    switch (t) {
      case 'd': out += watch.released(true) ? 'R' : '.'; break;
      case 'u': out += watch.released(false) ? 'R' : '.'; break;
      case '-': out += watch.released(std::nullopt) ? 'R' : '.'; break;
      case 'b': watch.box_shown(); break;
      case 'w': watch.new_window(); break;
    }
  }
  return out;
}

struct Case {
  const char* what;
  const char* tokens;
  const char* marks;
};

const Case kCases[] = {
    {"a press and release", "udu", "..R"},
    {"a release counts once", "uduuu", "..R.."},
    {"held on: no release until up", "udddu", "....R"},
    {"down at the first look is a press", "du", ".R"},
    {"up without down is nothing", "uuu", "..."},
    {"another window in front in between forgets the press", "ud-u", "...."},
    {"pressed while away, released in front: nothing", "-dd-u", "....."},
    {"after a box, the key that closed it ends nothing", "udbdu", "...."},
    {"after a box, Escape seen up counts again", "ubudu", "...R"},
    {"after a box, Escape held across it counts once seen up", "dbdudu", "....R"},
    {"a new window forgets a held key", "udwu", "..."},
    {"a new window keeps the wait after a box", "bdwdudu", "....R"},
};

TEST(EscapeWatch, ReleasesFromTokens) {
  for (const Case& c : kCases) EXPECT_EQ(replay(c.tokens), c.marks) << c.what;
}

}  // namespace
}  // namespace morsello
