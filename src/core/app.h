// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide values of the program. They are created at start-up, live
// until the end and survive every rebuild of the main window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/escape_watch.h"
#include "platform/platform.h"

namespace morsello {

// What an activity tells its caller: carry on, or the main window must be
// built again. A rebuild travels up the call chain as this value to the one
// driver loop; nothing nests.
enum class [[nodiscard]] Flow{Go, Rebuild};

inline constexpr int kSettingsCount = 10;
using SettingsModel = std::array<std::string, kSettingsCount>;  // TK001..TK010

struct Fonts {
  platform::FontId banner = platform::kDefaultFont;
  platform::FontId title = platform::kDefaultFont;
  platform::FontId hint = platform::kDefaultFont;
};

struct RunParams {
  std::int64_t tone_hz = 0;
  std::int64_t element_ms = 0;  // U, the dot length
  std::int64_t carrier_ms = 0;
  std::int64_t carrier_pause_ms = 0;
  std::int64_t repeat_pause_ms = 0;
  std::int64_t count = 0;
};

struct Timing {
  std::int64_t dot = 0, dash = 0, element_gap = 0, char_gap = 0, word_gap = 0;
};

// How the current run's keying went, for the words of its end label.
struct RunReport {
  std::int64_t keyed = 0;      // keying bytes that went out
  std::int64_t missed = 0;     // keying bytes that could not
  std::string missed_why;      // why the latest one could not
  std::int64_t sounded = 0;    // keyed tones that played
  std::string silent_why;      // why the latest one did not
  bool tone_given_up = false;  // the sound output did not start: keyed without tone
};

// The transmission log's view of the transmission under way and of the run.
struct LogState {
  const char* kind = "";  // the run's button text
  platform::LocalTime start_local;
  std::int64_t start_utc_ms = 0;
  std::int64_t number = 0;
  std::string text;
  RunReport at_start;  // the run's report when the transmission began
  platform::FileFault fault = platform::FileFault::None;  // the run's first failure
};

struct App {
  explicit App(platform::Platform& p) : platform(p) {}

  platform::Platform& platform;
  int main_width = 0;
  int main_height = 0;
  SettingsModel model;
  // A load has filled the model from the file at least once: until then the
  // form shows nothing the file holds, and a save would only put empty fields
  // over a file that could not be read.
  bool model_loaded = false;
  std::string sent_count_text;
  std::string last_shown_time;
  Fonts fonts;

  EscapeWatch escape;  // Escape released, from the keyboard's snapshots

  RunParams params;
  std::int64_t counter = 0;  // the transmission counter
  Timing timing;
  // The one serial connection shared by the keying line and port discovery.
  std::unique_ptr<platform::KeyingConnection> keying_slot;
  std::string keying_slot_port;  // the port name it was opened under
  bool port_notice = false;      // why the port did not open stands on the form
  RunReport report;
  LogState log;
  // Started with --timed-run: "Tid start/stopp" is pressed after the first build.
  bool timed_run_at_start = false;
};

}  // namespace morsello
