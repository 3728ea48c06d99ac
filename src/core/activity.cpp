// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/activity.h"

#include <chrono>
#include <cstdio>

#include "core/layout.h"

namespace morsello {

namespace {

// Pads to at least two digits, so 7 becomes "07"; the 16-byte buffer holds any int's text.
std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Year padded to four digits, month and day to two, joined by hyphens.
std::string date_text(const platform::LocalTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return buf;
}

}  // namespace

// The keyboard's snapshot for the main window (empty when it is not in front) goes to the
// EscapeWatch, which keeps the state between calls.
bool escape_released(App& app) {
  return app.escape.released(app.platform.keyboard.escape_down(win::kMain));
}

void show_box(App& app, const std::string& title, const std::string& text) {
  app.platform.gui.message_box(title, text);
  // Marked before the keyboard is looked at, so that the snapshot below is judged under the rule
  // that Escape must first be seen up.
  app.escape.box_shown();
  // Looked at at once: a box closed by mouse or Enter leaves Escape up, and
  // Escape then counts again straight away.
  (void)escape_released(app);
}

void clock_refresh(App& app) {
  const platform::LocalTime t = app.platform.clock.local_now();
  std::string time = two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
  // Only the time text is compared: the date shown changes only when the second does, so a
  // same-second call creates nothing.
  if (time == app.last_shown_time) return;
  const Place& p = layout::kClock;
  app.platform.gui.create_widget({win::kMain, p.number, platform::WidgetKind::Label, p.x, p.y, p.w,
                                  p.h, date_text(t) + " " + time, app.fonts.banner, kHintGrey});
  // Stored after the label is made, so the next call compares against what now stands there.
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

std::string minute_stamp_after(App& app, std::int64_t seconds) {
  using namespace std::chrono;
  const platform::LocalTime t = app.platform.clock.local_now();
  // Seconds are added to the local fields as if no zone existed; floor to days then gives the
  // date. For example, 23:59:30 plus 45 s is 00:00:15 on the next day, stamped "00:00". A negative
  // count steps back across midnight the same way.
  const sys_days date{year{t.year} / month{static_cast<unsigned>(t.month)} /
                      day{static_cast<unsigned>(t.day)}};
  const sys_seconds at =
      date + hours{t.hour} + minutes{t.minute} + std::chrono::seconds{t.second + seconds};
  const sys_days later = floor<days>(at);
  const year_month_day ymd{later};
  const hh_mm_ss hms{at - later};
  platform::LocalTime u;
  u.year = static_cast<int>(ymd.year());
  u.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  u.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  return date_text(u) + " " + two(static_cast<int>(hms.hours().count())) + ":" +
         two(static_cast<int>(hms.minutes().count()));
}

}  // namespace morsello
