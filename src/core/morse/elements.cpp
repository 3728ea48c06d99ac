// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/morse/elements.h"

#include "core/activity.h"
#include "core/morse/keying.h"
#include "core/morse/tone_image.h"

namespace morsello::morse {

namespace {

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
  key(app, true);
  if (sound != nullptr) sound->play_looped();
  const Flow flow = message_wait(app, key_down_ms);
  key(app, false);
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

Timing timing_for(std::int64_t u) {
  const std::int64_t three = platform::saturating_mul(u, 3);
  return Timing{u, three, u, three, platform::saturating_mul(u, 7)};
}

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
