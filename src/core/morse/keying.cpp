#include "core/morse/keying.h"

#include "core/layout.h"
#include "core/morse/elements.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::morse {

std::string port_trouble(const std::string& port, const platform::PortFailure& failure) {
  switch (failure.fault) {
    case platform::PortFault::Missing: return port + " saknas";
    case platform::PortFault::Denied:
      return port + " saknar behörighet" +
             (failure.group.empty() ? "" : " (gruppen " + failure.group + ")");
    case platform::PortFault::Busy: return port + " används av ett annat program";
    case platform::PortFault::Refused: return port + " godtar inte linjeinställningarna";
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
  app.report.missed_why = app.keying_slot ? "förbindelsen med " + port + " bröts"
                                          : port_trouble(port, app.platform.serial.last_failure());
}

bool request_keying_connection(App& app) {
  auto connection = app.platform.serial.open(app.model[settings::kPort], keying_line_settings());
  // An open of the port the slot already holds fails, so the line stays on
  // one connection from the first element on.
  if (!connection) return false;
  app.keying_slot = std::make_unique<platform::KeyingConnection>(std::move(connection));
  return true;
}

Flow prepare_keying_line(App& app) {
  if (!keying_enabled(app) || !request_keying_connection(app)) return Flow::Go;
  place_label(app, layout::kDeviceSettle, "Väntar på nyckelenheten");
  const Flow flow = message_wait(app, kDeviceSettleMs);
  place_label(app, layout::kDeviceSettle, " ");
  return flow;
}

}  // namespace morsello::morse
