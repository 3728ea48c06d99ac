// SPDX-License-Identifier: GPL-3.0-or-later
// A beacon left alone: no timed run on values the form shows but the file
// does not hold, a port that will not open told at the press, a transmission
// log beside the settings file, and the timed run pressed by --timed-run.
// The virtual clock starts at 2025-11-27 15:20:00 local, 14:20:00 UTC.
#include <algorithm>
#include <sstream>

#include "core/morse/keying.h"
#include "core/runs/transmission_log.h"
#include "core/settings/settings.h"
#include "story.h"

namespace morsello::test {
namespace {

// Settings for "E" at U = 50 without carrier or pauses: a message is 50 down,
// then 50 + 150 of gaps, 250 ms in all.
std::string settings_file(const std::string& port = "COM1",
                          const std::string& start = "2025-11-27 15:20",
                          const std::string& stop = "", const std::string& count = "1",
                          const std::string& carrier = "0") {
  // The ten values follow settings::key_of(0) to key_of(9) in order, so a value's place here picks
  // its key; the port, start and stop parameters fill the last three places.
  const std::string values[10] = {"800", "50", "E", carrier, "0", count, "0", port, start, stop};
  std::string out;
  // Each setting becomes one line: the key, four spaces, the value, and CRLF.
  for (int i = 0; i < 10; ++i) out += settings::key_of(i) + "    " + values[i] + "\r\n";
  return out;
}

// Splits on CRLF only; a trailing CRLF gives no empty last line because the loop stops once at
// reaches the end. For example, "a\r\n\r\nb" gives {"a", "", "b"}, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

// Splits one log line on tabs. std::getline drops an empty last field, so "a\tb\t" gives two
// columns, not three.
std::vector<std::string> columns(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string c; std::getline(in, c, '\t');) out.push_back(c);
  return out;
}

class Beacon : public Story {
 protected:
  // A log file that does not exist reads as empty and so gives no lines.
  std::vector<std::string> log_lines(const char* name = runs::kLogName) const {
    return lines_of(sim.file(name).value_or(""));
  }
  // Each message box is flattened to "title: text" so a whole list can be compared in one EXPECT.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& b : sim.boxes()) out.push_back(b.title + ": " + b.text);
    return out;
  }
  // When the widget was created with `text`, and when it was removed after.
  std::pair<std::int64_t, std::int64_t> shown(int number, const std::string& text) const {
    // -1 means never. made keeps the last matching creation, and gone keeps the first removal of
    // that number at or after it. If nothing matched, made stays -1, so the first removal of that
    // number at any time counts.
    std::int64_t made = -1, gone = -1;
    for (const auto& rec : sim.creations())
      if (rec.spec.number == number && rec.spec.text == text) made = rec.created_at;
    for (const auto& [t, n] : sim.removals())
      if (n == number && t >= made && gone < 0) gone = t;
    return {made, gone};
  }
};

// ---------------------------------------------------------------- refusal

struct Unsaved {
  // Used only as the SCOPED_TRACE label.
  const char* name;
  const char* port;  // typed, not saved; null: as saved
  const char* start;
  const char* stop;
  // The exact text expected in the single Information box.
  const char* box;
};

// clang-format off
const Unsaved kUnsaved[] = {
    {"port",  "COM2", nullptr, nullptr,
     "Fältet Comport är ändrat men inte sparat.\nTryck på Spara först. Tid start/stopp använder de sparade värdena."},
    {"start", nullptr, "2030-01-01 00:00", nullptr,
     "Fältet Start är ändrat men inte sparat.\nTryck på Spara först. Tid start/stopp använder de sparade värdena."},
    {"stop",  nullptr, nullptr, "2030-01-01 00:00",
     "Fältet Stopp är ändrat men inte sparat.\nTryck på Spara först. Tid start/stopp använder de sparade värdena."},
    {"start and stop", nullptr, "2030-01-01 00:00", "2030-01-01 01:00",
     "Fälten Start och Stopp är ändrade men inte sparade.\nTryck på Spara först. Tid start/stopp använder de sparade värdena."},
    {"all three", "", "2030-01-01 00:00", "2030-01-01 01:00",
     "Fälten Comport, Start och Stopp är ändrade men inte sparade.\nTryck på Spara först. Tid start/stopp använder de sparade värdena."},
};
// clang-format on

