// SPDX-License-Identifier: GPL-3.0-or-later
// Port discovery, the clock fill and the information window.
#include <algorithm>
#include <map>
#include <sstream>

#include "core/morse/keying.h"
#include "core/morse/sender.h"
#include "core/settings/settings.h"
#include "core/text.h"
#include "story.h"

namespace morsello::test {
namespace {

// Collects the texts of message boxes titled "Hittade port " (trailing space included), in the
// order they were shown; boxes with any other title are skipped.
std::vector<std::string> box_texts(const sim::SimPlatform& sim) {
  std::vector<std::string> out;
  for (const auto& b : sim.boxes())
    if (b.title == "Hittade port ") out.push_back(b.text);
  return out;
}

// COM12 is held elsewhere and /dev/ttyUSB0 is named but never added, so neither may yield a box.
// The expected order is COM3 before COM7, then the extra name. A description appears in
// parentheses only for a non-COM port. COM25 must not be opened even once.
TEST_F(Story, DiscoveryReportsEveryPortThatOpensInOrderAndEmptiesTheSlot) {
  for (const char* p : {"COM7", "COM3", "COM25", "COM12"}) sim.add_port(p);
  sim.hold_port_elsewhere("COM12", true);
  sim.add_port("/dev/ttyACM0");
  sim.set_extra_port_names({"/dev/ttyACM0", "/dev/ttyUSB0"});
  sim.set_port_description("/dev/ttyACM0", "Arduino Uno");
  sim.set_port_description("COM3", "not shown: a COM port's box holds its name alone");
  sim.click(200, wid::kFindPortsButton);
  std::vector<std::string> open_after;
  // Each wait overwrites the snapshot, so after the run it holds the ports open at the last wait;
  // empty means discovery closed every port it opened.
  sim.on_wait([&] { open_after = sim.open_ports(); });
  escape_at(1000);
  run();
  EXPECT_EQ(box_texts(sim),
            (std::vector<std::string>{"COM3", "COM7", "/dev/ttyACM0 (Arduino Uno)"}));
  EXPECT_TRUE(open_after.empty());
  EXPECT_EQ(sim.port_opens("COM25"), 0);
}

// Ports that exist but fail produce one "Information" box instead: a header, then one line per
// port with its reason, sorted as strings ('/' sorts before 'C'). The unadded /dev/ttyUSB0 is not
// mentioned.
TEST_F(Story, DiscoveryThatFindsNothingNamesThePortsThatAreThereAndWhy) {
  sim.add_port("COM2");
  sim.hold_port_elsewhere("COM2", true);
  sim.add_port("COM4");
  sim.deny_port("COM4");
  sim.add_port("/dev/ttyACM0");
  sim.deny_port("/dev/ttyACM0");
  sim.set_extra_port_names({"/dev/ttyACM0", "/dev/ttyUSB0"});
  sim.click(200, wid::kFindPortsButton);
  escape_at(1000);
  run();
  ASSERT_EQ(sim.boxes().size(), 1u);
  EXPECT_EQ(sim.boxes()[0].title, "Information");
  EXPECT_EQ(sim.boxes()[0].text,
            "Ingen port hittades\n"
            "/dev/ttyACM0 saknar behörighet (gruppen dialout)\n"
            "COM2 används av ett annat program\n"
            "COM4 saknar behörighet (gruppen dialout)");
}

// Seven denied ports give seven lines (six newlines): the header, COM1 to COM5 by name, and a
// closing line counting COM6 and COM7 as "2 portar till".
TEST_F(Story, DiscoveryNamesFivePortsThatWouldNotOpenAndCountsTheRest) {
  for (int n = 1; n <= 7; ++n) {
    sim.add_port("COM" + std::to_string(n));
    sim.deny_port("COM" + std::to_string(n));
  }
  sim.click(200, wid::kFindPortsButton);
  escape_at(1000);
  run();
  ASSERT_EQ(sim.boxes().size(), 1u);
  const std::string& text = sim.boxes()[0].text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_NE(text.find("\nCOM5 saknar behörighet"), std::string::npos);
  EXPECT_EQ(text.find("COM6"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\noch 2 portar till som inte kunde öppnas")) << text;
}

// With no port present at all, discovery shows no box, not even the "Ingen port hittades" one.
TEST_F(Story, DiscoveryWithNoPortAtAllShowsNothing) {
  sim.set_extra_port_names({"/dev/ttyACM0", "/dev/ttyUSB0"});
  sim.click(200, wid::kFindPortsButton);
  escape_at(1000);
  run();
  EXPECT_TRUE(sim.boxes().empty());
}

// The settings make the keying line use COM3. The first Test click opens it and keeps it open, and
// discovery still reports it.
TEST_F(Story, ThePortOurKeyingConnectionHoldsIsFound) {
  sim.add_port("COM3");
  sim.write_file("taktell.cnf", "TK001    800\r\nTK002    10\r\nTK003    E\r\nTK008    COM3\r\n");
  const std::int64_t settle = kSettle;
  sim.click(200, wid::kTestButton);  // COM3 now held by the keying line
  sim.click(1000 + settle, wid::kFindPortsButton);
  sim.add_port("COM2", 1500 + settle);
  // COM2 appears between the two discoveries, so only the second one reports it.
  sim.click(2000 + settle, wid::kFindPortsButton);  // the slot is empty now: both open
  sim.click(3000 + settle, wid::kTestButton);       // and the keying line opens COM3 again
  escape_at(9000 + 2 * settle);
  run();
  EXPECT_EQ(box_texts(sim), (std::vector<std::string>{"COM3", "COM2", "COM3"}));
  ASSERT_EQ(sim.boxes().size(), 3u);
  EXPECT_EQ(sim.boxes()[0].t, 1000 + settle);
  // Found without a second open of the port it holds.
  EXPECT_EQ(sim.port_opens("COM3"), 3);
  // Each "E" run writes two bytes (down, up), so bytes[2] is the first byte of the second Test
  // run. It comes one settle after that click: 3000 + settle + settle.
  ASSERT_EQ(sim.bytes().size(), 4u);
  EXPECT_EQ(sim.bytes()[2].port, "COM3");
  // Re-opened after the discovery, the device gets its time to start again.
  EXPECT_EQ(sim.bytes()[2].t, 3000 + 2 * settle);
}

TEST_F(Story, ClockFillPutsTheMinuteIntoBothFieldsButNotIntoTheSettings) {
  // At 61000 ms of virtual time the sim's clock reads 15:21:01. The fields get the minute with the
  // seconds dropped.
  sim.click(61000, wid::kFetchTimeButton);  // 15:21:01
  escape_at(62000);
  run();
  for (int f : {wid::kStartField, wid::kStopField}) {
    const auto* w = sim.widget(f);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->spec.text, "2025-11-27 15:21");
    EXPECT_EQ(w->spec.kind, platform::WidgetKind::Edit);
    EXPECT_EQ(std::tie(w->spec.x, w->spec.w, w->spec.h), std::make_tuple(320, 100, 20));
  }
  EXPECT_EQ(sim.widget(wid::kStopField)->spec.y, 580);
  // TK009's first-start default equals the filled minute. TK010 still holding its default is what
  // shows the fill was not saved.
  EXPECT_EQ(settings::value_in(*sim.file("taktell.cnf"), "TK009"), "2025-11-27 15:21");
  EXPECT_EQ(settings::value_in(*sim.file("taktell.cnf"), "TK010"), "2025-11-30 09:30");
}

// While the information window is open, main-window clicks, its close box and Escape are all
// swallowed; only button 67 closes it. The on_wait snapshot keeps its widgets from the last wait
// before it closed.
TEST_F(Story, InformationWindowShowsTheTableAndNotesAndClosesOnlyByItsButton) {
  sim.click(200, wid::kInfoButton);
  sim.click(300, wid::kSaveButton);  // a main-window button: consumed, never acted on
  sim.close_box(400, win::kInfo);    // ignored
  sim.escape_down(500, 900);         // ignored
  sim.click(3000, 67);               // "Avsluta Info"
  escape_at(5000);
  std::vector<sim::WidgetRecord> info;
  sim.on_wait([&] {
    if (sim.window_open(win::kInfo)) info = sim.widgets_of(win::kInfo);
  });
  run();
  ASSERT_EQ(info.size(), 13u);
  EXPECT_EQ(info[0].spec.number, 55);
  EXPECT_EQ(info[0].spec.text, "Information");
  EXPECT_EQ(info[1].spec.text, "Följande morsetecken hanteras av programmet.");
  // The four help lines (57 to 60) against the Morse table the sender uses:
  // every character they list with its code, and every character the table
  // knows listed.
  std::map<char32_t, std::string> listed;
  // info[2..5] are widgets 57..60, each a run of "symbol code" word pairs.
  for (int i = 2; i <= 5; ++i) {
    EXPECT_EQ(info[i].spec.number, 55 + i);
    const std::string& line = info[i].spec.text;
    std::istringstream words(line);
    std::string symbol, code;
    while (words >> symbol) {
      ASSERT_TRUE(words >> code) << "a character without a code in: " << line;
      // "A" or, for punctuation, "(.)".
      if (symbol.size() > 2 && symbol.front() == '(' && symbol.back() == ')')
        symbol = symbol.substr(1, symbol.size() - 2);
      const Char c = char_at(symbol, 0);
      // char_at decodes one UTF-8 character; its byte count equal to the symbol's length proves
      // the word is exactly one character.
      ASSERT_EQ(c.bytes.size(), symbol.size()) << "not one character: " << symbol;
      EXPECT_TRUE(listed.emplace(c.code, code).second) << symbol << " listed twice";
      EXPECT_EQ(morse::morse_code(c.code), code) << symbol << " in: " << line;
    }
  }
  std::size_t known = 0;
  // Every code point below 0x3000 with a Morse code must be listed. Each listed one was already
  // matched to the table, so equal counts mean the listing and that range of the table agree.
  for (char32_t c = 1; c < 0x3000; ++c) {
    if (morse::morse_code(c).empty()) continue;
    ++known;
    EXPECT_TRUE(listed.count(c)) << "U+" << std::hex << static_cast<std::uint32_t>(c)
                                 << " is sent but not listed";
  }
  EXPECT_EQ(listed.size(), known);
  EXPECT_EQ(info[0].spec.font, 2);  // the title font
  EXPECT_EQ(info[0].spec.text_color, (platform::Rgb{100, 100, 255}));
  // The note lines and the credit are padded to 87 characters.
  const std::string notes[] = {
      "För att styra en sändare används en Arduino Uno som skall ha rätt program installerat.",
      "Anslut Arduinon till datorn via USP-portarna, kontrollera vilken comm-port som används.",
      "Starta programmet Morsello i din dator och skriv in rätt port.",
      "",
      "Lämna fältet för kommunikationsporten tomt om du inte vill nyckla via den!",
  };
  // info[6..10] each start with their note and contain only spaces after it, the empty note
  // included.
  for (int i = 0; i < 5; ++i) {
    const std::string& t = info[6 + i].spec.text;
    EXPECT_EQ(t.substr(0, notes[i].size()), notes[i]);
    EXPECT_EQ(t.find_first_not_of(' ', notes[i].size()), std::string::npos);
  }
  // Length is counted in UTF-16 units, so å, ä and ö count one each; info[11] is the credit line.
  for (int i = 6; i <= 11; ++i) EXPECT_EQ(utf16_length(info[i].spec.text), 87u) << i;
  EXPECT_EQ(info[11].spec.font, 1);  // the hint font
  EXPECT_EQ(info[12].spec.kind, platform::WidgetKind::Button);
  EXPECT_EQ(info[12].spec.text, "Avsluta Info");
  EXPECT_EQ(std::tie(info[12].spec.x, info[12].spec.y), std::make_tuple(250, 550));

  EXPECT_TRUE(sim.beeps().empty());
  EXPECT_EQ(sim.window_opens(win::kMain), 2);  // rebuilt once, by the close button
  // The main window's clock went on while the information window was open.
  int ticks = 0;
  // The clock widget is created anew on each tick; two creations between the opening and the close
  // show it kept running.
  for (const auto& rec : sim.creations())
    if (rec.spec.number == wid::kClock && rec.created_at > 200 && rec.created_at < 3000) ++ticks;
  EXPECT_EQ(ticks, 2);
  EXPECT_GT(sim.now(), 5300);
}

// With the drawing surface failing, start-up returns 0 after a single "Error" box, before any font
// is loaded or the main window is opened.
TEST_F(Story, StartUpRefusesWithoutADrawingSurfaceOrKeyboard) {
  sim.fail_surface_service();
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(sim.boxes().size(), 1u);
  EXPECT_EQ(sim.boxes()[0].title, "Error");
  EXPECT_NE(sim.boxes()[0].text.find("drawing surface"), std::string::npos);
  EXPECT_TRUE(sim.fonts().empty());
  EXPECT_EQ(sim.window_opens(win::kMain), 0);

  // A fresh platform is needed because the first has already run; this one fails the keyboard
  // instead.
  sim::SimPlatform second;
  second.fail_keyboard();
  EXPECT_EQ(run_program(second.platform()), 0);
  ASSERT_EQ(second.boxes().size(), 1u);
  EXPECT_NE(second.boxes()[0].text.find("keyboard"), std::string::npos);
  EXPECT_EQ(second.window_opens(win::kMain), 0);
}

}  // namespace
}  // namespace morsello::test
