// SPDX-License-Identifier: GPL-3.0-or-later
// The key always comes back up: long waits of a message examine Escape, a run
// of texts without dots can be stopped between transmissions, and no field
// text, however large or malformed, overflows the timing (this file also runs
// under UBSan in the sanitizer build).
#include "core/morse/keying.h"
#include "story.h"

namespace morsello::test {
namespace {

class LongWaits : public Story {
 protected:
  void SetUp() override { sim.add_port("COM1"); }

  void fill(const std::string& text, const std::string& dot, const std::string& carrier,
            const std::string& repeat_pause, const std::string& count = "1",
            const std::string& carrier_pause = "60000") {
    fill_form(sim, {.text = text,
                    .tone = "800",
                    .dot = dot,
                    .carrier = carrier,
                    .carrier_pause = carrier_pause,
                    .repeat_pause = repeat_pause,
                    .count = count});
  }

  // When the main window was built the second time; -1 if it was not.
  std::int64_t rebuilt_at() const {
    int builds = 0;
    for (const auto& rec : sim.creations())
      if (rec.spec.number == wid::kSaveButton && ++builds == 2) return rec.created_at;
    return -1;
  }
};

constexpr std::int64_t kPoll = 20;
// The keying device starts for this long after its port is opened.

struct EscapeRow {
  const char* what;
  const char* text;
  const char* dot;
  const char* carrier;
  const char* repeat_pause;
  const char* count;
  int button;
  std::int64_t escape_from;  // held for 300 ms
  bool key_down;             // the key was down when Escape came
};

void PrintTo(const EscapeRow& r, std::ostream* os) { *os << r.what; }

class EscapeInALongWait : public LongWaits, public ::testing::WithParamInterface<EscapeRow> {};

// Escape pressed and released in the middle of a wait of half a minute or
// more: the wait ends at the next poll, the tone stops, the key goes up if it
// was down, and the main window is built again, as at the start of a dot.
TEST_P(EscapeInALongWait, RebuildsWithinOnePollWithTheKeyUp) {
  const EscapeRow& r = GetParam();
  fill(r.text, r.dot, r.carrier, r.repeat_pause, r.count);
  sim.click(200, r.button);
  sim.escape_down(r.escape_from, r.escape_from + 300);
  const std::int64_t released = r.escape_from + 300;
  escape_at(released + 2000);  // in the new main window: the end of the program
  run();
  const std::int64_t rebuilt = rebuilt_at();
  ASSERT_NE(rebuilt, -1) << "no rebuild";
  EXPECT_GE(rebuilt, released);
  EXPECT_LE(rebuilt, released + kPoll);
  EXPECT_EQ(line_bytes(), "10");
  ASSERT_EQ(sim.sounds().size(), 1u);
  if (r.key_down) {
    EXPECT_EQ(sim.bytes().back().t, rebuilt);
    EXPECT_EQ(sim.sounds().back().stopped_at, rebuilt);
  } else {
    EXPECT_LT(sim.bytes().back().t, r.escape_from);
  }
  EXPECT_EQ(text_of(wid::kStatus), "");  // no "Klart": the run was abandoned
  EXPECT_TRUE(sim.shut_down());
}

INSTANTIATE_TEST_SUITE_P(Waits, EscapeInALongWait,
                         ::testing::Values(EscapeRow{"carrier_of_60_s", "E", "50", "60000", "0",
                                                     "1", wid::kTestButton, 5000, true},
                                           EscapeRow{"carrier_pause_of_60_s", "E", "50", "300", "0",
                                                     "1", wid::kTestButton, 5000, false},
                                           EscapeRow{"dash_of_30_s", "T", "10000", "0", "0", "1",
                                                     wid::kTestButton, 5000, true},
                                           EscapeRow{"character_gap_of_30_s", "E", "10000", "0",
                                                     "0", "1", wid::kTestButton, 25000, false},
                                           EscapeRow{"pause_of_60_s_between_transmissions", "E",
                                                     "50", "0", "60000", "3", wid::kCountedButton,
                                                     5000, false}));

// A counted run of "T" has no dot, so only the examination before each
// transmission can see Escape: held across one start and released before the
// next, it ends the run there.
TEST_F(LongWaits, ACountedRunWithoutDotsStopsAtTheNextTransmission) {
  // Each message 350 ms, after the device's start: at 200, 550, 900, 1250 + kSettle.
  fill("T", "50", "0", "0", "1e12");
  sim.click(200, wid::kCountedButton);
  sim.escape_down(800 + kSettle, 1000 + kSettle);  // seen held at 900, released at 1250
  escape_at(4000 + kSettle);
  run();
  EXPECT_EQ(rebuilt_at(), 1250 + kSettle);
  EXPECT_EQ(line_bytes(), "101010");
  EXPECT_EQ(text_of(wid::kSentCount), " 3");
}

// Waits of the short kind (a second or less) keep the documented behaviour:
// nothing examines Escape inside them.
TEST_F(LongWaits, ShortWaitsAreNotPolled) {
  fill("TEST", "250", "1000", "1000", "1", "1000");
  sim.click(200, wid::kTestButton);
  escape_at(12000);  // the message and its pause end at 10200
  run();
  EXPECT_EQ(sim.polled_waits(), 1);  // the keying device's 2 s start alone
  EXPECT_EQ(text_of(wid::kStatus), "Klart");
}

struct FieldRow {
  const char* what;
  const char* dot;
  const char* carrier;
  bool waits_forever;  // else the message runs with no waits at all
};

void PrintTo(const FieldRow& r, std::ostream* os) { *os << r.what; }

class ExtremeField : public LongWaits, public ::testing::WithParamInterface<FieldRow> {};

// Lengths far beyond any real use, or no number at all: the timing
// saturates instead of overflowing, and Escape still gets the operator out.
TEST_P(ExtremeField, RunsWithoutOverflowAndCanBeLeftWithEscape) {
  const FieldRow& r = GetParam();
  fill("TE E", r.dot, r.carrier, "0");
  sim.click(200, wid::kTestButton);
  sim.escape_down(3000, 3300);
  escape_at(6000);
  run();
  EXPECT_TRUE(alternates_from_one(true)) << line_bytes();
  EXPECT_TRUE(sim.shut_down());
  if (r.waits_forever) {
    EXPECT_EQ(line_bytes(), "10");
    EXPECT_LE(rebuilt_at(), 3300 + kPoll);
    EXPECT_GE(rebuilt_at(), 3300);
  } else {
    // No number (NaN, beyond 64 bits) reads as the most negative one: every
    // wait is skipped, the message passes at once.
    EXPECT_EQ(line_bytes(), "101010");
    EXPECT_EQ(sim.bytes().back().t, 200 + kSettle);
    EXPECT_EQ(text_of(wid::kStatus), "Klart");
  }
}

INSTANTIATE_TEST_SUITE_P(Fields, ExtremeField,
                         ::testing::Values(FieldRow{"dot_2e18", "2e18", "0", true},
                                           FieldRow{"dot_4e18", "4e18", "0", true},
                                           FieldRow{"dot_1e30", "1e30", "0", false},
                                           FieldRow{"dot_NaN", "NaN", "0", false},
                                           FieldRow{"dot_20_digits", "12345678901234567890", "0",
                                                    false},
                                           FieldRow{"dot_100000", "100000", "0", true},
                                           FieldRow{"carrier_1e15", "50", "1e15", true}));

}  // namespace
}  // namespace morsello::test