TEST(TimedRunRefusal, UnsavedPortStartOrStopStartsNothingAndSaysWhichFields) {
  // Each case gets a fresh SimPlatform, so no run or port state carries over between cases.
  for (const Unsaved& c : kUnsaved) {
    SCOPED_TRACE(c.name);
    sim::SimPlatform sim;
    sim.add_port("COM1");
    sim.add_port("COM2");
    // The saved file holds COM1, start 2025-11-27 15:20 and an empty stop. Any field typed below
    // differs from it, including the empty port in "all three".
    sim.write_file("taktell.cnf", settings_file());
    // Fields are typed at 100, before the press at 200, and are never saved.
    if (c.port) sim.set_field(100, wid::kPortField, c.port);
    if (c.start) sim.set_field(100, wid::kStartField, c.start);
    if (c.stop) sim.set_field(100, wid::kStopField, c.stop);
    sim.click(200, wid::kTimedButton);
    // Escape held from 1000 to 1300 ends the program, so run_program returns.
    sim.escape_down(1000, 1300);
    run_program(sim.platform());
    // Exactly one box: the refusal, with no second box after it.
    ASSERT_EQ(sim.boxes().size(), 1u);
    EXPECT_EQ(sim.boxes()[0].title, "Information");
    EXPECT_EQ(sim.boxes()[0].text, c.box);
    // Not started: no beep, no port opened, nothing sent, no log.
    EXPECT_TRUE(sim.beeps().empty());
    EXPECT_EQ(sim.port_opens("COM1") + sim.port_opens("COM2"), 0);
    EXPECT_TRUE(sim.sounds().empty());
    EXPECT_FALSE(sim.file(runs::kLogName));
    // The timeline is printed only for a case that failed, to show what happened.
    if (::testing::Test::HasFailure()) std::cerr << sim.timeline();
  }
}

// The unsaved Stop field does not stop the test run at 200. After the save at 3000 the form and
// the file agree, so the timed press at 4000 shows no box.
TEST_F(Beacon, AfterTheSaveTheTimedRunStartsAndOtherRunsNeverAsk) {
  sim.add_port("COM1");
  sim.write_file("taktell.cnf", settings_file());
  sim.set_field(100, wid::kStopField, "2025-11-27 15:20");
  sim.click(200, wid::kTestButton);  // the test run keys on the saved port, as before
  sim.click(3000, wid::kSaveButton);
  sim.click(4000, wid::kTimedButton);
  escape_at(9000);
  run();
  EXPECT_TRUE(sim.boxes().empty());
  ASSERT_EQ(sim.beeps().size(), 3u);  // the save's two, then the timed run's
  // Both runs key their message: the test run's and then the timed run's.
  EXPECT_EQ(line_bytes(), "1010");
}

// ---------------------------------------------------------------- the port at the press

struct PressFault {
  const char* name;
  void (*setup)(sim::SimPlatform&);
  const char* reason;
};

// Adds no port, so COM1 does not exist.
void missing(sim::SimPlatform&) {}
// COM1 exists but cannot be opened.
void denied(sim::SimPlatform& s) {
  s.add_port("COM1");
  s.deny_port("COM1");
}
// COM1 exists but another program holds it.
void busy(sim::SimPlatform& s) {
  s.add_port("COM1");
  s.hold_port_elsewhere("COM1", true);
}

const PressFault kPressFaults[] = {
    {"missing", missing, "COM1 saknas"},
    {"denied", denied, "COM1 saknar behörighet (gruppen dialout)"},
    {"busy", busy, "COM1 används av ett annat program"},
};

