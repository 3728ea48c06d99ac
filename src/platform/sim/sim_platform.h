// SPDX-License-Identifier: GPL-3.0-or-later
// A deterministic platform for tests. Time is virtual: every wait advances it
// at once, so days of operation replay in milliseconds. Events, key presses,
// serial devices and faults are scripted against that clock, and everything
// the program does is recorded with the virtual time at which it happened.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/common/event_queue.h"
#include "platform/platform.h"

namespace morsello::sim {

using platform::LocalTime;
using platform::WidgetSpec;

struct WidgetRecord {
  WidgetSpec spec;
  std::int64_t created_at = 0;
  std::uint64_t order = 0;  // program-wide creation sequence number
};

// Times are virtual milliseconds (whole, rounded down); the _ns twins hold
// the exact virtual nanosecond, which differs only with late wake-ups.
struct SerialByte {
  std::int64_t t;
  std::string port;
  char byte;
  std::int64_t ns = 0;
};

struct SoundRecord {
  std::int64_t made_at = 0;
  std::int64_t started_at = -1;
  std::int64_t stopped_at = -1;
  std::size_t samples = 0;
  std::int64_t started_ns = -1;
  std::int64_t stopped_ns = -1;
};

// One time the sound output was open: asked for, playing, closed (-1 while
// it was not yet, or the story ended first).
struct AudioSpan {
  std::int64_t requested = 0;
  std::int64_t started = -1;
  std::int64_t closed = -1;
};

struct Beep {
  std::int64_t t;
  int hz, ms;
};

struct Box {
  std::int64_t t;
  std::string title, text;
};

// A line the program left for an abrupt end of the session.
struct EndLine {
  std::int64_t t;
  std::string name, head, tail;
  std::int64_t since_utc_ms;
};

struct FontRecord {
  std::string face;
  int points;
  bool bold;
};

class SimPlatform {
 public:
  // The virtual clock starts at `start` local time, at virtual millisecond 0.
  explicit SimPlatform(LocalTime start = {2025, 11, 27, 15, 20, 0});
  ~SimPlatform();
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  platform::Platform& platform() { return platform_; }

  // ---- the operator's script (times are virtual milliseconds)
  void click(std::int64_t t, int widget);                        // a button press
  void set_field(std::int64_t t, int widget, std::string text);  // typing into a field
  void close_box(std::int64_t t, int window);
  void escape_down(std::int64_t from, std::int64_t to);  // Escape held in [from, to)
  void other_program_in_front(std::int64_t from, std::int64_t to);
  // Ends a story: after this virtual time, waiting on an empty script aborts
  // the test with the timeline instead of ticking forever.
  void set_deadline(std::int64_t t) { deadline_ = t; }

  // ---- devices and faults
  void add_port(const std::string& name, std::int64_t present_from = 0);
  void hold_port_elsewhere(const std::string& name, bool held);
  // A port the user may not open (group "dialout" may).
  void deny_port(const std::string& name) { ports_[name].denied = true; }
  // The device is pulled out at `t`: writes fail from then on, and so do opens.
  void unplug_port(const std::string& name, std::int64_t t) { ports_[name].present_until = t; }
  void set_extra_port_names(std::vector<std::string> names) { extra_ports_ = std::move(names); }
  void set_port_description(const std::string& name, std::string text) {
    port_descriptions_[name] = std::move(text);
  }
  void fail_audio_start() { audio_fails_ = true; }
  // A sound server that never answers: every wait for the start runs out.
  void hang_audio_start() { audio_hangs_ = true; }
  // A start of the sound output takes this long (0, at once, unless set), as
  // connecting to a sound server and priming the device does.
  void set_audio_start_ms(std::int64_t ms) { audio_start_ms_ = ms; }
  void fail_make_sound() { sound_fails_ = true; }
  void fail_surface_service() { surface_fails_ = true; }
  void fail_keyboard() { keyboard_fails_ = true; }
  // Every read of a file fails for this reason (None: reads work again).
  void fail_file_reads(platform::FileFault why) { read_fault_ = why; }
  // Every write fails as on a full disk, inside the real file code, so the
  // temporary files and the old content go through their failure paths too.
  void disk_full(bool on);
  // The folder takes no new file and no rename, as a read-only folder for a
  // user that may not write it: appends, renames and creations are refused.
  void read_only_folder(bool on) { read_only_ = on; }
  // A machine that oversleeps: a wait for a keyboard change lasts until the
  // next whole minute of local time (not second) or the next change of the
  // scripted keyboard, whichever comes first. Lets day-long waits replay in a
  // blink; the program must still see its start minute at once.
  void stretch_waits_for_change(bool on) { stretch_ = on; }
  // A busy machine: a clock wait now and then wakes late, by up to
  // `bound_ns`, drawn from `seed` (a quarter of the waits, any lateness up to
  // the bound with the same chance). 0 turns it off, the default.
  // Work that takes time: every pump step lasts `ns` (0, the default: none).
  void pump_cost(std::int64_t ns) { pump_cost_ns_ = ns; }
  void late_wakeups(std::uint64_t seed, std::int64_t bound_ns) {
    late_state_ = seed;
    late_bound_ns_ = bound_ns;
  }

