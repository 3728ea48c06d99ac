// SPDX-License-Identifier: GPL-3.0-or-later
// The ten settings, their defaults and the settings file "taktell.cnf".
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/app.h"

namespace morsello::settings {

// Indexes into the settings model; key TK001 is index 0.
inline constexpr int kTone = 0;          // TK001
inline constexpr int kDot = 1;           // TK002
inline constexpr int kText = 2;          // TK003
inline constexpr int kCarrier = 3;       // TK004
inline constexpr int kRepeatPause = 4;   // TK005
inline constexpr int kCount = 5;         // TK006
inline constexpr int kCarrierPause = 6;  // TK007
inline constexpr int kPort = 7;          // TK008
inline constexpr int kStart = 8;         // TK009
inline constexpr int kStop = 9;          // TK010

inline constexpr const char* kFileName = "taktell.cnf";

// "TK001" .. "TK010".
// Why a file could not be read or written, in the words of the program's
// boxes and labels ("saknar behörighet", ...).
const char* fault_words(platform::FileFault fault);

std::string key_of(int index);

// The file's lines as a save writes them: scratch for one save or the
// first start, never kept.
struct SettingsRow {
  std::string key, value;
};
using SettingsTable = std::array<SettingsRow, kSettingsCount>;

// The ten lines of the table as the file holds them (CR LF after each).
std::string write_step(const SettingsTable& table);

// The value the file's text gives for `key`: the last matching line wins;
// empty when no line carries the key.
std::string value_in(std::string_view file, std::string_view key);

// Fills the settings model from the file, writing the defaults first when the
// file does not exist; a file that cannot be read gets one box and leaves the
// model as it was: empty before the first good load, the last values loaded
// well after it. Runs at every build of the main window.
void load(App& app);

// The action of "Spara": the form into the model and the file, confirmation,
// then a rebuild. Refused while the form shows nothing of a file that exists.
Flow save(App& app);

}  // namespace morsello::settings