// Each of the three faults is tried with both the test button and the timed button, six runs in
// all.
TEST(PortAtThePress, TheReasonStandsWhereTheSettleNoticeDoesUntilTheRunEnds) {
  for (const PressFault& c : kPressFaults) {
    for (const int button : {wid::kTestButton, wid::kTimedButton}) {
      SCOPED_TRACE(std::string(c.name) + (button == wid::kTestButton ? " test" : " timed"));
      sim::SimPlatform sim;
      c.setup(sim);
      // The timed run waits for 15:21, a minute after the press.
      sim.write_file("taktell.cnf", settings_file("COM1", "2025-11-27 15:21"));
      sim.click(200, button);
      sim.escape_down(70000, 70300);
      run_program(sim.platform());
      const std::int64_t press = button == wid::kTestButton ? 200 : 700;  // after the beep
      std::int64_t made = -1, gone = -1;
      // Each creation of the notice must carry the fault's reason at 540,250; made ends as the
      // last one's time.
      for (const auto& rec : sim.creations())
        if (rec.spec.number == wid::kDeviceNotice) {
          EXPECT_EQ(rec.spec.text, c.reason);
          EXPECT_EQ(std::tie(rec.spec.x, rec.spec.y), std::make_tuple(540, 250));
          made = rec.created_at;
        }
      for (const auto& [t, n] : sim.removals())
        if (n == wid::kDeviceNotice) gone = t;
      EXPECT_EQ(made, press);
      // It stays through the wait and the message; the end label takes over.
      const std::int64_t end = button == wid::kTestButton ? press + 250 : 60000 + 250;
      EXPECT_EQ(gone, end);
      const auto* status = sim.widget(wid::kStatus);
      ASSERT_NE(status, nullptr);
      EXPECT_EQ(status->spec.text, std::string("Klart, ej nycklad: ") + c.reason);
      // Nothing reached the line, yet the status names the reason after "Klart, ej nycklad: ".
      EXPECT_TRUE(sim.bytes().empty());
      EXPECT_EQ(sim.sounds().size(), 1u);  // the run went on, with the side tone
      if (::testing::Test::HasFailure()) std::cerr << sim.timeline();
    }
  }
}

TEST_F(Beacon, ADevicePluggedInDuringTheWaitTakesTheReasonAwayAndKeys) {
  // COM1 appears at 30000, during the wait for 15:21.
  sim.add_port("COM1", 30000);
  sim.write_file("taktell.cnf", settings_file("COM1", "2025-11-27 15:21"));
  sim.click(200, wid::kTimedButton);
  escape_at(70000);
  run();
  // The "saknas" notice shown at 700, after the beep, stays until 60000. At the minute the now
  // present port is opened and the reason goes.
  EXPECT_EQ(shown(wid::kDeviceNotice, "COM1 saknas"), std::make_pair(int64_t{700}, int64_t{60000}));
  EXPECT_EQ(line_bytes(), "10");
  EXPECT_EQ(text_of(wid::kStatus), "Klart");
}

// ---------------------------------------------------------------- the log

