// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output closes when idle and is started again ahead of the next
// tone: before the timed run's start minute, at a run's beginning, towards the
// end of a long pause. Its start takes 150 ms of virtual time here, so a tone
// that found it closed would show as a late key or a missing tone.
#include <algorithm>

#include "core/morse/elements.h"
#include "core/settings/settings.h"
#include "story.h"

namespace morsello::test {
namespace {

constexpr std::int64_t kStartMs = 150;
constexpr std::int64_t kMinute = 60000;

class SoundIdle : public Story {
 protected:
  void SetUp() override {
    sim.add_port("COM1");
    sim.set_audio_start_ms(kStartMs);
  }

  // U = 50 ms, tone 800 Hz, no carrier, on COM1.
  void settings(const std::string& text, const std::string& pause, const std::string& count,
                const std::string& start = "") {
    const std::string values[10] = {"800", "50", text, "0", pause, count, "0", "COM1", start, ""};
    std::string out;
    for (int i = 0; i < 10; ++i) out += settings::key_of(i) + "    " + values[i] + "\r\n";
    sim.write_file("taktell.cnf", out);
  }

  std::vector<std::int64_t> key_downs() const {
    std::vector<std::int64_t> out;
    for (const auto& b : sim.bytes())
      if (b.byte == '1') out.push_back(b.t);
    return out;
  }

  // Every key-down has its tone, starting and stopping with the key.
  void expect_every_key_sounded() const {
    const auto& b = sim.bytes();
    ASSERT_EQ(sim.sounds().size() * 2, b.size());
    for (std::size_t i = 0; i < sim.sounds().size(); ++i) {
      EXPECT_EQ(sim.sounds()[i].started_at, b[2 * i].t) << "tone " << i;
      EXPECT_EQ(sim.sounds()[i].stopped_at, b[2 * i + 1].t) << "tone " << i;
    }
  }

  bool waited_for_a_start() const {
    return sim.timeline().find("waiting for the audio start") != std::string::npos;
  }
};

TEST_F(SoundIdle, TheTimedWaitKeepsNoOutputOpenAndTheStartMinutesToneIsWhole) {
  settings("E", "0", "0", "2025-11-27 15:22");
  sim.click(200, wid::kTimedButton);
  escape_at(2 * kMinute + 5000);
  run();
  ASSERT_EQ(key_downs(), (std::vector<std::int64_t>{2 * kMinute}));  // on the minute
  expect_every_key_sounded();
  EXPECT_FALSE(waited_for_a_start());
  const auto& spans = sim.audio_spans();
  ASSERT_EQ(spans.size(), 2u);
  // Asked for at the press (its parameter read, after the beep), closed once
  // unused during the wait ...
  EXPECT_EQ(spans[0].requested, 200 + 500);
  EXPECT_EQ(spans[0].closed, 200 + 500 + kStartMs + platform::kSoundIdleCloseMs);
  // ... and asked for again at the first poll within the warm-up lead.
  EXPECT_EQ(spans[1].requested, 2 * kMinute - morse::kSoundWarmUpMs);
  EXPECT_EQ(spans[1].started, 2 * kMinute - morse::kSoundWarmUpMs + kStartMs);
}

TEST_F(SoundIdle, ARunAfterAnIdleCloseWaitsForTheStartAndKeepsItsFirstTone) {
  settings("EE", "0", "1");
  sim.click(200, wid::kTestButton);
  sim.click(20000, wid::kTestButton);  // the port is held: no settle this time
  escape_at(30000);
  run();
  const auto downs = key_downs();
  ASSERT_EQ(downs.size(), 4u);
  EXPECT_EQ(downs[0], 200 + kSettle);     // the start fitted into the settle
  EXPECT_EQ(downs[2], 20000 + kStartMs);  // the start, and not a moment more
  expect_every_key_sounded();
  ASSERT_EQ(sim.audio_spans().size(), 2u);
  EXPECT_NE(sim.audio_spans()[0].closed, -1);  // closed between the runs
  EXPECT_EQ(sim.audio_spans()[1].requested, 20000);
  EXPECT_EQ(text_of(wid::kStatus), "Klart");
}

TEST_F(SoundIdle, APauseLongerThanTheIdleCloseStartsTheOutputAgainBeforeItsEnd) {
  const std::int64_t pause = 20000, u = 50;
  settings("E", std::to_string(pause), "2");
  sim.click(200, wid::kCountedButton);
  escape_at(60000);
  run();
  const auto downs = key_downs();
  ASSERT_EQ(downs.size(), 2u);
  // The element gap, the character gap and the pause, exactly.
  EXPECT_EQ(downs[1] - (downs[0] + u), u + 3 * u + pause);
  expect_every_key_sounded();
  EXPECT_FALSE(waited_for_a_start());
  const auto& spans = sim.audio_spans();
  ASSERT_GE(spans.size(), 2u);
  EXPECT_NE(spans[0].closed, -1);  // closed in the pause
  EXPECT_EQ(spans[1].requested, downs[1] - morse::kSoundWarmUpMs);
}

}  // namespace
}  // namespace morsello::test
