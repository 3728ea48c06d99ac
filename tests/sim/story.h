// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture for operator stories on the simulated platform: script the
// operator, run the program, then compare what it did. A failing story
// prints the whole recorded timeline.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/morse/keying.h"
#include "core/shell/form.h"
#include "core/shell/shell.h"
#include "platform/sim/sim_platform.h"

namespace morsello::test {

// Bytes the test process holds on the heap (heap_counter.cpp).
std::int64_t live_heap_bytes();

// How long a run that opened the keying port waits for the device.
inline constexpr std::int64_t kSettle = morse::kDeviceSettleMs;

// The fields an operator types into before a press; the rest keep what the
// settings file gave them.
struct Form {
  std::optional<std::string> text{}, tone{}, dot{}, carrier{}, carrier_pause{}, repeat_pause{},
      count{};
};

inline void fill_form(sim::SimPlatform& sim, const Form& f, std::int64_t at = 100) {
  const std::pair<int, const std::optional<std::string>*> fields[] = {
      {wid::kTextField, &f.text},
      {wid::kToneField, &f.tone},
      {wid::kDotField, &f.dot},
      {wid::kCarrierField, &f.carrier},
      {wid::kCarrierPauseField, &f.carrier_pause},
      {wid::kRepeatPauseField, &f.repeat_pause},
      {wid::kCountField, &f.count},
  };
  for (const auto& [field, value] : fields)
    if (*value) sim.set_field(at, field, **value);
}

// A key-down on the line, from its "1" to its "0" (virtual milliseconds).
struct Span {
  std::int64_t down, up;
};

class Story : public ::testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure()) std::cerr << "timeline:\n" << sim.timeline();
  }

  // Runs the program to its end; the story must end it (Escape or "Avsluta").
  int run() { return run_program(sim.platform()); }

  // Ends the story at `t` with an Escape press and release.
  void escape_at(std::int64_t t) { sim.escape_down(t, t + 300); }

  // The texts a widget number showed, in order of creation.
  std::vector<std::string> texts_of(int number) const {
    std::vector<std::string> out;
    for (const auto& rec : sim.creations())
      if (rec.spec.number == number) out.push_back(rec.spec.text);
    return out;
  }

  std::string text_of(int number) const {
    const auto* w = sim.widget(number);
    return w ? w->spec.text : std::string("<no widget>");
  }

  // The bytes written on the keying line, as a string.
  std::string line_bytes() const {
    std::string out;
    for (const auto& b : sim.bytes()) out += b.byte;
    return out;
  }

  // The key-down spans, from the byte log.
  std::vector<Span> spans() const {
    std::vector<Span> out;
    const auto& b = sim.bytes();
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) out.push_back({b[i].t, b[i + 1].t});
    return out;
  }

  // "1", "0", "1", ...; with `ends_up`, the last is a "0".
  bool alternates_from_one(bool ends_up = false) const {
    const std::string b = line_bytes();
    for (std::size_t i = 0; i < b.size(); ++i)
      if (b[i] != (i % 2 == 0 ? '1' : '0')) return false;
    return !ends_up || b.size() % 2 == 0;
  }

  sim::SimPlatform sim;
};

}  // namespace morsello::test