TEST_F(Beacon, ACountedRunOf73MessagesLogsABeginningAndAnEndForEach) {
  sim.add_port("COM1");
  // Empty start and stop, count 73.
  sim.write_file("taktell.cnf", settings_file("COM1", "", "", "73"));
  sim.click(200, wid::kCountedButton);
  escape_at(30000);
  run();
  const auto lines = log_lines();
  // Two lines per message: 73 x 2 = 146.
  ASSERT_EQ(lines.size(), 146u);
  // The first message begins after the device's start-up, at 15:20:02.
  EXPECT_EQ(lines[0],
            "2025-11-27 15:20:02\t2025-11-27 14:20:02 UTC\tstart\tKör n antal TX\tnr 1\tE\t"
            "port COM1\t-");
  EXPECT_EQ(lines[1],
            "2025-11-27 15:20:02\t2025-11-27 14:20:02 UTC\tslut\tKör n antal TX\tnr 1\tE\t"
            "nycklad på COM1\t250 ms");
  // Columns are local time, UTC time, event, run, number, text, port or result, and length. Lines
  // alternate start and slut, and the number climbs by one every two lines.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto c = columns(lines[i]);
    ASSERT_EQ(c.size(), 8u) << lines[i];
    EXPECT_EQ(c[2], i % 2 == 0 ? "start" : "slut") << i;
    EXPECT_EQ(c[4], "nr " + std::to_string(i / 2 + 1)) << i;
  }
  EXPECT_EQ(columns(lines.back())[0], "2025-11-27 15:20:20");  // 2.2 s + 72 x 250 ms
  EXPECT_EQ(text_of(wid::kStatus), "Klart");
  // A line for an abrupt end was ready during each message, and withdrawn after.
  ASSERT_EQ(sim.end_lines().size(), 146u);
  EXPECT_EQ(sim.end_lines()[0].head,
            "2025-11-27 15:20:02\t2025-11-27 14:20:02 UTC\tavbruten av signal\tKör n antal TX\t"
            "nr 1\tE\tport COM1\t");
  // The head and tail are kept apart so the elapsed milliseconds can go between them if the
  // program ends abruptly.
  EXPECT_EQ(sim.end_lines()[0].tail, " ms\r\n");
  // The elapsed time counts from the first message's start, 200 + kSettle on the virtual clock.
  EXPECT_EQ(sim.end_lines()[0].since_utc_ms, sim.utc_ms(200 + kSettle));
  // The second entry, after message 1 ends, has an empty name.
  EXPECT_EQ(sim.end_lines()[1].name, "");
}

TEST_F(Beacon, EscapeDuringACarrierLogsTheMessageAsAbortedAndNothingAfter) {
  sim.add_port("COM1");
  // Three messages, with 10000 passed as the carrier value.
  sim.write_file("taktell.cnf", settings_file("COM1", "", "", "3", "10000"));
  sim.click(200, wid::kCountedButton);
  // Escape is pressed 4000 ms into message 1, which starts at 200 + kSettle. It falls during the
  // carrier, well before the message ends.
  sim.escape_down(200 + kSettle + 4000, 200 + kSettle + 4100);
  escape_at(20000);
  run();
  const auto lines = log_lines();
  // Only message 1's start and its aborted end: messages 2 and 3 never begin.
  ASSERT_EQ(lines.size(), 2u);
  const auto end = columns(lines[1]);
  ASSERT_EQ(end.size(), 8u);
  EXPECT_EQ(end[2], "avbruten med Escape");
  EXPECT_EQ(end[4], "nr 1");
  EXPECT_EQ(end[6], "nycklad på COM1");
  EXPECT_EQ(end[7], "4100 ms");  // Escape is held from 4000 and released at 4100
  EXPECT_EQ(line_bytes(), "10");
}

struct PortLog {
  const char* name;
  void (*setup)(sim::SimPlatform&);
  const char* port;
  const char* start_column;
  const char* end_column;
};

// COM1 exists. Paired with an empty port setting it gives "ingen port".
void device(sim::SimPlatform& s) { s.add_port("COM1"); }

const PortLog kPortLogs[] = {
    {"missing", missing, "COM1", "port COM1", "ej nycklad: COM1 saknas"},
    {"denied", denied, "COM1", "port COM1", "ej nycklad: COM1 saknar behörighet (gruppen dialout)"},
    {"no port", device, "", "ingen port", "ej nycklad: ingen port"},
};

