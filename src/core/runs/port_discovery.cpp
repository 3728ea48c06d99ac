// SPDX-License-Identifier: GPL-3.0-or-later
// "Hämta anslutna portar": which serial ports can be opened.
#include <vector>

#include "core/activity.h"
#include "core/morse/keying.h"
#include "core/runs/runs.h"
#include "core/text.h"

namespace morsello::runs {

namespace {

constexpr int kLastComPort = 20;
constexpr std::size_t kUnusableShown = 5;

// Opens the port into the keying slot and, when it opened, tells the operator
// and closes it again, which leaves the slot empty. The port our own keying
// connection holds cannot open a second time but is there all the same. A
// device path comes with what the system knows of the device, so that an
// Arduino is recognisable. A port that is there but cannot be used is noted
// with why, for when nothing opens.
bool probe(App& app, const std::string& name, bool described, std::vector<std::string>& unusable) {
  if (!(app.keying_slot && app.keying_slot_port == name)) {
    auto connection = app.platform.serial.open(name, morse::keying_line_settings());
    if (!connection) {
      const platform::PortFailure failure = app.platform.serial.last_failure();
      using platform::PortFault;
      if (failure.fault == PortFault::Denied || failure.fault == PortFault::Busy ||
          failure.fault == PortFault::Refused)
        unusable.push_back(morse::port_trouble(name, failure));
      return false;
    }
    app.keying_slot = std::make_unique<platform::KeyingConnection>(std::move(connection));
    app.keying_slot_port = name;
  }
  const std::string about = described ? app.platform.serial.port_description(name) : "";
  show_box(app, "Hittade port ", about.empty() ? name : name + " (" + about + ")");
  app.keying_slot.reset();
  return true;
}

}  // namespace

void port_discovery(App& app) {
  bool found = false;
  std::vector<std::string> unusable_com, unusable;
  for (int n = 1; n <= kLastComPort; ++n)
    found |= probe(app, "COM" + decimal(n), false, unusable_com);
  for (const std::string& name : app.platform.serial.extra_port_names())
    found |= probe(app, name, true, unusable);
  // With no port at all there is nothing to show. Ports that are there but
  // would not open deserve a word, or the button looks broken: the adapters
  // a keying device comes on first, a PC's built-in ports after them.
  if (found) return;
  unusable.insert(unusable.end(), unusable_com.begin(), unusable_com.end());
  if (unusable.empty()) return;
  std::string text = "Ingen port hittades";
  for (std::size_t i = 0; i < unusable.size() && i < kUnusableShown; ++i)
    text += "\n" + unusable[i];
  if (unusable.size() > kUnusableShown)
    text += "\noch " + decimal(static_cast<std::int64_t>(unusable.size() - kUnusableShown)) +
            " portar till som inte kunde öppnas";
  show_box(app, "Information", text);
}

}  // namespace morsello::runs
