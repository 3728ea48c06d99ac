#include "core/morse/keying.h"

#include "core/activity.h"
#include "core/layout.h"
#include "core/morse/tone_image.h"
#include "core/numbers.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::morse {

namespace {

// The keying goes on after a failure; the run's end label tells of it.
void key(App& app, bool down) {
  if (!keying_enabled(app)) return;
  request_keying_connection(app);
  if (app.keying_slot && app.keying_slot->key(down)) {
    ++app.report.keyed;
    return;
  }
  const std::string& port = app.model[settings::kPort];
  ++app.report.missed;
  app.report.missed_why = app.keying_slot ? "förbindelsen med " + port + " bröts"
                                          : port_trouble(port, app.platform.serial.last_failure());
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

Timing timing_for(std::int64_t u) {
  const std::int64_t three = saturating_mul(u, 3);
  return Timing{u, three, u, three, saturating_mul(u, 7)};
}

bool keying_enabled(const App& app) { return text_greater(app.model[settings::kPort], " "); }

void wait(App& app, std::int64_t ms) {
  if (ms > 0) app.platform.clock.sleep_ms(ms);
}

Flow message_wait(App& app, std::int64_t ms) {
  if (ms <= kLongWaitMs) {
    wait(app, ms);
    return Flow::Go;
  }
  const bool whole = app.platform.clock.sleep_ms_or_stop(ms, kEscapePollMs,
                                                         [&app] { return escape_released(app); });
  return whole ? Flow::Go : Flow::Rebuild;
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
  key(app, true);
  const Flow flow = message_wait(app, key_down_ms);
  sound->stop();
  sound.reset();
  key(app, false);
  return flow == Flow::Rebuild ? ToneOutcome::Escaped : ToneOutcome::Done;
}

Flow dot_element(App& app) {
  if (escape_released(app)) return Flow::Rebuild;
  return element(app, app.timing.dot);
}

Flow dash_element(App& app) { return element(app, app.timing.dash); }

}  // namespace morsello::morse