// A test run on each of the three setups. Each still logs a start and a slut, with the same 250 ms
// length.
TEST(TransmissionLog, ATestRunOnAPortThatFailsLogsWhyItWasNotKeyed) {
  for (const PortLog& c : kPortLogs) {
    SCOPED_TRACE(c.name);
    sim::SimPlatform sim;
    c.setup(sim);
    sim.write_file("taktell.cnf", settings_file(c.port));
    sim.click(200, wid::kTestButton);
    sim.escape_down(3000, 3300);
    run_program(sim.platform());
    const auto lines = lines_of(sim.file(runs::kLogName).value_or(""));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              std::string("2025-11-27 15:20:00\t2025-11-27 14:20:00 UTC\tstart\tTesta slingan\t"
                          "nr 1\tE\t") +
                  c.start_column + "\t-");
    EXPECT_EQ(lines[1],
              std::string("2025-11-27 15:20:00\t2025-11-27 14:20:00 UTC\tslut\tTesta slingan\t"
                          "nr 1\tE\t") +
                  c.end_column + "\t250 ms");
  }
}

TEST_F(Beacon, TheTimedRunLogsItsMessagesByTheNumbersItAnnounces) {
  sim.add_port("COM1");
  // Start and stop in the same minute, so the timed run sends one message.
  sim.write_file("taktell.cnf", settings_file("COM1", "2025-11-27 15:20", "2025-11-27 15:20"));
  sim.click(200, wid::kTimedButton);
  escape_at(9000);
  run();
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(columns(lines[0])[3], "Tid start/stopp");
  // The timed run's message is logged as nr 0, the number it announces.
  EXPECT_EQ(columns(lines[0])[4], "nr 0");
}

TEST_F(Beacon, AtOneMebibyteTheLogBecomesTheOldLog) {
  sim.add_port("COM1");
  sim.write_file("taktell.cnf", settings_file());
  // Ten bytes short of kLogRotateBytes, so the start line alone takes the log to the limit.
  const std::string old(runs::kLogRotateBytes - 10, 'x');
  sim.write_file(runs::kLogName, old);
  // Whatever the old log held is overwritten by the rotation.
  sim.write_file(runs::kOldLogName, "an older log, replaced\r\n");
  sim.click(200, wid::kTestButton);
  escape_at(5000);
  run();
  // The start line took the log to 1 MiB: it went, whole, to the old log.
  const std::string rotated = sim.file(runs::kOldLogName).value_or("");
  // The old log is the previous log unchanged, followed by the start line that took it over the
  // limit.
  ASSERT_GT(rotated.size(), old.size());
  EXPECT_EQ(rotated.substr(0, old.size()), old);
  EXPECT_EQ(columns(lines_of(rotated.substr(old.size())).at(0)).at(2), "start");
  const auto lines = log_lines();
  // The fresh log holds only the slut line written after the rotation.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(columns(lines[0]).at(2), "slut");
  EXPECT_EQ(text_of(wid::kStatus), "Klart");
}

struct LogFault {
  const char* name;
  void (*setup)(sim::SimPlatform&);
  const char* label;
};

void read_only(sim::SimPlatform& s) { s.read_only_folder(true); }
void disk_full(sim::SimPlatform& s) { s.disk_full(true); }

const LogFault kLogFaults[] = {
    {"read-only folder", read_only,
     "Klart, morsello-log.txt kunde inte skrivas (saknar behörighet)"},
    {"full disk", disk_full, "Klart, morsello-log.txt kunde inte skrivas (disken är full)"},
};

