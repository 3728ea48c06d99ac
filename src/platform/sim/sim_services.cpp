// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sim/sim_services.h"

#include <algorithm>

#include "platform/common/element_clock.h"

namespace morsello::sim {

namespace {

// Wraps log text in double quotes, so a title or widget text with spaces stays one readable item
// in the record.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Gives each widget kind a short name for the log; "?" covers any value outside the listed
// enumerators.
const char* kind_name(platform::WidgetKind k) {
  switch (k) {
    case platform::WidgetKind::Label: return "label";
    case platform::WidgetKind::DisplayLabel: return "display";
    case platform::WidgetKind::Edit: return "edit";
    case platform::WidgetKind::UpperEdit: return "upper-edit";
    case platform::WidgetKind::Button: return "button";
  }
  return "?";
}

}  // namespace

// ---------------------------------------------------------------- gui

bool SimPlatform::SimGui::init_surface_service() { return !s_.surface_fails_; }

// The id is the font's 1-based position in fonts_, so the third font created gets 3 and 0 is never
// handed out. Face, size and weight are only recorded.
platform::FontId SimPlatform::SimGui::create_font(const std::string& face, int points, bool bold) {
  s_.fonts_.push_back({face, points, bold});
  return static_cast<platform::FontId>(s_.fonts_.size());  // 0 stays the default font
}

// Reopening a number first closes the window under that number, dropping its widgets, timer tick
// and queued events, so a second open leaves one fresh window. The new window becomes the
// foreground one, and window_opens_ counts the opens of each number. The background colour is
// ignored.
void SimPlatform::SimGui::open_window(int number, int width, int height, const std::string& title,
                                      platform::Rgb) {
  close_window(number);
  s_.windows_.insert(number);
  ++s_.window_opens_[number];
  s_.foreground_ = number;
  s_.log("open window " + std::to_string(number) + " " + std::to_string(width) + "x" +
         std::to_string(height) + " " + quoted(title));
}

// erase returns 0 for a number that is not open, so closing such a window does nothing and logs
// nothing. Otherwise the window's widgets, its pending timer tick and its queued events go. The
// foreground passes to the first window left in windows_, or to 0 when none is left.
void SimPlatform::SimGui::close_window(int number) {
  if (!s_.windows_.erase(number)) return;
  std::erase_if(s_.widgets_, [&](const auto& kv) { return kv.second.spec.window == number; });
  // Only the next tick is cleared. timer_window_ and timer_id_ stay, but wait_event no longer
  // counts on a tick because timer_next_ is empty.
  if (s_.timer_window_ == number) s_.timer_next_.reset();
  s_.queue_.drop_window(number);
  if (s_.foreground_ == number) s_.foreground_ = s_.windows_.empty() ? 0 : *s_.windows_.begin();
  s_.log("close window " + std::to_string(number));
}

// There is a single timer: each call replaces the window, id and period of the last one. The first
// tick falls one period from now, so a 500 ms timer started at 1200 ms is due at 1700.
void SimPlatform::SimGui::start_timer(int window, int timer_id, int period_ms) {
  s_.timer_window_ = window;
  s_.timer_id_ = timer_id;
  s_.timer_period_ = period_ms;
  s_.timer_next_ = s_.now_ms() + period_ms;
}

void SimPlatform::SimGui::create_widget(const WidgetSpec& spec) {
  s_.record_widget(spec);
  s_.log("widget " + std::to_string(spec.number) + " " + kind_name(spec.kind) + " at " +
         std::to_string(spec.x) + "," + std::to_string(spec.y) + " " + quoted(spec.text));
}

// An unknown number is ignored. Otherwise the widget number and the time of its removal are kept
// in removals_.
void SimPlatform::SimGui::destroy_widget(int number) {
  if (!s_.widgets_.erase(number)) return;
  s_.removals_.push_back({s_.now_ms(), number});
  s_.log("widget " + std::to_string(number) + " removed");
}

// Only Edit and UpperEdit widgets give back their text. A label, a button or an unknown number
// gives an empty string, the same as an empty field.
std::string SimPlatform::SimGui::field_text(int number) {
  const auto it = s_.widgets_.find(number);
  if (it == s_.widgets_.end()) return {};
  const auto kind = it->second.spec.kind;
  if (kind != platform::WidgetKind::Edit && kind != platform::WidgetKind::UpperEdit) return {};
  return it->second.spec.text;
}

// Keeps the address of a local variable as a measure of the stack depth at each wait, then runs
// the on_wait_ hook. The loop returns a pending event if there is one. Otherwise it moves virtual
// time to whichever comes first, the next scripted event or the next timer tick, and tries again.
// With a script entry at 3000 ms and a tick due at 2500, it advances to 2500.
platform::Event SimPlatform::SimGui::wait_event() {
  volatile char probe = 0;  // marks how deep the program's stack is here
  s_.last_wait_frame_ = reinterpret_cast<std::uintptr_t>(&probe);
  if (s_.on_wait_) s_.on_wait_();
  for (;;) {
    if (auto ev = s_.take_pending()) return *ev;
    // Nothing pending: block until the next scripted event or timer tick.
    std::optional<std::int64_t> next;
    if (s_.script_next_ < s_.script_.size()) next = s_.script_[s_.script_next_].t;
    if (s_.timer_next_ && (!next || *s_.timer_next_ < *next)) next = s_.timer_next_;
    // With no script entries left and no timer running, advancing the clock could never produce an
    // event, so runaway is called instead of looping.
    if (!next) s_.runaway("waiting for an event that can never come");
    s_.advance_to(*next);
  }
}

// Each pump costs pump_cost_ns_ of virtual time. At most one pending event is taken, and it is
// never handed on. Only a widget press dropped this way is logged.
void SimPlatform::SimGui::pump_one() {
  ++s_.pumps_;
  s_.advance_to_ns(s_.now_ns_ + s_.pump_cost_ns_);
  if (auto ev = s_.take_pending(); ev && ev->kind == platform::EventKind::Widget)
    s_.log("pump step dropped the press of " + std::to_string(ev->number));
}

// Only logged; repaint_now does nothing, so no drawing happens in the simulation.
void SimPlatform::SimGui::mark_for_repaint(int window) {
  s_.log("window " + std::to_string(window) + " marked for repaint");
}

// Recorded with its time in boxes_. It returns at once, without any virtual time passing.
void SimPlatform::SimGui::message_box(const std::string& title, const std::string& text) {
  s_.boxes_.push_back({s_.now_ms(), title, text});
  s_.log("message box " + quoted(title) + " " + quoted(text));
}

// The widgets are copied before the windows close, because close_window erases each window's
// widgets; final_screen_ keeps what was on screen at the end.
void SimPlatform::SimGui::shutdown() {
  s_.final_screen_ = s_.widgets_;
  while (!s_.windows_.empty()) close_window(*s_.windows_.begin());
  s_.shut_down_ = true;
  s_.log("shut down");
}

// ---------------------------------------------------------------- keyboard

std::optional<bool> SimPlatform::SimKeyboard::escape_down(int main_window) {
  // Counts each examination and runs on_exam_. The answer is nullopt (unknown) while another
  // window is in front during one of the half-open spans [first, second) in other_in_front_, or
  // when the main window is not open or not in the foreground. With a span {1000, 2000}, 1999 ms
  // gives nullopt and 2000 ms gives the key state.
  ++s_.examinations_;
  if (s_.on_exam_) s_.on_exam_();
  const bool other = std::any_of(s_.other_in_front_.begin(), s_.other_in_front_.end(), [&](auto r) {
    return s_.now_ms() >= r.first && s_.now_ms() < r.second;
  });
  if (other || s_.foreground_ != main_window || !s_.window_open(main_window)) return std::nullopt;
  return s_.escape_is_down(s_.now_ms());
}

// Advances to whichever comes first, the next keyboard change or the next whole local second (a
// whole minute when stretch_ is set). With start_epoch_s_ 100 and now 2300 ms, local time is
// 102300. That is 300 ms past a second, so the boundary is 3000, or 20000 with stretch_. Exactly
// on a boundary, a full unit is added.
void SimPlatform::SimKeyboard::wait_for_change() {
  ++s_.waits_for_change_;
  const std::int64_t unit = s_.stretch_ ? 60000 : 1000;  // a minute when oversleeping
  const std::int64_t local_ms = s_.start_epoch_s_ * 1000 + s_.now_ms();
  const std::int64_t boundary = s_.now_ms() + (unit - local_ms % unit);
  s_.advance_to(std::min(boundary, s_.next_keyboard_change(s_.now_ms())));
}

// ---------------------------------------------------------------- serial

namespace {

// Forwards each byte to the write callback and calls the close callback with the port name when
// destroyed. native_handle is the object's own address, so each open connection has a distinct
// handle.
class SimConnection final : public platform::SerialConnection {
 public:
  SimConnection(std::string port, std::function<bool(std::string, char)> write,
                std::function<void(std::string)> close)
      : port_(std::move(port)), write_(std::move(write)), close_(std::move(close)) {}
  ~SimConnection() override { close_(port_); }
  std::intptr_t native_handle() const override { return reinterpret_cast<std::intptr_t>(this); }
  bool write(std::span<const std::uint8_t> bytes) override {
    // Stops at the first refused byte and reports false. Bytes before it have already been
    // recorded.
    for (auto b : bytes)
      if (!write_(port_, static_cast<char>(b))) return false;
    return true;
  }

