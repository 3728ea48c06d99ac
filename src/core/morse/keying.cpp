#include "core/morse/keying.h"

#include "core/activity.h"
#include "core/morse/tone_image.h"
#include "core/numbers.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::morse {

namespace {

void write_keying_byte(App& app, char byte) {
  if (!app.keying_slot) return;
  const auto b = static_cast<std::uint8_t>(byte);
  (void)app.keying_slot->write(std::span<const std::uint8_t>(&b, 1));  // failures are ignored
}

void key(App& app, char byte) {
  if (!keying_enabled(app)) return;
  request_keying_connection(app);
  write_keying_byte(app, byte);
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

platform::SerialSettings keying_line_settings() { return platform::SerialSettings{}; }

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

void request_keying_connection(App& app) {
  auto connection = app.platform.serial.open(app.model[settings::kPort], keying_line_settings());
  // An open of the port the slot already holds fails, so the line stays on
  // one connection from the first element on.
  if (connection) app.keying_slot = std::move(connection);
}

ToneOutcome keyed_tone(App& app, std::int64_t key_down_ms) {
  auto& audio = app.platform.audio;
  if (!audio.start()) return ToneOutcome::NotStarted;
  const auto image = build_tone_image(kSampleRate, app.params.tone_hz);
  if (!image) return ToneOutcome::NotStarted;
  auto sound = audio.make_sound(pcm_of(*image), static_cast<int>(kSampleRate), 1, 24);
  if (!sound) return ToneOutcome::NoSound;
  sound->play_looped();
  key(app, '1');
  const Flow flow = message_wait(app, key_down_ms);
  sound->stop();
  sound.reset();
  key(app, '0');
  return flow == Flow::Rebuild ? ToneOutcome::Escaped : ToneOutcome::Done;
}

Flow dot_element(App& app) {
  if (escape_released(app)) return Flow::Rebuild;
  return element(app, app.timing.dot);
}

Flow dash_element(App& app) { return element(app, app.timing.dash); }

}  // namespace morsello::morse