// The reference run has a working log. Each fault must give byte for byte the same keying, at the
// same times, as the reference.
TEST(TransmissionLog, ALogThatCannotBeWrittenKeysAsAlwaysAndTheEndLabelSaysSoOnce) {
  // The same story with a working log gives the reference keying.
  const auto story = [](sim::SimPlatform& sim) {
    sim.add_port("COM1");
    sim.write_file("taktell.cnf", settings_file("COM1", "", "", "3"));
    sim.click(200, wid::kCountedButton);
    sim.click(5000, wid::kTestButton);
    sim.escape_down(9000, 9300);
  };
  sim::SimPlatform reference;
  story(reference);
  run_program(reference.platform());
  for (const LogFault& c : kLogFaults) {
    SCOPED_TRACE(c.name);
    sim::SimPlatform sim;
    story(sim);
    // The fault is set after the story but before run_program, so it holds from the start.
    c.setup(sim);
    run_program(sim.platform());
    ASSERT_EQ(sim.bytes().size(), reference.bytes().size());
    for (std::size_t i = 0; i < sim.bytes().size(); ++i) {
      EXPECT_EQ(sim.bytes()[i].t, reference.bytes()[i].t) << i;
      EXPECT_EQ(sim.bytes()[i].byte, reference.bytes()[i].byte) << i;
    }
    // Nothing was written; a log that is missing and one that is empty both read as "".
    EXPECT_EQ(sim.file(runs::kLogName).value_or(""), "");
    std::vector<std::string> ends;
    for (const auto& rec : sim.creations())
      if (rec.spec.number == wid::kStatus && rec.spec.text.rfind("Klart", 0) == 0) {
        ends.push_back(rec.spec.text);
        EXPECT_EQ(rec.spec.w, 880);
      }
    // Each run's end label, once each.
    EXPECT_EQ(ends, (std::vector<std::string>{c.label, c.label}));
    if (::testing::Test::HasFailure()) std::cerr << sim.timeline();
  }
  // With a working log the end label is the plain "Klart", with no suffix.
  EXPECT_EQ(reference.widget(wid::kStatus)->spec.text, "Klart");
}

// ---------------------------------------------------------------- --timed-run

TEST(CommandLine, TimedRunIsTheOnlyOption) {
  // The bool chooses whether the /timed-run form is accepted. Without it "/timed-run" is reported
  // as unknown, and the first unknown argument is the one named.
  EXPECT_FALSE(parse_command_line({}, false).timed_run);
  EXPECT_TRUE(parse_command_line({"--timed-run"}, false).timed_run);
  EXPECT_TRUE(parse_command_line({"/timed-run"}, true).timed_run);
  EXPECT_EQ(parse_command_line({"/timed-run"}, false).unknown, "/timed-run");
  EXPECT_EQ(parse_command_line({"--timed-run", "-x", "y"}, false).unknown, "-x");
}

TEST_F(Beacon, TimedRunAtStartPressesTheButtonOnceWithTheSavedValues) {
  sim.add_port("COM1");
  sim.write_file("taktell.cnf", settings_file("COM1", "2025-11-27 15:20", "2025-11-27 15:20"));
  sim.escape_down(5000, 5300);
  StartOptions options;
  options.timed_run = true;
  // The option presses the timed button at 0, with the saved values and without any click.
  run_program(sim.platform(), options);
  ASSERT_EQ(sim.beeps().size(), 1u);
  EXPECT_EQ(sim.beeps()[0].t, 0);
  EXPECT_EQ(line_bytes(), "10");
  // The first byte comes after the 500 ms beep and the device's settle time.
  EXPECT_EQ(sim.bytes()[0].t, 500 + kSettle);
  EXPECT_EQ(text_of(wid::kStatus), "Klart");
  // The main window opens once, with no second open for the press.
  EXPECT_EQ(sim.window_opens(win::kMain), 1);
}

// The same saved values as above, but with no option and no click, so neither a beep nor a byte.
TEST_F(Beacon, WithoutTheOptionNothingIsPressed) {
  sim.add_port("COM1");
  sim.write_file("taktell.cnf", settings_file("COM1", "2025-11-27 15:20", "2025-11-27 15:20"));
  escape_at(5000);
  run();
  EXPECT_TRUE(sim.beeps().empty());
  EXPECT_TRUE(sim.bytes().empty());
}

TEST_F(Beacon, AnUnknownArgumentIsNamedAndEndsTheProgram) {
  StartOptions options;
  options.unknown = "--timed";
  // An unknown argument ends the program with 0, after one box and without opening the main
  // window.
  EXPECT_EQ(run_program(sim.platform(), options), 0);
  EXPECT_EQ(boxes(), (std::vector<std::string>{
                         "Information: Okänt argument: --timed\nMorsello känner bara till "
                         "--timed-run."}));
  EXPECT_EQ(sim.window_opens(win::kMain), 0);
}

}  // namespace
}  // namespace morsello::test
