// "Hämta anslutna portar": which serial ports can be opened.
#include <vector>

#include "core/activity.h"
#include "core/morse/keying.h"
#include "core/runs/runs.h"
#include "core/text.h"

namespace morsello::runs {

namespace {

constexpr int kLastComPort = 20;
constexpr std::size_t kDeniedShown = 5;

// Opens the port into the keying slot and, when it opened, tells the operator
// and closes it again, which leaves the slot empty. A device path comes with
// what the system knows of the device, so that an Arduino is recognisable. A
// port the user may not open is noted, for when nothing opens.
bool probe(App& app, const std::string& name, bool described, std::vector<std::string>& denied) {
  auto connection = app.platform.serial.open(name, morse::keying_line_settings());
  if (!connection) {
    const platform::PortFailure failure = app.platform.serial.last_failure();
    if (failure.fault == platform::PortFault::Denied)
      denied.push_back(morse::port_trouble(name, failure));
    return false;
  }
  app.keying_slot = std::make_unique<platform::KeyingConnection>(std::move(connection));
  const std::string about = described ? app.platform.serial.port_description(name) : "";
  show_box(app, "Hittade port ", about.empty() ? name : name + " (" + about + ")");
  app.keying_slot.reset();
  return true;
}

}  // namespace

void port_discovery(App& app) {
  bool found = false;
  std::vector<std::string> denied_com, denied;
  for (int n = 1; n <= kLastComPort; ++n)
    found |= probe(app, "COM" + decimal(n), false, denied_com);
  for (const std::string& name : app.platform.serial.extra_port_names())
    found |= probe(app, name, true, denied);
  if (found) return;
  // A silent button looks broken. The adapters a keying device comes on are
  // named first; a PC's built-in ports, usually all refused alike, after them.
  denied.insert(denied.end(), denied_com.begin(), denied_com.end());
  std::string text = "Ingen port hittades";
  for (std::size_t i = 0; i < denied.size() && i < kDeniedShown; ++i) text += "\n" + denied[i];
  if (denied.size() > kDeniedShown)
    text += "\noch " + decimal(static_cast<std::int64_t>(denied.size() - kDeniedShown)) +
            " portar till utan behörighet";
  show_box(app, "Information", text);
}

}  // namespace morsello::runs
