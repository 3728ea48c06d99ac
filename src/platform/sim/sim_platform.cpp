// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sim/sim_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/common/element_clock.h"
#include "platform/sim/sim_services.h"

namespace morsello::sim {

namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // Counts years from March, so Jan and Feb belong to the year before and a leap day falls at the
  // end of its year. Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
  // and 4*146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  // Rounds the era down for negative years too; plain division would round toward zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year counted from March 1, 0 to 365; the 153/5 step yields the alternating 31- and
  // 30-day month lengths.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil; adding 719468 moves day 0 from 1970-01-01 to the March 1 that starts
// an era.
void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days inside the 400-year era so that the division by 365 yields the year of
  // the era, 0 to 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so 0 to 9 are March to December and 10 and 11 are January and
  // February.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the next calendar year, which undoes the shift made in
  // days_from_civil.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// mkdtemp fills in the six X in place; without a folder the simulation cannot run, so failure
// aborts.
std::string make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "morsello-sim-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) std::abort();
  return tmpl;
}

}  // namespace

// Members initialize in declaration order, so dir_ exists before SimFiles gets it, and platform_,
// declared last, binds references to services that are already built.
SimPlatform::SimPlatform(LocalTime start)
    : dir_(make_temp_dir()),
      gui_(std::make_unique<SimGui>(*this)),
      keyboard_(std::make_unique<SimKeyboard>(*this)),
      serial_(std::make_unique<SimSerial>(*this)),
      audio_(std::make_unique<SimAudio>(*this)),
      clock_(std::make_unique<SimClock>(*this)),
      beeper_(std::make_unique<SimBeeper>(*this)),
      files_(std::make_unique<SimFiles>(*this, dir_)),
      platform_{*gui_, *keyboard_, *serial_, *audio_, *clock_, *beeper_, *files_} {
  // Local seconds of the start on the same day count; with the default 15:20:00 the time of day
  // adds 55200 seconds.
  start_epoch_s_ = days_from_civil(start.year, start.month, start.day) * 86400 + start.hour * 3600 +
                   start.minute * 60 + start.second;
}

// The error_code form keeps the destructor from throwing; a folder that cannot be removed is left
// behind.
SimPlatform::~SimPlatform() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Virtual milliseconds are cut to whole seconds; t = 90000 at the default start gives 15:21:30 of
// the same day.
LocalTime SimPlatform::local_time(std::int64_t t) const {
  const std::int64_t s = start_epoch_s_ + t / 1000;
  const std::int64_t days = s / 86400, rest = s % 86400;
  LocalTime lt;
  civil_from_days(days, lt.year, lt.month, lt.day);
  lt.hour = static_cast<int>(rest / 3600);
  lt.minute = static_cast<int>(rest / 60 % 60);
  lt.second = static_cast<int>(rest % 60);
  return lt;
}

// ---------------------------------------------------------------- script

void SimPlatform::click(std::int64_t t, int widget) {
  // Only the part not yet posted is sorted; a stable sort keeps entries of equal time in the order
  // they were scripted, which is what seq records.
  script_.push_back({t, seq_++, {platform::EventKind::Widget, 0, widget}, std::nullopt});
  std::stable_sort(script_.begin() + static_cast<std::ptrdiff_t>(script_next_), script_.end(),
                   [](const Scripted& a, const Scripted& b) { return a.t < b.t; });
}

void SimPlatform::set_field(std::int64_t t, int widget, std::string text) {
  script_.push_back({t, seq_++, {platform::EventKind::Other, 0, widget}, std::move(text)});
  std::stable_sort(script_.begin() + static_cast<std::ptrdiff_t>(script_next_), script_.end(),
                   [](const Scripted& a, const Scripted& b) { return a.t < b.t; });
}

void SimPlatform::close_box(std::int64_t t, int window) {
  script_.push_back({t, seq_++, {platform::EventKind::Close, window, 0}, std::nullopt});
  std::stable_sort(script_.begin() + static_cast<std::ptrdiff_t>(script_next_), script_.end(),
                   [](const Scripted& a, const Scripted& b) { return a.t < b.t; });
}

// Ranges are half-open and need not be sorted or disjoint; escape_is_down checks every one.
void SimPlatform::escape_down(std::int64_t from, std::int64_t to) {
  escape_down_.emplace_back(from, to);
}

void SimPlatform::other_program_in_front(std::int64_t from, std::int64_t to) {
  other_in_front_.emplace_back(from, to);
}

// Indexing creates the port with default state when it is new.
void SimPlatform::add_port(const std::string& name, std::int64_t present_from) {
  ports_[name].present_from = present_from;
}

