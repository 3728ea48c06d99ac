// SPDX-License-Identifier: GPL-3.0-or-later
// The Escape state kept from events, as sequences of tokens:
//   d  Escape down    u  Escape up    f  main window comes to front
//   b  another window comes to front  ?  one examination
// The expected text lists what each examination reported: D (down), U (up),
// - (nothing: not in front). The program's rule then makes a D followed by a
// U a release.
#include "platform/linux/escape_tracker.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace morsello::platform::linux_backend {
namespace {

std::string replay(const std::string& ops) {
  EscapeTracker k;
  std::string out;
  for (char c : ops) {
    switch (c) {
      case 'd': k.key(true); break;
      case 'u': k.key(false); break;
      case 'f': k.foreground(true); break;
      case 'b': k.foreground(false); break;
      case '?': {
        const auto seen = k.examine();
        out += !seen ? '-' : *seen ? 'D' : 'U';
        break;
      }
      default: break;
    }
  }
  return out;
}

struct Case {
  const char* what;
  const char* ops;
  const char* reports;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }
};

class EscapeSequences : public ::testing::TestWithParam<Case> {};

TEST_P(EscapeSequences, ExaminationsReportWhatTheEventsSaid) {
  EXPECT_EQ(replay(GetParam().ops), GetParam().reports) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Escape, EscapeSequences,
    ::testing::Values(Case{"nothing in front at start", "?", "-"},
                      Case{"held over two examinations, then released", "f?d??u?", "UDDU"},
                      Case{"key repeat is one press", "f?ddd?u?", "UDU"},
                      Case{"a tap between examinations is seen, released one later", "f?du??",
                           "UDU"},
                      Case{"two taps between examinations are one", "f?dudu??", "UDU"},
                      Case{"not seen while another window is in front", "bd?u?", "--"},
                      Case{"focus lost while held, released elsewhere", "fd?bu?f?", "D-U"},
                      Case{"focus regained while held: the release counts", "bdf?u?", "DU"},
                      Case{"a tap while away is not carried to the front", "bdu f?", "U"},
                      Case{"a tap, then focus lost before the examination", "fdub?f?", "-U"},
                      Case{"focus lost and regained forgets a tap", "fdubf?", "U"}));

TEST(EscapeTracker, RebindTakesTheQueriedStateAndForgetsTaps) {
  EscapeTracker k;
  k.foreground(true);
  k.key(true);
  k.key(false);
  k.rebind(true, true);  // the new window's query: Escape down, in front
  EXPECT_EQ(k.examine(), std::optional<bool>(true));
  k.rebind(false, true);
  EXPECT_EQ(k.examine(), std::optional<bool>(false));
  k.rebind(true, false);
  EXPECT_EQ(k.examine(), std::nullopt);
}

}  // namespace
}  // namespace morsello::platform::linux_backend
