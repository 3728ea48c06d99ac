#include "core/morse/keying.h"

#include "core/activity.h"
#include "core/layout.h"
#include "core/morse/tone_image.h"
#include "core/numbers.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::morse {

namespace {

bool write_keying_byte(App& app, char byte) {
  if (!app.keying_slot) return false;
  const auto b = static_cast<std::uint8_t>(byte);
  return app.keying_slot->write(std::span<const std::uint8_t>(&b, 1));
}

// The keying goes on after a failure; the run's end label tells of it.
void key(App& app, char byte) {
  if (!keying_enabled(app)) return;
  request_keying_connection(app);
  if (write_keying_byte(app, byte)) {
    ++app.report.keyed;
    return;
  }
  const std::string& port = app.model[settings::kPort];
  ++app.report.missed;
  app.report.missed_why = app.keying_slot ? "förbindelsen med " + shown_port_name(port) + " bröts"
                                          : port_trouble(port, app.platform.serial.last_failure());
}

// Whether this run's side tone can sound. The first keyed tone of a run waits
// for the sound output a bounded time; if it has not started by then, the run
// goes on keyed and silent rather than hold the key for a sound server.
bool side_tone_ready(App& app) {
  if (app.report.tone_given_up) return false;
  if (app.platform.audio.started_within(platform::kSoundStartWaitMs)) return true;
  app.report.tone_given_up = true;
  app.report.silent_why = "ljudet kunde inte startas";
  return false;
}

// The key down for `key_down_ms`, the tone (if any) following the key.
ToneOutcome hold_key(App& app, std::int64_t key_down_ms, platform::Sound* sound) {
  key(app, '1');
  if (sound != nullptr) sound->play_looped();
  const Flow flow = message_wait(app, key_down_ms);
  key(app, '0');
  if (sound != nullptr) sound->stop();
  return flow == Flow::Rebuild ? ToneOutcome::Escaped : ToneOutcome::Done;
}

// A keyed tone, then the element gap unless nothing was started.
Flow element(App& app, std::int64_t key_down_ms) {
  switch (keyed_tone(app, key_down_ms)) {
    case ToneOutcome::NotStarted: return Flow::Go;
    case ToneOutcome::Escaped: return Flow::Rebuild;
    case ToneOutcome::NoSound:
    case ToneOutcome::Done: break;
  }
  return message_wait(app, app.timing.element_gap);
}

}  // namespace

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

Timing timing_for(std::int64_t u) {
  const std::int64_t three = saturating_mul(u, 3);
  return Timing{u, three, u, three, saturating_mul(u, 7)};
}

bool keying_enabled(const App& app) { return text_greater(app.model[settings::kPort], " "); }

void wait(App& app, std::int64_t ms) {
  if (ms > 0) app.platform.clock.sleep_ms(ms);
}

namespace {

Flow escapable_wait(App& app, std::int64_t ms) {
  if (ms <= kLongWaitMs) {
    wait(app, ms);
    return Flow::Go;
  }
  const bool whole = app.platform.clock.sleep_ms_or_stop(ms, kEscapePollMs,
                                                         [&app] { return escape_released(app); });
  return whole ? Flow::Go : Flow::Rebuild;
}

}  // namespace

Flow message_wait(App& app, std::int64_t ms) {
  if (ms <= platform::kSoundIdleCloseMs) return escapable_wait(app, ms);
  // Two waits on one grid of deadlines: the pause lasts as long as ever.
  if (escapable_wait(app, ms - kSoundWarmUpMs) == Flow::Rebuild) return Flow::Rebuild;
  app.platform.audio.request_start();
  return escapable_wait(app, kSoundWarmUpMs);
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
  app.keying_slot = std::move(connection);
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

ToneOutcome keyed_tone(App& app, std::int64_t key_down_ms) {
  auto& audio = app.platform.audio;
  if (!side_tone_ready(app)) {
    // Without a port there is nothing to send at all.
    if (!keying_enabled(app)) return ToneOutcome::NotStarted;
    return hold_key(app, key_down_ms, nullptr);
  }
  const auto image = build_tone_image(kSampleRate, app.params.tone_hz);
  if (!image) {
    app.report.silent_why = "ogiltig tonfrekvens";
    return ToneOutcome::NotStarted;
  }
  const auto pcm = pcm_of(*image);
  auto sound = audio.make_sound(pcm, static_cast<int>(kSampleRate), 1, 24);
  if (!sound) {
    // Above the sample rate a period holds no sample at all.
    app.report.silent_why = pcm.empty() ? "ogiltig tonfrekvens" : "tonen kunde inte spelas";
    return ToneOutcome::NoSound;
  }
  ++app.report.sounded;
  return hold_key(app, key_down_ms, sound.get());
}

Flow dot_element(App& app) {
  if (escape_released(app)) return Flow::Rebuild;
  return element(app, app.timing.dot);
}

Flow dash_element(App& app) { return element(app, app.timing.dash); }

}  // namespace morsello::morse
