// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/settings/settings.h"

#include <array>

#include "core/activity.h"
#include "core/layout.h"
#include "core/text.h"

namespace morsello::settings {

namespace {

// clang-format off
constexpr std::array<const char*, kSettingsCount> kDefaults{
    "800", "50", "TEST DE N0CALL =", "4000", "2000", "73", "1000", "COM1", "2025-11-27 15:21",
    "2025-11-30 09:30"};
// clang-format on

constexpr std::size_t kKeyFieldWidth = 9;  // in UTF-16 code units

// The form field that feeds each key, in the order the save copies them.
struct FieldToKey {
  int field;
  int key;
};
constexpr std::array<FieldToKey, kSettingsCount> kSaveOrder{{
    {wid::kToneField, kTone},
    {wid::kDotField, kDot},
    {wid::kTextField, kText},
    {wid::kCarrierField, kCarrier},
    {wid::kCarrierPauseField, kCarrierPause},
    {wid::kRepeatPauseField, kRepeatPause},
    {wid::kCountField, kCount},
    {wid::kPortField, kPort},
    {wid::kStartField, kStart},
    {wid::kStopField, kStop},
}};

// The rows a save or the first start writes: each key with its value.
template <class Values>
SettingsTable table_of(const Values& values) {
  SettingsTable table;
  for (int i = 0; i < kSettingsCount; ++i) table[i] = {key_of(i), values[i]};
  return table;
}

// One line of the file: its first nine characters, trailing spaces removed,
// are the key field; the rest is the value, untouched.
void scan_line(std::string_view line, std::string_view key, std::string& result) {
  std::size_t units = 0, pos = 0;
  while (pos < line.size() && units < kKeyFieldWidth) {
    const Char c = char_at(line, pos);
    units += c.utf16_units;
    pos += c.bytes.size();
  }
  std::string_view field = line.substr(0, pos);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field == key) result = std::string(line.substr(pos));
}

// The second line of a box about the settings file: its name and why.
std::string file_reason(platform::FileFault fault) {
  return std::string(kFileName) + ": " + fault_words(fault);
}

}  // namespace

const char* fault_words(platform::FileFault fault) {
  switch (fault) {
    case platform::FileFault::Missing: return "finns inte";
    case platform::FileFault::Denied: return "saknar behörighet";
    case platform::FileFault::InUse: return "används av ett annat program";
    case platform::FileFault::NotAFile: return "är ingen vanlig fil";
    case platform::FileFault::NoSpace: return "disken är full";
    case platform::FileFault::LinkLoop: return "länkarna går runt i en slinga";
    case platform::FileFault::None:
    case platform::FileFault::Other: break;
  }
  return "okänt fel";
}

std::string key_of(int index) {
  const int n = index + 1;
  return "TK0" + std::string(1, static_cast<char>('0' + n / 10)) +
         std::string(1, static_cast<char>('0' + n % 10));
}

std::string write_step(const SettingsTable& table) {
  std::string out;
  for (const auto& row : table) {
    out += row.key;
    const std::size_t len = utf16_length(row.key);
    if (len < kKeyFieldWidth) out.append(kKeyFieldWidth - len, ' ');
    out += row.value;
    out += "\r\n";
  }
  return out;
}

std::string value_in(std::string_view file, std::string_view key) {
  std::string result;
  std::size_t start = 0;
  while (start < file.size()) {
    const std::size_t end = file.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      scan_line(file.substr(start), key, result);
      break;
    }
    scan_line(file.substr(start, end - start), key, result);
    start = end + 1;
    if (file[end] == '\r' && start < file.size() && file[start] == '\n') ++start;
  }
  return result;
}

void load(App& app) {
  auto& files = app.platform.files;
  auto file = files.read(kFileName);
  if (file.fault == platform::FileFault::Missing) {
    // First start: the defaults become the file, then are read back as for
    // any other load. A file that exists but cannot be read is never added
    // to: it would grow by the defaults at every build.
    const auto made = files.create(kFileName, write_step(table_of(kDefaults)));
    file = made == platform::FileFault::None ? files.read(kFileName) : platform::FileRead{{}, made};
  }
  if (!file) {
    // One box for the whole load. The form keeps the values last loaded well
    // (empty before the first), never empties that nobody typed.
    show_box(app, "Information", "Couldn't open the file\n" + file_reason(file.fault));
    return;
  }
  for (int i = 0; i < kSettingsCount; ++i) app.model[i] = value_in(file.bytes, key_of(i));
  app.model_loaded = true;
}

Flow save(App& app) {
  auto& gui = app.platform.gui;
  if (!app.model_loaded &&
      app.platform.files.read(kFileName).fault != platform::FileFault::Missing) {
    // The form was never filled from the file: what it shows would replace
    // values the operator has not seen. The rebuild tries the load again.
    show_box(
        app, "Information",
        "Inställningarna kunde inte sparas\n" + std::string(kFileName) + ": har inte kunnat läsas");
    return Flow::Rebuild;
  }
  // The confirmation beeps may sound through the side tone's output, which
  // closes while idle: it starts while the file is written.
  app.platform.audio.request_start();
  for (const auto& [field, key] : kSaveOrder) app.model[key] = gui.field_text(field);
  const auto fault = app.platform.files.replace(kFileName, write_step(table_of(app.model)));
  if (fault == platform::FileFault::None) {
    place_label(app, layout::kSavedNotice, "Data är sparad");
    app.platform.beeper.beep(800, 300);
    app.platform.beeper.beep(600, 300);
    place_label(app, layout::kSavedNoticeBlank, " ");
  } else {
    // Never confirm a save that did not happen; the old file is still whole.
    show_box(app, "Information", "Inställningarna kunde inte sparas\n" + file_reason(fault));
  }
  return Flow::Rebuild;
}

}  // namespace morsello::settings
