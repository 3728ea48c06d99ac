// SPDX-License-Identifier: GPL-3.0-or-later
// The shared event queue: post/take sequences written as tokens.
//   tW  tick of window W's timer 123    uW  tick of window W's timer 124
//   wN  press of widget N (window 7)    cW  close box of window W
//   .   take one event                  xW  window W destroyed
// The expected text lists what each take returned ("-" for nothing).
#include "platform/common/event_queue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

namespace morsello::platform {
namespace {

Event parse(const std::string& token) {
  const int n = std::stoi(token.substr(1));
  switch (token[0]) {
    case 't': return {EventKind::Timer, n, 123};
    case 'u': return {EventKind::Timer, n, 124};
    case 'w': return {EventKind::Widget, 7, n};
    default: return {EventKind::Close, n, 0};
  }
}

std::string name(const Event& e) {
  switch (e.kind) {
    case EventKind::Timer: return (e.number == 123 ? "t" : "u") + std::to_string(e.window);
    case EventKind::Widget: return "w" + std::to_string(e.number);
    case EventKind::Close: return "c" + std::to_string(e.window);
    case EventKind::Other: break;
  }
  return "o";
}

std::string replay(const std::string& ops) {
  EventQueue q;
  std::istringstream in(ops);
  std::string token, out;
  while (in >> token) {
    if (token == ".") {
      const auto e = q.take();
      out += (out.empty() ? "" : " ") + (e ? name(*e) : std::string("-"));
    } else if (token[0] == 'x') {
      q.drop_window(std::stoi(token.substr(1)));
    } else {
      q.post(parse(token));
    }
  }
  return out;
}

struct Case {
  const char* what;
  const char* ops;
  const char* taken;
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }
};

class QueueSequences : public ::testing::TestWithParam<Case> {};

TEST_P(QueueSequences, TakeInOrderWithTicksCoalesced) {
  EXPECT_EQ(replay(GetParam().ops), GetParam().taken) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Queue, QueueSequences,
    ::testing::Values(
        Case{"empty queue", ". .", "- -"},
        Case{"first in, first out", "w45 c7 w49 . . . .", "w45 c7 w49 -"},
        Case{"ticks behind a long action are one", "t7 t7 t7 t7 . .", "t7 -"},
        Case{"a tick keeps its place among presses", "t7 w45 t7 w46 . . . .", "t7 w45 w46 -"},
        Case{"a taken tick lets the next one in", "t7 . t7 t7 . .", "t7 t7 -"},
        Case{"timers and windows are told apart", "t7 u7 t54 t7 u7 t54 . . . .", "t7 u7 t54 -"},
        Case{"presses and close requests are never merged", "w45 w45 c7 c7 . . . . .",
             "w45 w45 c7 c7 -"},
        Case{"a destroyed window's events go", "t54 c54 w45 t7 x54 . . .", "w45 t7 -"},
        Case{"after a drop the timer ticks again", "t7 x7 t7 . .", "t7 -"}));

TEST(EventQueue, TruncateForgetsWhatAPumpStepMade) {
  EventQueue q;
  q.post({EventKind::Widget, 7, 45});
  const std::size_t before = q.size();
  q.post({EventKind::Widget, 7, 49});
  q.post({EventKind::Timer, 7, 123});
  q.truncate(before);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.take()->number, 45);
  q.post({EventKind::Timer, 7, 123});  // the dropped tick no longer blocks a new one
  EXPECT_EQ(q.take()->kind, EventKind::Timer);
  EXPECT_TRUE(q.empty());
}

TEST(EventQueue, AMessageBoxKeepsTheTicksItLetIn) {
  EventQueue q;
  q.post({EventKind::Widget, 7, 45});
  const std::size_t before = q.size();
  q.post({EventKind::Widget, 7, 49});
  q.post({EventKind::Timer, 7, 123});
  q.post({EventKind::Close, 7, 0});
  q.post({EventKind::Timer, 7, 123});  // coalesced with the one above
  q.truncate_keeping_ticks(before);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q.take()->number, 45);
  EXPECT_EQ(q.take()->kind, EventKind::Timer);
}

}  // namespace
}  // namespace morsello::platform
