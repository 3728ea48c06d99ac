// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/runs/runs.h"

#include "core/activity.h"
#include "core/layout.h"
#include "core/morse/keying.h"
#include "core/numbers.h"
#include "core/runs/transmission_log.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::runs {

namespace {

std::int64_t field_number(App& app, int field) {
  return form_number(app.platform.gui.field_text(field));
}

}  // namespace

void parameter_read(App& app) {
  app.report = {};  // every run reports on its own keying and log
  app.log.fault = platform::FileFault::None;
  // The sound output starts on its own thread meanwhile (during the keying
  // device's settle, say); the first tone waits for it only a bounded time.
  app.platform.audio.request_start();
  auto& p = app.params;
  p.tone_hz = field_number(app, wid::kToneField);
  p.element_ms = field_number(app, wid::kDotField);
  app.model[settings::kText] = app.platform.gui.field_text(wid::kTextField);
  p.carrier_ms = field_number(app, wid::kCarrierField);
  p.carrier_pause_ms = field_number(app, wid::kCarrierPauseField);
  p.repeat_pause_ms = field_number(app, wid::kRepeatPauseField);
  p.count = field_number(app, wid::kCountField);
}

void show_run_end(App& app) {
  const RunReport& r = app.report;
  std::string text = "Klart";
  if (r.sounded == 0 && r.keyed == 0 && r.missed == 0 && !r.silent_why.empty()) {
    text = "Klart, ej sänt: " + r.silent_why;
  } else if (r.missed > 0) {
    text = (r.keyed == 0 ? "Klart, ej nycklad: " : "Klart, delvis nycklad: ") + r.missed_why;
  } else if (r.sounded == 0 && !r.silent_why.empty()) {
    text = "Klart, utan ton: " + r.silent_why;
  }
  // The reason the port did not open at the press has had its say.
  if (app.port_notice) {
    app.platform.gui.destroy_widget(wid::kDeviceNotice);
    app.port_notice = false;
  }
  const std::string log = log_trouble(app);
  if (!log.empty()) {
    place_label(app, layout::kRunEndLogReport, text + (text == "Klart" ? ", " : "; ") + log);
  } else if (text == "Klart") {
    place_label(app, layout::kRunEnd, text);
  } else {
    place_label(app, layout::kRunEndReport, text);
  }
}

void show_sent_count(App& app) {
  app.sent_count_text = " " + decimal(app.counter);
  place_label(app, layout::kSentCount, app.sent_count_text);
}

Flow test_run(App& app) {
  place_label(app, layout::kTestNotice, "Testkörning pågår");
  parameter_read(app);
  if (morse::prepare_keying_line(app) == Flow::Rebuild) return Flow::Rebuild;
  app.counter = 1;
  if (send_logged(app, "Testa slingan") == Flow::Rebuild) return Flow::Rebuild;
  show_run_end(app);
  place_label(app, layout::kTestNotice, " ");
  return Flow::Go;
}

Flow counted_run(App& app) {
  place_label(app, layout::kCountedNotice, "Nu körs n antal TX");
  parameter_read(app);
  if (app.params.count >= 1 && morse::prepare_keying_line(app) == Flow::Rebuild)
    return Flow::Rebuild;
  for (app.counter = 1; app.counter <= app.params.count; ++app.counter) {
    pump_step(app);
    // A text without dots has no other place where Escape is looked at.
    if (escape_released(app)) return Flow::Rebuild;
    if (send_logged(app, "Kör n antal TX") == Flow::Rebuild) return Flow::Rebuild;
    show_sent_count(app);
  }
  show_run_end(app);
  place_label(app, layout::kCountedNotice, " ");
  return Flow::Go;
}

}  // namespace morsello::runs
