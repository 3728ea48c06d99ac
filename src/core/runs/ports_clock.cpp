// The two commands that prepare a run: which serial ports can be opened, and
// the current minute into the start and stop fields.
#include "core/activity.h"
#include "core/layout.h"
#include "core/morse/keying.h"
#include "core/runs/runs.h"
#include "core/text.h"

namespace morsello::runs {

namespace {

constexpr int kLastComPort = 20;

// Opens the port into the keying slot and, when it opened, tells the operator
// and closes it again, which leaves the slot empty. A device path comes with
// what the system knows of the device, so that an Arduino is recognisable.
void probe(App& app, const std::string& name, bool described) {
  auto connection = app.platform.serial.open(name, morse::keying_line_settings());
  if (!connection) return;
  app.keying_slot = std::move(connection);
  const std::string about = described ? app.platform.serial.port_description(name) : "";
  app.platform.gui.message_box("Hittade port ", about.empty() ? name : name + " (" + about + ")");
  app.keying_slot.reset();
}

}  // namespace

void port_discovery(App& app) {
  for (int n = 1; n <= kLastComPort; ++n) probe(app, "COM" + decimal(n), false);
  for (const std::string& name : app.platform.serial.extra_port_names()) probe(app, name, true);
}

void clock_fill(App& app) {
  const std::string stamp = minute_stamp(app);
  place_field(app, layout::kStartField, stamp);
  place_field(app, layout::kStopField, stamp);
}

}  // namespace morsello::runs