void SimPlatform::hold_port_elsewhere(const std::string& name, bool held) {
  ports_[name].held_elsewhere = held;
}

// ---------------------------------------------------------------- engine

// Everything due by now enters the queue in time order, as the window system
// would have posted it while the program was busy.
void SimPlatform::post_due() {
  // Merges the script and the timer by time until neither has anything due at the current virtual
  // time.
  for (;;) {
    const bool script_due = script_next_ < script_.size() && script_[script_next_].t <= now_ms();
    const bool tick_due = timer_next_ && *timer_next_ <= now_ms();
    // On equal times the scripted action goes first, before the tick.
    if (script_due && (!tick_due || script_[script_next_].t <= *timer_next_)) {
      Scripted& s = script_[script_next_++];
      if (s.field_text) {
        // A typing action changes the text only of a widget that exists now, yet it is logged and
        // posted either way.
        if (auto it = widgets_.find(s.event.number); it != widgets_.end())
          it->second.spec.text = *s.field_text;
        log("operator types \"" + *s.field_text + "\" into " + std::to_string(s.event.number));
      } else if (s.event.kind == platform::EventKind::Widget) {
        log("operator presses " + std::to_string(s.event.number));
      } else if (s.event.kind == platform::EventKind::Close) {
        log("operator clicks the close box of " + std::to_string(s.event.window));
      }
      queue_.post(s.event);
    } else if (tick_due) {
      queue_.post({platform::EventKind::Timer, timer_window_, timer_id_});
      // The ticks up to now would find this one waiting and be dropped.
      *timer_next_ += ((now_ms() - *timer_next_) / timer_period_ + 1) * timer_period_;
    } else {
      return;
    }
  }
}

std::optional<platform::Event> SimPlatform::take_pending() {
  post_due();
  return queue_.take();
}

void SimPlatform::advance_to(std::int64_t t) {
  advance_to_ns(platform::common::saturating_mul(t, kNsPerMs));
}

void SimPlatform::advance_to_ns(std::int64_t t) {
  // Past the deadline the story aborts with its timeline rather than running on.
  if (t / kNsPerMs > deadline_) runaway("the story ran past its deadline");
  // The sound output's due start or idle close is settled first; it may move the clock forward on
  // its own.
  audio_time_passes(t / kNsPerMs);
  // The clock never goes back: an earlier target leaves it as it is.
  if (t > now_ns_) now_ns_ = t;
}

