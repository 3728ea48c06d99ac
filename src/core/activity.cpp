#include "core/activity.h"

#include <cstdio>

#include "core/layout.h"

namespace morsello {

namespace {

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string date_text(const platform::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

}  // namespace

bool escape_released(App& app) {
  return app.escape.released(app.platform.keyboard.escape_down(win::kMain));
}

void show_box(App& app, const std::string& title, const std::string& text) {
  app.platform.gui.message_box(title, text);
  app.escape.box_shown();
  // Looked at at once: a box closed by mouse or Enter leaves Escape up, and
  // Escape then counts again straight away.
  (void)escape_released(app);
}

void clock_refresh(App& app) {
  const platform::LocalTime t = app.platform.clock.local_now();
  std::string time = two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
  if (time == app.last_shown_time) return;
  const Place& p = layout::kClock;
  app.platform.gui.create_widget({win::kMain, p.number, platform::WidgetKind::Label, p.x, p.y, p.w,
                                  p.h, date_text(t) + " " + time, app.fonts.banner, kHintGrey});
  app.last_shown_time = std::move(time);
}

void pump_step(App& app) {
  app.platform.gui.repaint_now();
  app.platform.gui.pump_one();
}

void event_pump(App& app) {
  pump_step(app);
  pump_step(app);
}

std::string minute_stamp(App& app) {
  const platform::LocalTime t = app.platform.clock.local_now();
  return date_text(t) + " " + two(t.hour) + ":" + two(t.minute);
}

}  // namespace morsello
