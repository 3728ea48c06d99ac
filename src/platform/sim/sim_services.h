// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated services behind the platform interfaces. Each is a thin face
// over SimPlatform, which holds all state and the record.
#pragma once

#include "platform/common/grid_clock.h"
#include "platform/posix/files.h"
#include "platform/sim/sim_platform.h"

namespace morsello::sim {

// Windows, widgets and events live in SimPlatform; this reference must not outlive it.
class SimPlatform::SimGui final : public platform::Gui {
 public:
  explicit SimGui(SimPlatform& s) : s_(s) {}
  bool init_surface_service() override;
  platform::FontId create_font(const std::string& face, int points, bool bold) override;
  void open_window(int number, int width, int height, const std::string& title,
                   platform::Rgb background) override;
  void close_window(int number) override;
  void start_timer(int window, int timer_id, int period_ms) override;
  void create_widget(const WidgetSpec& spec) override;
  void destroy_widget(int number) override;
  std::string field_text(int number) override;
  platform::Event wait_event() override;
  void pump_one() override;
  void mark_for_repaint(int window) override;
  void repaint_now() override {}
  void message_box(const std::string& title, const std::string& text) override;
  void shutdown() override;

 private:
  SimPlatform& s_;
};

class SimPlatform::SimKeyboard final : public platform::Keyboard {
 public:
  explicit SimKeyboard(SimPlatform& s) : s_(s) {}
  // Initialisation fails only when keyboard_fails_ is set.
  bool init() override { return !s_.keyboard_fails_; }
  std::optional<bool> escape_down(int main_window) override;
  void wait_for_change() override;

 private:
  SimPlatform& s_;
};

// Ports, their presence spans and descriptions come from SimPlatform; this object keeps only the
// outcome of its latest open.
class SimPlatform::SimSerial final : public platform::Serial {
 public:
  explicit SimSerial(SimPlatform& s) : s_(s) {}
  std::unique_ptr<platform::SerialConnection> open(
      const std::string& name, const platform::SerialSettings& settings) override;
  // Returns a copy of the configured list.
  std::vector<std::string> extra_port_names() override { return s_.extra_ports_; }
  platform::PortFailure last_failure() const override { return failure_; }
  std::string port_description(const std::string& name) override {
    const auto it = s_.port_descriptions_.find(name);
    // An unknown port has an empty description.
    return it == s_.port_descriptions_.end() ? std::string() : it->second;
  }

 private:
  SimPlatform& s_;
  // Set by each open and read by last_failure. It is default-constructed until the first open.
  platform::PortFailure failure_;
};

// All start, hold and timing state sits in SimPlatform; see sim_services.cpp.
class SimPlatform::SimAudio final : public platform::Audio {
 public:
  explicit SimAudio(SimPlatform& s) : s_(s) {}
  void request_start() override;
  bool started_within(std::int64_t wait_ms) override;
  std::unique_ptr<platform::Sound> make_sound(std::span<const std::uint8_t> pcm, int sample_rate,
                                              int channels, int bits_per_sample) override;
  void shutdown() override;

 private:
  SimPlatform& s_;
};

// The real clocks' waits on the virtual clock, late wake-ups included.
class SimPlatform::SimClock final : public platform::common::GridClock {
 public:
  explicit SimClock(SimPlatform& s) : s_(s) {}
  // Local and UTC times both derive from the virtual millisecond clock.
  LocalTime local_now() override { return s_.local_time(s_.now_ms()); }
  std::int64_t utc_ms() override { return s_.utc_ms(s_.now_ms()); }
  bool sleep_ms_or_stop(std::int64_t ms, std::int64_t poll_ms,
                        const std::function<bool()>& stop) override;

 private:
  // The hooks GridClock's own waits are built on: the virtual nanosecond clock, and a sleep that
  // moves it forward.
  std::int64_t now_ns() override;
  void sleep_until(std::int64_t deadline) override;

  SimPlatform& s_;
};

class SimPlatform::SimBeeper final : public platform::Beeper {
 public:
  explicit SimBeeper(SimPlatform& s) : s_(s) {}
  // Returns only after the tone's length has passed in virtual time.
  void beep(int hz, int ms) override;

 private:
  SimPlatform& s_;
};

// Real files in a temporary directory, with faults on request.
class SimPlatform::SimFiles final : public platform::Files {
 public:
  // real_ works on actual files under dir, and s_ supplies the injected faults and the record.
  SimFiles(SimPlatform& s, const std::string& dir) : s_(s), real_(dir) {}
  platform::FileRead read(const std::string& name) override;
  platform::FileFault create(const std::string& name, const std::string& bytes) override;
  platform::FileFault replace(const std::string& name, const std::string& bytes) override;
  platform::FileAppend append(const std::string& name, const std::string& bytes) override;
  platform::FileFault rename(const std::string& from, const std::string& to) override;
  void set_end_line(const std::string& name, const std::string& head, const std::string& tail,
                    std::int64_t since_utc_ms) override;
  bool claim_folder() override;
  // Hands the error code to the real files so that their writes fail with it.
  void fail_writes_with(int error) { real_.fail_writes_with(error); }

 private:
  SimPlatform& s_;
  platform::posix::PosixFiles real_;
};

}  // namespace morsello::sim