std::int64_t SimPlatform::next_lateness() {
  // Each call advances the seeded state, so the same seed gives the same lateness sequence.
  if (late_bound_ns_ <= 0) return 0;
  // splitmix64: the same lateness for a seed on every machine and library.
  std::uint64_t z = (late_state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // Three draws in four give no lateness; the rest spread over 0 to late_bound_ns_ inclusive.
  if (z % 4 != 0) return 0;
  return static_cast<std::int64_t>((z >> 2) % static_cast<std::uint64_t>(late_bound_ns_ + 1));
}

void SimPlatform::audio_time_passes(std::int64_t t) {
  // A start under way completes once time reaches audio_ready_at_; the clock jumps to the later of
  // now and that moment.
  if (audio_opening_ && audio_ready_at_ <= t) {
    audio_opening_ = false;
    audio_started_ = true;
    audio_last_use_ = std::max(now_ms(), audio_ready_at_);
    now_ns_ = std::max(now_ns_, audio_last_use_ * kNsPerMs);
    // Marks the start on the latest span.
    audio_spans_.back().started = now_ms();
    log("audio started");
  }
  const std::int64_t idle_at = audio_last_use_ + platform::kSoundIdleCloseMs;
  // Closes only with no sound alive and kSoundIdleCloseMs passed since the last use; the clock is
  // moved to the close moment.
  if (audio_started_ && audio_holds_ == 0 && idle_at <= t) {
    audio_started_ = false;
    now_ns_ = std::max(now_ns_, idle_at * kNsPerMs);
    audio_spans_.back().closed = now_ms();
    log("audio closed after " + std::to_string(platform::kSoundIdleCloseMs) + " ms unused");
  }
}

bool SimPlatform::escape_is_down(std::int64_t t) const {
  return std::any_of(escape_down_.begin(), escape_down_.end(),
                     [t](auto r) { return t >= r.first && t < r.second; });
}

// Earliest Escape or foreground boundary strictly after `after`; INT64_MAX when none remains.
std::int64_t SimPlatform::next_keyboard_change(std::int64_t after) const {
  std::int64_t next = INT64_MAX;
  for (const auto& ranges : {escape_down_, other_in_front_})
    for (auto [from, to] : ranges) {
      if (from > after) next = std::min(next, from);
      if (to > after) next = std::min(next, to);
    }
  return next;
}

void SimPlatform::runaway(const char* why) const {
  // The callback runs before the timeline goes to stderr and the process aborts.
  if (on_runaway_) on_runaway_();
  std::fprintf(stderr, "sim: %s at t=%lld\n%s\n", why, static_cast<long long>(now_ms()),
               timeline().c_str());
  std::abort();
}

// ---------------------------------------------------------------- record

void SimPlatform::log(std::string line) {
  // A limit of 0 records no timeline at all.
  if (record_limit_ == 0) return;
  std::string t = std::to_string(now_ms());
  // A sub-millisecond part is printed with six digits: sub 2500 gives "1002500", whose tail makes
  // t=5.002500.
  if (const std::int64_t sub = now_ns_ % kNsPerMs; sub != 0) {
    const std::string digits = std::to_string(kNsPerMs + sub);  // "1xxxxxx"
    t += "." + digits.substr(1);
  }
  timeline_.push_back("t=" + t + " " + line);
  while (timeline_.size() > record_limit_) timeline_.pop_front();
}

void SimPlatform::record_widget(const WidgetSpec& spec) {
  // A widget made again under the same number replaces the old record and gets a new creation
  // order.
  widgets_.erase(spec.number);
  WidgetRecord rec{spec, now_ms(), widget_seq_++};
  widgets_[spec.number] = rec;
  // The live widget map is kept even with recording off; only the creation history obeys the
  // limit.
  if (record_limit_ == 0) return;
  creations_.push_back(std::move(rec));
  while (creations_.size() > record_limit_) creations_.pop_front();
}

const WidgetRecord* SimPlatform::widget(int number) const {
  // After shutdown the screen as it stood then is asked, not the live map.
  const auto& screen = shut_down_ ? final_screen_ : widgets_;
  const auto it = screen.find(number);
  return it == screen.end() ? nullptr : &it->second;
}

std::vector<WidgetRecord> SimPlatform::widgets_of(int window) const {
  std::vector<WidgetRecord> out;
  for (const auto& [n, rec] : shut_down_ ? final_screen_ : widgets_)
    if (rec.spec.window == window) out.push_back(rec);
  // The map orders by number, so creation order has to be restored by sorting.
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.order < b.order; });
  return out;
}

int SimPlatform::window_opens(int number) const {
  const auto it = window_opens_.find(number);
  return it == window_opens_.end() ? 0 : it->second;
}

std::vector<std::string> SimPlatform::open_ports() const {
  std::vector<std::string> out;
  for (const auto& [name, port] : ports_)
    if (port.open) out.push_back(name);
  return out;
}

int SimPlatform::port_opens(const std::string& name) const {
  const auto it = ports_.find(name);
  return it == ports_.end() ? 0 : it->second.opens;
}

// Reads the file straight from the sim folder, bypassing SimFiles and its faults; a file that
// cannot be opened gives nullopt.
std::optional<std::string> SimPlatform::file(const std::string& name) const {
  std::ifstream in(dir_ + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SimPlatform::write_file(const std::string& name, const std::string& bytes) const {
  // Creates or truncates the file; a failed write is not reported.
  std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
}

std::int64_t SimPlatform::record_heap_bytes() const {
  // Capacities of 15 or less are counted as held inside the string object; larger ones as heap,
  // plus one for the terminator.
  auto heap_of = [](const std::string& t) {
    return t.capacity() > 15 ? static_cast<std::int64_t>(t.capacity()) + 1 : 0;
  };
  std::int64_t n = static_cast<std::int64_t>(
      bytes_.capacity() * sizeof(SerialByte) + sounds_.capacity() * sizeof(SoundRecord) +
      beeps_.capacity() * sizeof(Beep) + boxes_.capacity() * sizeof(Box) +
      end_lines_.capacity() * sizeof(EndLine) + removals_.capacity() * sizeof(removals_[0]));
  for (const auto& b : boxes_) n += heap_of(b.title) + heap_of(b.text);
  for (const auto& l : end_lines_) n += heap_of(l.name) + heap_of(l.head) + heap_of(l.tail);
  for (const auto& l : timeline_) n += heap_of(l);
  return n;
}

// Goes through PosixFiles::fail_writes_with, so every later write fails with ENOSPC until turned
// off.
void SimPlatform::disk_full(bool on) { files_->fail_writes_with(on ? ENOSPC : 0); }

std::string SimPlatform::timeline() const {
  std::ostringstream out;
  for (const auto& line : timeline_) out << "  " << line << "\n";
  return out.str();
}

}  // namespace morsello::sim
