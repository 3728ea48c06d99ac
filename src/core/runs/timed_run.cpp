// SPDX-License-Identifier: GPL-3.0-or-later
// The unattended beacon: wait for the saved start minute, then send until the
// saved stop minute. Minute stamps are compared as texts.
#include <vector>

#include "core/activity.h"
#include "core/layout.h"
#include "core/morse/elements.h"
#include "core/morse/keying.h"
#include "core/runs/runs.h"
#include "core/runs/transmission_log.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::runs {

namespace {

struct Watched {
  int field;
  int setting;
  const char* name;  // as the form's caption calls it
};
constexpr Watched kWatched[] = {{wid::kPortField, settings::kPort, "Comport"},
                                {wid::kStartField, settings::kStart, "Start"},
                                {wid::kStopField, settings::kStop, "Stopp"}};

// The run keys at the saved times on the saved port. When the form shows
// others, the operator would expect those: the run refuses instead of
// keying at a moment or on a port nobody chose.
bool refused_for_unsaved_fields(App& app) {
  std::vector<const char*> unsaved;
  for (const Watched& w : kWatched)
    if (app.platform.gui.field_text(w.field) != app.model[w.setting]) unsaved.push_back(w.name);
  if (unsaved.empty()) return false;
  std::string names;
  for (std::size_t i = 0; i < unsaved.size(); ++i)
    names += (i == 0 ? "" : i + 1 == unsaved.size() ? " och " : ", ") + std::string(unsaved[i]);
  const bool one = unsaved.size() == 1;
  show_box(app, "Information",
           (one ? "Fältet " : "Fälten ") + names +
               (one ? " är ändrat men inte sparat." : " är ändrade men inte sparade.") +
               "\nTryck på Spara först. Tid start/stopp använder de sparade värdena.");
  return true;
}

}  // namespace

Flow timed_run(App& app) {
  if (refused_for_unsaved_fields(app)) return Flow::Go;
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
    if (send_logged(app, "Tid start/stopp") == Flow::Rebuild) return Flow::Rebuild;
    ++app.counter;
    show_sent_count(app);
    if (!text_greater(stop, began)) break;
  }
  show_run_end(app);
  return Flow::Go;
}

}  // namespace morsello::runs
