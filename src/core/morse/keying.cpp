#include "core/morse/keying.h"

#include "core/activity.h"
#include "core/morse/tone_image.h"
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
  app.report.missed_why = app.keying_slot ? "förbindelsen med " + port + " bröts"
                                          : port_trouble(port, app.platform.serial.last_failure());
}

}  // namespace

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

Timing timing_for(std::int64_t u) { return Timing{u, 3 * u, u, 3 * u, 7 * u}; }

bool keying_enabled(const App& app) { return text_greater(app.model[settings::kPort], " "); }

void wait(App& app, std::int64_t ms) {
  if (ms > 0) app.platform.clock.sleep_ms(ms);
}

void request_keying_connection(App& app) {
  auto connection = app.platform.serial.open(app.model[settings::kPort], keying_line_settings());
  // An open of the port the slot already holds fails, so the line stays on
  // one connection from the first element on.
  if (connection) app.keying_slot = std::move(connection);
}

ToneOutcome keyed_tone(App& app, std::int64_t key_down_ms) {
  auto& audio = app.platform.audio;
  if (!audio.start()) {
    app.report.silent_why = "ljudet kunde inte startas";
    return ToneOutcome::NotStarted;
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
  sound->play_looped();
  key(app, '1');
  wait(app, key_down_ms);
  sound->stop();
  sound.reset();
  key(app, '0');
  return ToneOutcome::Done;
}

Flow dot_element(App& app) {
  if (escape_released(app)) return Flow::Rebuild;
  if (keyed_tone(app, app.timing.dot) != ToneOutcome::NotStarted) wait(app, app.timing.element_gap);
  return Flow::Go;
}

void dash_element(App& app) {
  if (keyed_tone(app, app.timing.dash) != ToneOutcome::NotStarted)
    wait(app, app.timing.element_gap);
}

}  // namespace morsello::morse
