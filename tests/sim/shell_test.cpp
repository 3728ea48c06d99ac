// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, the main window, the main loop and the rebuild, as the operator
// meets them.
#include <algorithm>

#include "story.h"

namespace morsello::test {
namespace {

using platform::WidgetKind;

// The settings file a first start writes, compared byte for byte. It holds ten keys, each followed
// by four spaces and its value, and each line ends in CRLF. The form below shows where the values
// land: 800 goes in the tone field and COM1 in the port field.
const std::string kDefaults =
    "TK001    800\r\nTK002    50\r\nTK003    TEST DE N0CALL =\r\nTK004    4000\r\n"
    "TK005    2000\r\nTK006    73\r\nTK007    1000\r\nTK008    COM1\r\n"
    "TK009    2025-11-27 15:21\r\nTK010    2025-11-30 09:30\r\n";

// One expected widget creation. The rows are listed in creation order, and each field is compared
// with the spec the simulator recorded.
struct Expected {
  int number;
  WidgetKind kind;
  int x, y, w, h;
  std::string text;
};

TEST_F(Story, FirstStartWritesTheDefaultsAndBuildsTheWholeForm) {
  // Escape goes down at 1000 and is released at 1300. That release is what ends the run.
  escape_at(1000);
  EXPECT_EQ(run(), 0);

  EXPECT_EQ(sim.file("taktell.cnf"), kDefaults);
  // Pinning the length catches any change to the literal, such as a lost CR or a changed space
  // count, that a reader could miss.
  EXPECT_EQ(kDefaults.size(), 181u);
  EXPECT_TRUE(sim.boxes().empty());

  // A spec's font is a 1-based index into this list. The hint font is index 1 and the banner font,
  // made last, is index 3.
  ASSERT_EQ(sim.fonts().size(), 3u);  // hint, title, banner
  EXPECT_EQ(sim.fonts()[0].points, 10);
  EXPECT_EQ(sim.fonts()[1].points, 14);
  EXPECT_EQ(sim.fonts()[2].points, 16);
  for (const auto& f : sim.fonts()) {
    EXPECT_EQ(f.face, "Verdana");
    EXPECT_TRUE(f.bold);
  }

  // Creation order is not number order. Labels 14 and 12 come between fields 30 and 31, and the
  // buttons come last, 47 first.
  const Expected form[] = {
      {11, WidgetKind::Label, 400, 30, 600, 30, "MORSELLO  från Morsello-projektet"},
      {21, WidgetKind::Label, 120, 140, 600, 20, "Fyll i alla fält med relevant information!"},
      {22, WidgetKind::Label, 120, 170, 600, 20, "Avbryt ej färdig utsändning med Escape!"},
      {23, WidgetKind::Label, 120, 250, 200, 20, "Comport"},
      {24, WidgetKind::UpperEdit, 320, 250, 50, 20, "COM1"},
      {25, WidgetKind::Label, 120, 280, 200, 20, "Ton i Hertz"},
      {26, WidgetKind::Edit, 320, 280, 50, 20, "800"},
      {27, WidgetKind::Label, 120, 310, 200, 20, "Teckenlängd i mS"},
      {28, WidgetKind::Edit, 320, 310, 50, 20, "50"},
      {29, WidgetKind::Label, 120, 340, 200, 20, "Text du vill sända"},
      {30, WidgetKind::UpperEdit, 320, 340, 900, 20, "TEST DE N0CALL ="},
      {14, WidgetKind::Label, 120, 370, 200, 20, "Aktuell text som sänds just nu"},
      {12, WidgetKind::DisplayLabel, 320, 370, 900, 20, ""},
      {31, WidgetKind::Label, 120, 400, 200, 20, "Ev. bärvåg i mS före texten"},
      {32, WidgetKind::Edit, 320, 400, 50, 20, "4000"},
      {33, WidgetKind::Label, 120, 430, 200, 20, "Pause i mS mellan bärvåg och text"},
      {34, WidgetKind::Edit, 320, 430, 50, 20, "1000"},
      {35, WidgetKind::Label, 120, 460, 200, 20, "Pause i mS mellan sändningarna"},
      {36, WidgetKind::Edit, 320, 460, 50, 20, "2000"},
      {37, WidgetKind::Label, 120, 490, 200, 20, "Antal utsändningar du vill köra"},
      {38, WidgetKind::Edit, 320, 490, 50, 20, "73"},
      {19, WidgetKind::Label, 120, 520, 200, 20, "Antal körda utsändningar "},
      {20, WidgetKind::DisplayLabel, 320, 520, 50, 20, ""},
      {9, WidgetKind::Label, 420, 520, 200, 20, ""},
      {39, WidgetKind::Label, 120, 550, 200, 20, "Start     åååå-mm-dd tt:mm"},
      {40, WidgetKind::Edit, 320, 550, 100, 20, "2025-11-27 15:21"},
      {41, WidgetKind::Label, 120, 580, 200, 20, "Stopp   åååå-mm-dd tt:mm"},
      {42, WidgetKind::Edit, 320, 580, 100, 20, "2025-11-30 09:30"},
      {47, WidgetKind::Button, 380, 250, 150, 20, "Hämta anslutna portar"},
      {46, WidgetKind::Button, 430, 550, 150, 20, "Hämta aktuell dag/tid"},
      {45, WidgetKind::Button, 120, 700, 100, 20, "Spara"},
      {48, WidgetKind::Button, 250, 700, 100, 20, "Testa slingan"},
      {49, WidgetKind::Button, 380, 700, 100, 20, "Kör n antal TX"},
      {50, WidgetKind::Button, 510, 700, 100, 20, "Tid start/stopp"},
      {51, WidgetKind::Button, 640, 700, 100, 20, "Information"},
      {53, WidgetKind::Button, 1030, 700, 100, 20, "Avsluta"},
  };
  const auto& made = sim.creations();
  // There is at least one creation beyond the form: the clock label made by the loop's first pass.
  ASSERT_GE(made.size(), std::size(form) + 1);
  for (std::size_t i = 0; i < std::size(form); ++i) {
    const auto& s = made[i].spec;
    const auto& e = form[i];
    // Each failure message names the creation index or widget number, so one mismatch doesn't hide
    // which row it was.
    EXPECT_EQ(s.number, e.number) << "creation " << i;
    EXPECT_EQ(s.window, win::kMain) << e.number;
    EXPECT_EQ(s.kind, e.kind) << e.number;
    EXPECT_EQ(std::tie(s.x, s.y, s.w, s.h), std::tie(e.x, e.y, e.w, e.h)) << e.number;
    EXPECT_EQ(s.text, e.text) << e.number;
    // Only the banner (11) and the two hint labels (21, 22) may carry a text colour; every other
    // widget must have none.
    const bool hint = e.number == 21 || e.number == 22;
    EXPECT_EQ(s.text_color.has_value(), hint || e.number == 11) << e.number;
  }
  EXPECT_EQ(made[0].spec.font, 3);  // the banner font, made last
  EXPECT_EQ(made[0].spec.text_color, (platform::Rgb{100, 100, 255}));
  EXPECT_EQ(made[1].spec.font, 1);
  EXPECT_EQ(made[1].spec.text_color, (platform::Rgb{100, 100, 100}));
  // Entry 3 is the "Comport" label, which shows that plain labels use the platform's default font.
  EXPECT_EQ(made[3].spec.font, platform::kDefaultFont);

  // The clock label is not part of the build: the first pass of the loop makes it.
  const auto& clock = made[std::size(form)].spec;
  EXPECT_EQ(clock.number, 17);
  // The virtual clock starts at 15:20:00, so the first pass shows exactly that second.
  EXPECT_EQ(clock.text, "2025-11-27 15:20:00");
  EXPECT_EQ(std::tie(clock.x, clock.y, clock.w, clock.h), std::make_tuple(950, 30, 300, 40));
  EXPECT_EQ(clock.font, 3);
  // Escape ends the run through a full shutdown, not by simply leaving the loop.
  EXPECT_TRUE(sim.shut_down());
}

TEST_F(Story, ClockLabelIsRecreatedOnlyWhenTheSecondChanges) {
  escape_at(5100);
  run();
  // Each recreation adds one entry. A label rebuilt on every pass would repeat a second many times
  // in this list.
  const auto texts = texts_of(wid::kClock);
  // About twenty passes of the loop in five seconds, six distinct seconds.
  EXPECT_EQ(texts, (std::vector<std::string>{"2025-11-27 15:20:00", "2025-11-27 15:20:01",
                                             "2025-11-27 15:20:02", "2025-11-27 15:20:03",
                                             "2025-11-27 15:20:04", "2025-11-27 15:20:05"}));
}

TEST_F(Story, OnlyTheEightButtonsAreDispatchedAndTheCloseBoxIsIgnored) {
  // These numbers are labels, fields, 67 and numbers no widget has; none of them is one of the
  // eight buttons.
  for (int n : {9, 11, 21, 24, 30, 44, 52, 54, 67, 999}) sim.click(100, n);
  sim.close_box(200, win::kMain);
  escape_at(1000);
  run();
  // A single open shows that neither the clicks nor the close box rebuilt or closed the main
  // window.
  EXPECT_EQ(sim.window_opens(win::kMain), 1);  // no rebuild, no close
  EXPECT_TRUE(sim.beeps().empty());
  EXPECT_TRUE(sim.boxes().empty());
  EXPECT_TRUE(texts_of(wid::kStatus) == std::vector<std::string>{""});
  // The loop kept running after the close box until Escape at 1300.
  EXPECT_GE(sim.now(), 1300);
}

TEST_F(Story, QuitButtonEndsWithoutSaving) {
  // The edit at 100 is still in the field when Quit is pressed at 200, so an unchanged file proves
  // Quit does not save.
  sim.set_field(100, wid::kToneField, "700");
  sim.click(200, wid::kQuitButton);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(sim.file("taktell.cnf"), kDefaults);
  EXPECT_FALSE(sim.window_open(win::kMain));
  // The run ends right after the click at 200, well before any second examination.
  EXPECT_LT(sim.now(), 300);
}

TEST_F(Story, EscapeReleasedEndsTheProgramAndBeatsAPendingPress) {
  sim.escape_down(0, 300);
  // The click and the release share time 300. No beep shows that the release was acted on first
  // and the save never ran.
  sim.click(300, wid::kSaveButton);  // arrives with the release
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(sim.beeps().empty());
  EXPECT_EQ(sim.now(), 300);
}

TEST_F(Story, EscapeIsSeenOnlyInTheForegroundAndOnlyWhenHeldAcrossAnExamination) {
  sim.other_program_in_front(400, 1100);
  sim.escape_down(500, 800);    // while another program is in front: unseen
  // Examinations fall every 250 ms. A press from 1260 to 1490 is down at neither 1250 nor 1500, so
  // it goes unseen.
  sim.escape_down(1260, 1490);  // between two ticks (1250, 1500): unseen
  sim.escape_down(2000, 2300);  // seen
  run();
  // The press from 2000 to 2300 is held at the 2000 and 2250 examinations. The program then ends
  // at 2500, the first examination after the release.
  EXPECT_EQ(sim.now(), 2500);  // the first examination after 2300
}

TEST_F(Story, AThousandRebuildsLeaveDepthAndHeapWhereTheyWere) {
  sim.set_record_limit(0);
  std::vector<std::int64_t> heap;
  std::vector<std::uintptr_t> frames;
  heap.reserve(1001);  // the measurement itself must not allocate
  frames.reserve(1001);
  int last_build = 0;
  sim.on_wait([&] {
    const int builds = sim.window_opens(win::kMain);
    // Take one sample per new main-window build, and only once the information window is gone, so
    // both figures come from the same point after every rebuild.
    if (builds == last_build || sim.window_open(win::kInfo)) return;
    last_build = builds;
    heap.push_back(live_heap_bytes());
    frames.push_back(sim.last_wait_frame());
  });
  // Open and close the information window a thousand times: each close rebuilds.
  for (int i = 0; i < 1000; ++i) {
    sim.click(1000 + 20 * i, wid::kInfoButton);
    // Widget 67 closes the information window 10 ms after it opened. The last pair falls at 20980
    // and 20990, well before the Escape at 30000.
    sim.click(1010 + 20 * i, 67);
  }
  escape_at(30000);
  run();
  // The first build plus one rebuild per close: 1 + 1000.
  ASSERT_EQ(sim.window_opens(win::kMain), 1001);
  ASSERT_EQ(heap.size(), 1001u);
  // The wait is reached at the same stack address after the first and the thousandth rebuild, so a
  // rebuild returns to the loop instead of nesting inside it.
  EXPECT_EQ(frames[1], frames[1000]);
  EXPECT_EQ(frames[0], frames[1000]);
  // Whether the clock label of the new window exists yet at that moment
  // moves the figure by a few bytes; a leak of even one byte a rebuild would
  // show as a thousand.
  const auto [lo, hi] = std::minmax_element(heap.begin() + 10, heap.end());
  // These figures go into the test report whether the test passes or fails.
  RecordProperty("heap_bytes_after_rebuild_1", std::to_string(heap[1]));
  RecordProperty("heap_bytes_after_rebuild_1000", std::to_string(heap[1000]));
  RecordProperty("heap_bytes_spread_from_rebuild_10", std::to_string(*hi - *lo));
  EXPECT_LE(*hi - *lo, 64) << "heap between " << *lo << " and " << *hi << " bytes";
  // The last sample may not rise above the highest of samples 10 to 99, so a slow upward drift
  // fails even when the spread stays small.
  EXPECT_LE(heap[1000], *std::max_element(heap.begin() + 10, heap.begin() + 100));
}

}  // namespace
}  // namespace morsello::test