  // ---- what happened
  std::int64_t now() const { return now_ms(); }
  std::int64_t now_ns() const { return now_ns_; }
  LocalTime local_time(std::int64_t t) const;
  // As it stands now; after the end of the program, as it stood at shutdown.
  const WidgetRecord* widget(int number) const;
  std::vector<WidgetRecord> widgets_of(int window) const;  // in creation order
  bool window_open(int number) const { return windows_.count(number) != 0; }
  int window_opens(int number) const;
  const std::deque<WidgetRecord>& creations() const { return creations_; }
  const std::vector<SerialByte>& bytes() const { return bytes_; }
  const std::vector<SoundRecord>& sounds() const { return sounds_; }
  const std::vector<Beep>& beeps() const { return beeps_; }
  // Every opening of the sound output; it closes kSoundIdleCloseMs after its
  // last use, as the real one does.
  const std::vector<AudioSpan>& audio_spans() const { return audio_spans_; }
  const std::vector<Box>& boxes() const { return boxes_; }
  const std::vector<FontRecord>& fonts() const { return fonts_; }
  // Every call that set or withdrew (empty name) the end-of-session line.
  const std::vector<EndLine>& end_lines() const { return end_lines_; }
  // Every widget destroyed on its own (not with its window): time, number.
  const std::vector<std::pair<std::int64_t, int>>& removals() const { return removals_; }
  // Milliseconds since 1970 UTC at virtual time `t`; local time is UTC+1.
  std::int64_t utc_ms(std::int64_t t) const { return (start_epoch_s_ - 3600) * 1000 + t; }
  std::vector<std::string> open_ports() const;
  int port_opens(const std::string& name) const;
  // The temporary folder that stands for the working directory.
  std::string directory() const { return dir_; }
  int pumps() const { return pumps_; }
  int examinations() const { return examinations_; }
  int polled_waits() const { return polled_waits_; }
  int waits_for_change() const { return waits_for_change_; }
  bool shut_down() const { return shut_down_; }
  std::uintptr_t last_wait_frame() const { return last_wait_frame_; }
  std::optional<std::string> file(const std::string& name) const;
  void write_file(const std::string& name, const std::string& bytes) const;
  // Called at every blocking wait for an event, for tests that measure there.
  void on_wait(std::function<void()> f) { on_wait_ = std::move(f); }
  // Called at every keyboard examination.
  void on_examination(std::function<void()> f) { on_exam_ = std::move(f); }
  // Called when a story runs away (past its deadline, or waiting for an
  // event that can never come), before the process aborts.
  void on_runaway(std::function<void()> f) { on_runaway_ = std::move(f); }
  // The heap the records of bytes, tones, beeps, boxes, end lines and removals
  // take, about, so that a test can tell the program's heap from the record's.
  std::int64_t record_heap_bytes() const;
  // Keep at most this many recorded creations and timeline lines (0: none).
  void set_record_limit(std::size_t n) { record_limit_ = n; }
  // Everything recorded, in time order, for a failing test to print.
  std::string timeline() const;

 private:
  class SimGui;
  class SimKeyboard;
  class SimSerial;
  class SimAudio;
  class SimClock;
  class SimBeeper;
  class SimFiles;
  friend class SimGui;
  friend class SimKeyboard;
  friend class SimSerial;
  friend class SimAudio;
  friend class SimClock;
  friend class SimBeeper;
  friend class SimFiles;