 private:
  std::string port_;
  std::function<bool(std::string, char)> write_;
  std::function<void(std::string)> close_;
};

}  // namespace

// The checks run in a fixed order, and failure_ is set before each one, so a refused open reports
// the first check that failed. These are: Missing (unknown port, or outside its [present_from,
// present_until) span), Denied, Busy (held elsewhere or already open) and Refused (any other line
// settings). A port with present_from 5000 is Missing at 4999 ms. Success clears failure_.
std::unique_ptr<platform::SerialConnection> SimPlatform::SimSerial::open(
    const std::string& name, const platform::SerialSettings& settings) {
  using platform::PortFault;
  const auto it = s_.ports_.find(name);
  failure_ = {PortFault::Missing, {}};
  if (it == s_.ports_.end() || it->second.present_from > s_.now_ms() ||
      it->second.present_until <= s_.now_ms())
    return nullptr;
  failure_ = {PortFault::Denied, "dialout"};
  if (it->second.denied) return nullptr;
  failure_ = {PortFault::Busy, {}};
  if (it->second.held_elsewhere || it->second.open) return nullptr;
  // The keying device accepts nothing but its own line settings.
  failure_ = {PortFault::Refused, {}};
  if (settings.baud != 9600 || settings.data_bits != 8 || settings.stop_bits != 1 ||
      settings.rts_cts_flow || settings.rts_on)
    return nullptr;
  failure_ = {};
  it->second.open = true;
  ++it->second.opens;
  s_.log("port " + name + " opened");
  // Both callbacks hold SimPlatform by reference, so the connection must not outlive it.
  SimPlatform& s = s_;
  return std::make_unique<SimConnection>(
      name,
      [&s](std::string port, char b) {
        // A port unplugged after it opened refuses the byte, and write then returns false.
        if (s.ports_[port].present_until <= s.now_ms()) {
          s.log("byte " + std::string(1, b) + " lost: " + port + " unplugged");
          return false;
        }
        // Each byte keeps both its millisecond and its nanosecond time.
        s.bytes_.push_back({s.now_ms(), port, b, s.now_ns_});
        s.log("byte " + std::string(1, b) + " on " + port);
        return true;
      },
      [&s](std::string port) {
        // Marks the port free again so a later open succeeds; the opens count stays.
        s.ports_[port].open = false;
        s.log("port " + port + " closed");
      });
}

// ---------------------------------------------------------------- sound

namespace {

// Holds no record of its own. Each call fetches the SoundRecord through record_, so a growing
// sounds_ cannot leave it a stale reference. Play and stop stamp nanosecond and millisecond times,
// and destruction runs release_.
class SimSound final : public platform::Sound {
 public:
  SimSound(std::function<SoundRecord&()> record, std::function<std::int64_t()> now_ns,
           std::function<void(std::string)> log, std::function<void()> release)
      : record_(std::move(record)),
        now_(std::move(now_ns)),
        log_(std::move(log)),
        release_(std::move(release)) {}
  ~SimSound() override { release_(); }
  SimSound(const SimSound&) = delete;
  SimSound& operator=(const SimSound&) = delete;
  void play_looped() override {
    record_().started_ns = now_();
    record_().started_at = now_() / 1'000'000;
    log_("tone on");
  }
  void stop() override {
    record_().stopped_ns = now_();
    record_().stopped_at = now_() / 1'000'000;
    log_("tone off");
  }

