// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/morse/keying.h"

#include "core/layout.h"
#include "core/morse/elements.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::morse {

std::string shown_port_name(const std::string& port) {
  if (utf16_length(port) <= kShownPortNameUnits) return port;
  std::string out;
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < port.size();) {
    const Char c = char_at(port, pos);
    if (units + c.utf16_units > kShownPortNameUnits - 1) break;
    out += c.bytes;
    units += c.utf16_units;
    pos += c.bytes.size();
  }
  return out + "…";
}

std::string port_trouble(const std::string& name, const platform::PortFailure& failure) {
  const std::string port = shown_port_name(name);
  switch (failure.fault) {
    case platform::PortFault::Missing: return port + " saknas";
    case platform::PortFault::Denied:
      return port + " saknar behörighet" +
             (failure.group.empty() ? "" : " (gruppen " + failure.group + ")");
    case platform::PortFault::Busy: return port + " används av ett annat program";
    case platform::PortFault::Refused: return port + " godtar inte linjeinställningarna";
    case platform::PortFault::NotASerialPort: return port + " är ingen serieport";
    case platform::PortFault::None:
    case platform::PortFault::Other: break;
  }
  return port + " kunde inte öppnas";
}

platform::SerialSettings keying_line_settings() {
  platform::SerialSettings s;
  s.baud = 9600;  // 8N1, no handshake: what the keying device listens for
  s.data_bits = 8;
  s.stop_bits = 1;
  s.rts_cts_flow = false;
  s.rts_on = false;
  s.input_queue = 1024;
  s.output_queue = 1024;
  s.write_timeout_constant_ms = 10;
  s.write_timeout_per_byte_ms = 100;
  return s;
}

bool keying_enabled(const App& app) { return text_greater(app.model[settings::kPort], " "); }

void key(App& app, bool down) {
  if (!keying_enabled(app)) return;
  // Only a key-down opens the port: a port that appeared while a key-down
  // found none would get a lone "0" that ends no "1".
  if (down) request_keying_connection(app);
  if (app.keying_slot && app.keying_slot->key(down)) {
    ++app.report.keyed;
    return;
  }
  const std::string& port = app.model[settings::kPort];
  ++app.report.missed;
  app.report.missed_why = app.keying_slot ? "förbindelsen med " + shown_port_name(port) + " bröts"
                                          : port_trouble(port, app.platform.serial.last_failure());
}

bool request_keying_connection(App& app) {
  const std::string& port = app.model[settings::kPort];
  // A connection to a port that is no longer the saved one must never key:
  // it goes before the saved port is opened (perhaps the same device under
  // another name).
  if (app.keying_slot && app.keying_slot_port != port) app.keying_slot.reset();
  auto connection = app.platform.serial.open(port, keying_line_settings());
  // An open of the port the slot already holds fails, so the line stays on
  // one connection from the first element on.
  if (!connection) return false;
  app.keying_slot = std::make_unique<platform::KeyingConnection>(std::move(connection));
  app.keying_slot_port = port;
  if (app.port_notice) {  // the device came after all
    app.platform.gui.destroy_widget(wid::kDeviceNotice);
    app.port_notice = false;
  }
  return true;
}

Flow prepare_keying_line(App& app) {
  if (!keying_enabled(app)) return Flow::Go;
  const std::string& port = app.model[settings::kPort];
  const bool held = app.keying_slot && app.keying_slot_port == port;
  if (!request_keying_connection(app)) {
    // Told at the press, not only in the end label; the run goes on, as the
    // device may still come. The end of the run removes it.
    if (!held) {
      place_label(app, layout::kPortTrouble,
                  port_trouble(port, app.platform.serial.last_failure()));
      app.port_notice = true;
    }
    return Flow::Go;
  }
  place_label(app, layout::kDeviceSettle, "Väntar på nyckelenheten");
  const Flow flow = message_wait(app, kDeviceSettleMs);
  // Removed, not blanked: a blank label would leave its box on the white form.
  app.platform.gui.destroy_widget(wid::kDeviceNotice);
  return flow;
}

}  // namespace morsello::morse
