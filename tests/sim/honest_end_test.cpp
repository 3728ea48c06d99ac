// SPDX-License-Identifier: GPL-3.0-or-later
// Runs that could not key say so in their end label; the Escape that closes
// a box ends nothing; a second copy in the same folder stands aside.
#include "core/morse/keying.h"
#include "core/settings/settings.h"
#include "platform/posix/files.h"
#include "story.h"

namespace morsello::test {
namespace {

// One way a run can go: the port's state, the tone field, what the end label
// says and how many bytes went out on COM1.
struct RunCase {
  const char* name;
  void (*setup)(sim::SimPlatform&);
  const char* port;  // the saved port name
  const char* tone;
  const char* label;
  std::size_t bytes;
};

void no_device(sim::SimPlatform&) {}
void device(sim::SimPlatform& s) { s.add_port("COM1"); }
void denied(sim::SimPlatform& s) {
  s.add_port("COM1");
  s.deny_port("COM1");
}
void held(sim::SimPlatform& s) {
  s.add_port("COM1");
  s.hold_port_elsewhere("COM1", true);
}
void unplugged(sim::SimPlatform& s) {  // after the first of the two dots
  s.add_port("COM1");
  s.unplug_port("COM1", 250 + kSettle);
}
// Plugged in during the first dot: its "0" ends no "1" there and stays off
// the line; the second dot is keyed whole.
void late(sim::SimPlatform& s) { s.add_port("COM1", 225); }

// "EE" at 50 ms: the first dot keys down at 200 and up at 250, the second at
// 350; all of it 2 s later when the run opened the port and waited for the
// device.
// clang-format off
const RunCase kRuns[] = {
    {"keyed",               device,    "COM1", "800",   "Klart",                                                4},
    {"keying off on purpose", no_device, "",   "800",   "Klart",                                                0},
    {"port missing",        no_device, "COM1", "800",   "Klart, ej nycklad: COM1 saknas",                       0},
    {"no permission",       denied,    "COM1", "800",   "Klart, ej nycklad: COM1 saknar behörighet (gruppen dialout)", 0},
    {"held by another",     held,      "COM1", "800",   "Klart, ej nycklad: COM1 används av ett annat program", 0},
    {"unplugged mid-run",   unplugged, "COM1", "800",   "Klart, delvis nycklad: förbindelsen med COM1 bröts",   1},
    {"plugged in late",     late,      "COM1", "800",   "Klart, delvis nycklad: COM1 saknas",                   2},
    {"tone 0",              device,    "COM1", "0",     "Klart, ej sänt: ogiltig tonfrekvens",                  0},
    {"tone negative",       device,    "COM1", "-800",  "Klart, ej sänt: ogiltig tonfrekvens",                  0},
    {"tone huge",           device,    "COM1", "1e9",   "Klart, ej sänt: ogiltig tonfrekvens",                  0},
    {"tone empty",          device,    "COM1", "",      "Klart, ej sänt: ogiltig tonfrekvens",                  0},
    {"tone above 48 kHz",   device,    "",     "48001", "Klart, ej sänt: ogiltig tonfrekvens",                  0},
};
// clang-format on

TEST(RunEnd, TheEndLabelSaysWhetherAndWhyTheTransmitterWasNotKeyed) {
  for (const RunCase& c : kRuns) {
    SCOPED_TRACE(c.name);
    sim::SimPlatform sim;
    c.setup(sim);
    sim.write_file("taktell.cnf", std::string("TK008    ") + c.port + "\r\n");
    fill_form(sim, {.text = "EE",
                    .tone = c.tone,
                    .dot = "50",
                    .carrier = "0",
                    .repeat_pause = "0",
                    .count = "1"});
    sim.click(200, wid::kCountedButton);
    // After the run, which waits 2 s for a device whose port it opened.
    sim.escape_down(2000 + kSettle, 2300 + kSettle);
    run_program(sim.platform());
    const auto* status = sim.widget(wid::kStatus);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->spec.text, c.label);
    EXPECT_EQ(status->spec.x, 390);
    EXPECT_EQ(status->spec.y, 520);
    // Long reasons get the room they need; "Klart" keeps its own place.
    EXPECT_EQ(status->spec.w, std::string(c.label) == "Klart" ? 200 : 600);
    EXPECT_EQ(sim.bytes().size(), c.bytes);
    if (HasFailure()) std::cerr << sim.timeline();
  }
}

TEST_F(Story, EachRunReportsOnlyItsOwnKeying) {
  sim.write_file("taktell.cnf", "TK001    800\r\nTK002    50\r\nTK003    E\r\nTK008    COM1\r\n");
  sim.click(200, wid::kTestButton);  // no device yet
  sim.add_port("COM1", 1000);
  sim.click(3000, wid::kTestButton);
  escape_at(6000);
  run();
  EXPECT_EQ(texts_of(wid::kStatus).back(), "Klart");
  EXPECT_NE(std::find(texts_of(wid::kStatus).begin(), texts_of(wid::kStatus).end(),
                      "Klart, ej nycklad: COM1 saknas"),
            texts_of(wid::kStatus).end());
}

TEST_F(Story, TheEscapeThatClosedABoxDoesNotEndTheProgram) {
  sim.add_port("COM4");
  sim.deny_port("COM4");
  sim.click(200, wid::kFindPortsButton);  // "Ingen port hittades" and why
  sim.escape_down(200, 600);              // the box closes on key-down; released at 600
  sim.click(900, wid::kFetchTimeButton);  // the program still runs
  escape_at(1200);                        // and a later Escape ends it
  run();
  ASSERT_EQ(sim.boxes().size(), 1u);
  EXPECT_EQ(text_of(wid::kStartField), "2025-11-27 15:20");
  EXPECT_TRUE(sim.shut_down());
  EXPECT_GE(sim.now(), 1500);
  EXPECT_LT(sim.now(), 2000);
}

TEST_F(Story, ASecondCopyInTheSameFolderSaysSoAndEnds) {
  platform::posix::PosixFiles first(sim.directory());
  ASSERT_TRUE(first.claim_folder());
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(sim.boxes().size(), 1u);
  EXPECT_EQ(sim.boxes()[0].title, "Information");
  EXPECT_EQ(sim.boxes()[0].text, "Morsello körs redan i den här mappen.");
  EXPECT_EQ(sim.window_opens(win::kMain), 0);
  EXPECT_FALSE(sim.file("taktell.cnf"));  // the first copy's file is not touched
  EXPECT_TRUE(sim.shut_down());
}

}  // namespace
}  // namespace morsello::test