 private:
  std::function<SoundRecord&()> record_;
  std::function<std::int64_t()> now_;
  std::function<void(std::string)> log_;
  std::function<void()> release_;
};

}  // namespace

// Does nothing when audio fails, hangs or has shut down. audio_time_passes lets a start whose time
// has come complete first. A running output only counts as used, and a start already under way is
// left alone. Otherwise a start begins: at 1000 ms with audio_start_ms_ 300 it is ready at 1300,
// and its span opens with -1 marking the times not yet reached.
void SimPlatform::SimAudio::request_start() {
  if (s_.audio_fails_ || s_.audio_hangs_ || s_.audio_gone_) return;
  s_.audio_time_passes(s_.now_ms());
  if (s_.audio_started_) {
    s_.audio_last_use_ = s_.now_ms();
    return;
  }
  if (s_.audio_opening_) return;
  s_.audio_opening_ = true;
  s_.audio_ready_at_ = platform::common::saturating_add(s_.now_ms(), s_.audio_start_ms_);
  s_.audio_spans_.push_back({s_.now_ms(), -1, -1});
  s_.audio_time_passes(s_.now_ms());  // a start that takes no time is done at once
}

// Hanging audio lets the whole wait pass in virtual time and is then reported as it stands. A
// start under way advances to whichever comes first, its ready time or the end of the wait. Ready
// at 1300 and asked at 1000, a 200 ms wait ends at 1200 still not started, while 500 ms reaches
// 1300. A wait of 0 or less lets no time pass.
bool SimPlatform::SimAudio::started_within(std::int64_t wait_ms) {
  request_start();
  if (s_.audio_hangs_ && wait_ms > 0) {
    s_.log("audio start still under way after " + std::to_string(wait_ms) + " ms");
    s_.advance_to_ns(platform::common::saturating_add(
        s_.now_ns_, platform::common::saturating_mul(wait_ms, kNsPerMs)));
  }
  if (s_.audio_opening_ && wait_ms > 0) {
    const std::int64_t until =
        std::min(s_.audio_ready_at_, platform::common::saturating_add(s_.now_ms(), wait_ms));
    s_.log("waiting for the audio start");
    s_.advance_to(until);
  }
  return s_.audio_started_;
}

std::unique_ptr<platform::Sound> SimPlatform::SimAudio::make_sound(
    std::span<const std::uint8_t> pcm, int sample_rate, int channels, int bits_per_sample) {
  // Only 48 kHz mono 24-bit data of whole samples is accepted, and a 30-byte buffer counts as 10
  // samples.
  if (s_.sound_fails_ || pcm.empty() || sample_rate != 48000 || channels != 1 ||
      bits_per_sample != 24 || pcm.size() % 3 != 0)
    return nullptr;
  s_.audio_time_passes(s_.now_ms());
  if (!s_.audio_started_) {
    s_.log("sound asked for while the audio output is closed");
    return nullptr;
  }
  s_.sounds_.push_back({s_.now_ms(), -1, -1, pcm.size() / 3});
  const std::size_t index = s_.sounds_.size() - 1;
  SimPlatform& s = s_;
  // Each live sound holds the output and counts as a use; the release lambda undoes the hold when
  // the sound is destroyed.
  ++s.audio_holds_;
  s.audio_last_use_ = s.now_ms();
  // The record is reached by index, not by reference, for the reason given at SimSound.
  return std::make_unique<SimSound>([&s, index]() -> SoundRecord& { return s.sounds_[index]; },
                                    [&s] { return s.now_ns_; }, [&s](std::string l) { s.log(l); },
                                    [&s] {
                                      --s.audio_holds_;
                                      s.audio_last_use_ = s.now_ms();
                                    });
}

// A start still under way or a running output has its span closed now. audio_gone_ then makes
// every later request_start do nothing.
void SimPlatform::SimAudio::shutdown() {
  s_.audio_time_passes(s_.now_ms());
  if (s_.audio_started_ || s_.audio_opening_) s_.audio_spans_.back().closed = s_.now_ms();
  s_.audio_started_ = s_.audio_opening_ = false;
  s_.audio_gone_ = true;
  s_.log("audio shut down");
}

// ---------------------------------------------------------------- clock, beep

std::int64_t SimPlatform::SimClock::now_ns() { return s_.now_ns_; }

void SimPlatform::SimClock::sleep_until(std::int64_t deadline) {
  // Every wake-up is late by next_lateness(), and the saturating add keeps a far deadline from
  // overflowing.
  s_.advance_to_ns(platform::common::saturating_add(deadline, s_.next_lateness()));
}

bool SimPlatform::SimClock::sleep_ms_or_stop(std::int64_t ms, std::int64_t poll_ms,
                                             const std::function<bool()>& stop) {
  // Only waits of positive length count. The polled wait itself is GridClock's, running on the
  // hooks below, and a stop before the full time is logged.
  if (ms > 0) ++s_.polled_waits_;
  const bool whole = GridClock::sleep_ms_or_stop(ms, poll_ms, stop);
  if (!whole) s_.log("wait stopped");
  return whole;
}

void SimPlatform::SimBeeper::beep(int hz, int ms) {
  s_.beeps_.push_back({s_.now_ms(), hz, ms});
  s_.log("beep " + std::to_string(hz) + " Hz " + std::to_string(ms) + " ms");
  // Blocks for the tone's length in virtual time; a negative length counts as 0.
  s_.advance_to(s_.now_ms() + std::max(ms, 0));  // returns when the tone has ended
}

// ---------------------------------------------------------------- files

namespace {

// Result words for file faults in the log.
const char* fault_name(platform::FileFault f) {
  switch (f) {
    case platform::FileFault::None: return "done";
    case platform::FileFault::Missing: return "missing";
    case platform::FileFault::Denied: return "denied";
    case platform::FileFault::InUse: return "in use";
    case platform::FileFault::NotAFile: return "not a file";
    case platform::FileFault::NoSpace: return "disk full";
    case platform::FileFault::LinkLoop: return "link loop";
    case platform::FileFault::Other: return "failed";
  }
  return "?";
}

}  // namespace

platform::FileRead SimPlatform::SimFiles::read(const std::string& name) {
  platform::FileRead r;
  // An injected read fault replaces the real read entirely: the file is not touched, and the rest
  // of the result stays default.
  if (s_.read_fault_ != platform::FileFault::None)
    r.fault = s_.read_fault_;
  else
    r = real_.read(name);
  s_.log("file " + name + " read: " + fault_name(r.fault));
  return r;
}

platform::FileFault SimPlatform::SimFiles::create(const std::string& name,
                                                  const std::string& bytes) {
  // In read-only mode create, append and rename are refused with Denied without touching the disk.
  const auto f = s_.read_only_ ? platform::FileFault::Denied : real_.create(name, bytes);
  s_.log("file " + name + " created: " + fault_name(f));
  return f;
}

platform::FileFault SimPlatform::SimFiles::replace(const std::string& name,
                                                   const std::string& bytes) {
  const auto f = real_.replace(name, bytes);
  s_.log("file " + name + " replaced: " + fault_name(f));
  return f;
}

platform::FileAppend SimPlatform::SimFiles::append(const std::string& name,
                                                   const std::string& bytes) {
  platform::FileAppend a{platform::FileFault::Denied, 0};
  if (!s_.read_only_) a = real_.append(name, bytes);
  s_.log("file " + name + " appended: " + fault_name(a.fault));
  return a;
}

platform::FileFault SimPlatform::SimFiles::rename(const std::string& from, const std::string& to) {
  const auto f = s_.read_only_ ? platform::FileFault::Denied : real_.rename(from, to);
  s_.log("file " + from + " renamed to " + to + ": " + fault_name(f));
  return f;
}

void SimPlatform::SimFiles::set_end_line(const std::string& name, const std::string& head,
                                         const std::string& tail, std::int64_t since_utc_ms) {
  // Recorded even in read-only mode; the directory is written only when writable.
  s_.end_lines_.push_back({s_.now_ms(), name, head, tail, since_utc_ms});
  // Through the real code too, so that its descriptor handling is exercised.
  if (!s_.read_only_) real_.set_end_line(name, head, tail, since_utc_ms);
}

// Passed straight to the real files, whatever read_only_ says.
bool SimPlatform::SimFiles::claim_folder() { return real_.claim_folder(); }

}  // namespace morsello::sim
