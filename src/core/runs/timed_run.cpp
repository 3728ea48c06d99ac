// The unattended beacon: wait for the saved start minute, then send until the
// saved stop minute. Minute stamps are compared as texts.
#include "core/activity.h"
#include "core/layout.h"
#include "core/morse/keying.h"
#include "core/morse/sender.h"
#include "core/runs/runs.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::runs {

Flow timed_run(App& app) {
  app.platform.beeper.beep(800, 500);
  parameter_read(app);
  // The device is ready long before the start minute, so the first message
  // starts on time.
  if (morse::prepare_keying_line(app) == Flow::Rebuild) return Flow::Rebuild;
  app.counter = 0;
  place_label(app, layout::kTimedWait, "Inväntar starttid");

  const std::string& start = app.model[settings::kStart];
  for (;;) {
    if (escape_released(app)) return Flow::Rebuild;
    clock_refresh(app);
    if (!text_greater(start, minute_stamp(app))) break;
    // The sound output closes while idle; it starts again shortly before the
    // start minute, so that the first tone is whole and on time.
    if (!text_greater(start, minute_stamp_after(app, morse::kSoundWarmUpMs / 1000))) {
      app.platform.audio.request_start();
    }
    // A wait may last days. Nothing the loop looks at can change before the
    // next second of the wall clock or a key, so it sleeps until one of them.
    app.platform.keyboard.wait_for_change();
  }
  place_label(app, layout::kTimedWait, std::string(17, ' '));

  const std::string& stop = app.model[settings::kStop];
  for (;;) {
    const std::string began = minute_stamp(app);
    pump_step(app);
    if (escape_released(app)) return Flow::Rebuild;  // also for texts without dots
    if (morse::send_message(app) == Flow::Rebuild) return Flow::Rebuild;
    ++app.counter;
    show_sent_count(app);
    if (!text_greater(stop, began)) break;
  }
  show_run_end(app);
  return Flow::Go;
}

}  // namespace morsello::runs