  struct Scripted {
    std::int64_t t;
    std::uint64_t seq;
    platform::Event event;
    std::optional<std::string> field_text;  // a typing action
  };
  struct Port {
    std::int64_t present_from = 0;
    std::int64_t present_until = INT64_MAX;
    bool denied = false;
    bool held_elsewhere = false;
    bool open = false;
    int opens = 0;
  };

  void log(std::string line);
  void record_widget(const WidgetSpec& spec);
  void post_due();
  std::optional<platform::Event> take_pending();
  void advance_to(std::int64_t t);  // milliseconds
  void advance_to_ns(std::int64_t t);
  std::int64_t now_ms() const { return now_ns_ / kNsPerMs; }
  // How late the next clock wait wakes.
  std::int64_t next_lateness();
  std::int64_t next_keyboard_change(std::int64_t after) const;
  bool escape_is_down(std::int64_t t) const;
  [[noreturn]] void runaway(const char* why) const;

  static constexpr std::int64_t kNsPerMs = 1'000'000;
  std::int64_t now_ns_ = 0;
  std::uint64_t late_state_ = 0;
  std::int64_t late_bound_ns_ = 0;
  std::int64_t pump_cost_ns_ = 0;
  std::int64_t start_epoch_s_ = 0;  // local time of virtual 0, as seconds of a proleptic calendar
  std::int64_t deadline_ = 2LL * 3600 * 1000;  // a forgotten Escape fails fast
  bool stretch_ = false;
  std::size_t record_limit_ = 200000;

  std::vector<Scripted> script_;  // kept sorted by (t, seq)
  std::size_t script_next_ = 0;
  std::uint64_t seq_ = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> escape_down_;
  std::vector<std::pair<std::int64_t, std::int64_t>> other_in_front_;

  std::set<int> windows_;
  std::map<int, int> window_opens_;
  int foreground_ = 0;
  std::map<int, WidgetRecord> widgets_;
  std::map<int, WidgetRecord> final_screen_;
  std::uint64_t widget_seq_ = 0;
  std::deque<WidgetRecord> creations_;
  platform::EventQueue queue_;  // what is due and not yet taken
  std::optional<std::int64_t> timer_next_;
  std::int64_t timer_period_ = 0;
  int timer_window_ = 0, timer_id_ = 0;
  int pumps_ = 0;
  int examinations_ = 0;
  int polled_waits_ = 0;
  int waits_for_change_ = 0;
  std::uintptr_t last_wait_frame_ = 0;
  std::function<void()> on_wait_;
  std::function<void()> on_exam_;
  std::function<void()> on_runaway_;

  std::map<std::string, Port> ports_;
  std::vector<std::string> extra_ports_;
  std::map<std::string, std::string> port_descriptions_;
  std::vector<SerialByte> bytes_;
  std::vector<SoundRecord> sounds_;
  std::vector<Beep> beeps_;
  std::vector<Box> boxes_;
  std::vector<FontRecord> fonts_;
  std::vector<EndLine> end_lines_;
  std::vector<std::pair<std::int64_t, int>> removals_;
  bool read_only_ = false;
  bool audio_fails_ = false, audio_hangs_ = false, audio_started_ = false, sound_fails_ = false;
  bool audio_opening_ = false;       // a start under way, done at audio_ready_at_
  bool audio_gone_ = false;          // shut down for good
  std::int64_t audio_start_ms_ = 0;  // how long a start takes
  std::int64_t audio_ready_at_ = 0;
  std::int64_t audio_last_use_ = 0;  // the output closes kSoundIdleCloseMs after it
  int audio_holds_ = 0;              // sounds alive
  std::vector<AudioSpan> audio_spans_;
  // The sound output's start and idle close that fall due up to `t`.
  void audio_time_passes(std::int64_t t);
  bool surface_fails_ = false, keyboard_fails_ = false;
  platform::FileFault read_fault_ = platform::FileFault::None;
  bool shut_down_ = false;

  std::string dir_;
  std::deque<std::string> timeline_;

  std::unique_ptr<SimGui> gui_;
  std::unique_ptr<SimKeyboard> keyboard_;
  std::unique_ptr<SimSerial> serial_;
  std::unique_ptr<SimAudio> audio_;
  std::unique_ptr<SimClock> clock_;
  std::unique_ptr<SimBeeper> beeper_;
  std::unique_ptr<SimFiles> files_;
  platform::Platform platform_;
};

}  // namespace morsello::sim
