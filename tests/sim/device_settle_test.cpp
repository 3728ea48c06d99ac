// SPDX-License-Identifier: GPL-3.0-or-later
// The keying device resets when its port is opened (an Arduino's DTR line)
// and drops what arrives while it starts. A run that opens the port waits
// for it before the first element; a run on a port already held does not.
#include <algorithm>

#include "core/morse/keying.h"
#include "core/settings/settings.h"
#include "story.h"

namespace morsello::test {
namespace {

const std::string kWaiting = "Väntar på nyckelenheten";

const Form kE{
    .text = "E", .tone = "800", .dot = "50", .carrier = "0", .repeat_pause = "0", .count = "1"};

class DeviceSettle : public Story {
 protected:
  // "E" at U = 50 without carrier or pause: 50 down, then 200 until it ends.
  void fill_e(std::int64_t at = 100) { fill_form(sim, kE, at); }
  std::vector<std::int64_t> notice_times() const {
    std::vector<std::int64_t> out;
    for (const auto& rec : sim.creations())
      if (rec.spec.number == wid::kDeviceNotice && rec.spec.text == kWaiting)
        out.push_back(rec.created_at);
    return out;
  }
};

TEST_F(DeviceSettle, TheFirstRunWaitsForTheDeviceAndTheNextRunsDoNot) {
  sim.add_port("COM1");
  fill_e();
  sim.click(200, wid::kTestButton);
  sim.click(3000, wid::kTestButton);  // the first run is over at 2450
  sim.click(4000, wid::kCountedButton);
  escape_at(10000);
  run();
  EXPECT_EQ(sim.port_opens("COM1"), 1);
  ASSERT_EQ(sim.bytes().size(), 6u);
  // The whole first message comes after the device's start-up.
  EXPECT_EQ(sim.bytes()[0].t, 200 + kSettle);
  EXPECT_EQ(sim.bytes()[1].t, 200 + kSettle + 50);
  EXPECT_EQ(sim.bytes()[2].t, 3000);  // no wait on a held port
  EXPECT_EQ(sim.bytes()[4].t, 4000);
  // The notice stands while the program waits, at 540,250, and is then
  // removed, not blanked: a blank label would leave its box on the form.
  EXPECT_EQ(notice_times(), (std::vector<std::int64_t>{200}));
  EXPECT_EQ(texts_of(wid::kDeviceNotice), (std::vector<std::string>{kWaiting}));
  const auto& made = sim.creations();
  const auto notice = std::find_if(
      made.begin(), made.end(), [](const auto& r) { return r.spec.number == wid::kDeviceNotice; });
  ASSERT_NE(notice, made.end());
  EXPECT_EQ(std::tie(notice->spec.x, notice->spec.y), std::make_tuple(540, 250));
  EXPECT_EQ(sim.widget(wid::kDeviceNotice), nullptr);
}

TEST_F(DeviceSettle, ANewlySavedPortGetsItsWaitBeforeItsFirstByte) {
  sim.add_port("COM1");
  sim.add_port("COM2");
  fill_e();
  sim.click(200, wid::kTestButton);
  fill_e(3000);  // the save writes the whole form
  sim.set_field(3000, wid::kPortField, "COM2");
  sim.click(3100, wid::kSaveButton);
  sim.click(5000, wid::kTestButton);
  escape_at(12000);
  run();
  ASSERT_EQ(sim.bytes().size(), 4u);
  EXPECT_EQ(sim.bytes()[2].port, "COM2");
  EXPECT_EQ(sim.bytes()[2].t, 5000 + kSettle);
  EXPECT_EQ(notice_times(), (std::vector<std::int64_t>{200, 5000}));
}

struct NoWait {
  const char* name;
  const char* port_setting;
  bool held_elsewhere;
};

class NoDevice : public DeviceSettle, public ::testing::WithParamInterface<NoWait> {};

// Without keying, or when the port cannot be opened, nothing is waited for:
// the tone sounds at the press.
TEST_P(NoDevice, ARunStartsAtOnce) {
  sim.add_port("COM1");
  if (GetParam().held_elsewhere) sim.hold_port_elsewhere("COM1", true);
  sim.write_file("taktell.cnf", std::string("TK008    ") + GetParam().port_setting + "\r\n");
  fill_e();
  sim.click(200, wid::kTestButton);
  escape_at(5000);
  run();
  ASSERT_EQ(sim.sounds().size(), 1u) << GetParam().name;
  EXPECT_EQ(sim.sounds()[0].started_at, 200) << GetParam().name;
  EXPECT_TRUE(notice_times().empty()) << GetParam().name;
  EXPECT_TRUE(sim.bytes().empty()) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Ports, NoDevice,
                         ::testing::Values(NoWait{"keying disabled", "", false},
                                           NoWait{"no such port", "COM7", false},
                                           NoWait{"held by another program", "COM1", true}));

TEST_F(DeviceSettle, ACountedRunOfNoTransmissionsOpensNothing) {
  sim.add_port("COM1");
  fill_e();
  sim.set_field(100, wid::kCountField, "0");
  sim.click(200, wid::kCountedButton);
  escape_at(3000);
  run();
  EXPECT_EQ(sim.port_opens("COM1"), 0);
  EXPECT_TRUE(notice_times().empty());
}

TEST_F(DeviceSettle, TheTimedRunOpensAtItsPressAndStartsOnTheMinute) {
  sim.add_port("COM1");
  const std::string values[10] = {"800", "100", "E", "0", "0", "0", "0", "COM1", "2025-11-27 15:21",
                                  ""};
  std::string file;
  for (int i = 0; i < 10; ++i) file += settings::key_of(i) + "    " + values[i] + "\r\n";
  sim.write_file("taktell.cnf", file);
  sim.click(200, wid::kTimedButton);
  sim.stretch_waits_for_change(true);
  escape_at(70000);
  run();
  EXPECT_EQ(notice_times(), (std::vector<std::int64_t>{200 + 500}));  // after the beep
  ASSERT_FALSE(sim.bytes().empty());
  EXPECT_EQ(sim.bytes()[0].t, 60000);  // the clock starts at 15:20:00
}

}  // namespace
}  // namespace morsello::test
