// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/runs/transmission_log.h"

#include <cstdio>

#include "core/morse/keying.h"
#include "core/morse/sender.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::runs {

namespace {

// Windows' editors and Linux's tools read it alike, as the settings file.
constexpr const char* kLineEnd = "\r\n";

std::string time_text(int y, int mo, int d, int h, int mi, int s) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

// The text as one column: a tab or a line break in it would split the line.
std::string one_column(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

// Local start, UTC start, what happened, run, number, text; tab-separated.
std::string head(const App& app, const char* event) {
  const LogState& l = app.log;
  const platform::LocalTime& t = l.start_local;
  return time_text(t.year, t.month, t.day, t.hour, t.minute, t.second) + "\t" +
         utc_text(l.start_utc_ms) + "\t" + event + "\t" + l.kind + "\tnr " + decimal(l.number) +
         "\t" + one_column(l.text) + "\t";
}

std::string port_column(const App& app) {
  return morse::keying_enabled(app) ? "port " + app.model[settings::kPort] : "ingen port";
}

// How this transmission's keying went, in the end label's words.
std::string keying_column(const App& app) {
  const RunReport& now = app.report;
  const RunReport& then = app.log.at_start;
  const std::int64_t keyed = now.keyed - then.keyed, missed = now.missed - then.missed;
  if (now.sounded == then.sounded && !now.silent_why.empty()) return "ej sänt: " + now.silent_why;
  if (!morse::keying_enabled(app)) return "ej nycklad: ingen port";
  if (missed > 0) return (keyed == 0 ? "ej nycklad: " : "delvis nycklad: ") + now.missed_why;
  if (keyed == 0) return "ej nycklad: inget att sända";
  return "nycklad på " + app.model[settings::kPort];
}

// A failure is kept for the end label; the run goes on either way.
void note(App& app, platform::FileFault fault) {
  if (fault != platform::FileFault::None && app.log.fault == platform::FileFault::None)
    app.log.fault = fault;
}

void write_line(App& app, const std::string& line) {
  auto& files = app.platform.files;
  const platform::FileAppend done = files.append(kLogName, line);
  note(app, done.fault);
  if (done.fault == platform::FileFault::None && done.size >= kLogRotateBytes)
    note(app, files.rename(kLogName, kOldLogName));
}

std::string duration(std::int64_t ms) { return decimal(ms < 0 ? 0 : ms) + " ms"; }

}  // namespace

std::string utc_text(std::int64_t utc_ms) {
  // Civil date of a day count (proleptic Gregorian), as in the C++20 chrono
  // algorithms, without the time zone database that mingw lacks.
  std::int64_t secs = utc_ms >= 0 ? utc_ms / 1000 : (utc_ms - 999) / 1000;
  std::int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
  const std::int64_t rest = secs - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int y = static_cast<int>(yoe + era * 400 + (m <= 2));
  return time_text(y, m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                   static_cast<int>(rest % 60)) +
         " UTC";
}

Flow send_logged(App& app, const char* kind) {
  auto& files = app.platform.files;
  LogState& l = app.log;
  l.kind = kind;
  l.start_local = app.platform.clock.local_now();
  l.start_utc_ms = app.platform.clock.utc_ms();
  l.number = app.counter;
  l.text = app.model[settings::kText];
  l.at_start = app.report;
  write_line(app, head(app, "start") + port_column(app) + "\t-" + kLineEnd);
  // Should the session end the program in the middle, its end writes this.
  files.set_end_line(kLogName, head(app, "avbruten av signal") + port_column(app) + "\t",
                     std::string(" ms") + kLineEnd, l.start_utc_ms);

  const Flow flow = morse::send_message(app);

  files.set_end_line("", "", "", 0);
  const std::int64_t took = app.platform.clock.utc_ms() - l.start_utc_ms;
  const char* event = flow == Flow::Rebuild ? "avbruten med Escape" : "slut";
  write_line(app, head(app, event) + keying_column(app) + "\t" + duration(took) + kLineEnd);
  return flow;
}

std::string log_trouble(const App& app) {
  const platform::FileFault fault = app.log.fault;
  if (fault == platform::FileFault::None) return {};
  const char* why =
      fault == platform::FileFault::Missing ? "mappen finns inte" : settings::fault_words(fault);
  return std::string(kLogName) + " kunde inte skrivas (" + why + ")";
}

}  // namespace morsello::runs
