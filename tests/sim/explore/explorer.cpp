// SPDX-License-Identifier: GPL-3.0-or-later
#include "explorer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "core/layout.h"
#include "core/morse/elements.h"
#include "core/numbers.h"
#include "core/shell/shell.h"
#include "platform/common/element_clock.h"
#include "platform/sim/sim_platform.h"

namespace morsello::test {
std::int64_t live_heap_bytes();  // heap_counter.cpp
}  // namespace morsello::test

namespace morsello::explore {

namespace {

using platform::common::kCatchUpNs;
using platform::common::kNsPerMs;
using platform::common::saturating_add;
using platform::common::saturating_mul;

constexpr int kInfoCloseButton = 67;  // "Avsluta Info"
constexpr std::int64_t kPollNs = morse::kEscapePollMs * kNsPerMs;
constexpr std::int64_t kLongNs = morse::kLongWaitMs * kNsPerMs;
// Room for what the program legitimately holds more at one wait than at the
// first: longer texts, a port slot, the information window's sim widgets.
constexpr std::int64_t kHeapSlack = 48 * 1024;
// The main loop and the information window's loop: a rebuild must not add
// a third.
constexpr std::size_t kWaitDepths = 2;
// A story's Escape polls for 40 virtual minutes at most: 120 000.
constexpr std::size_t kMostExaminations = 3'000'000;

// splitmix64: the same story for a seed on every machine and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::int64_t in(std::int64_t lo, std::int64_t hi) {  // [lo, hi]
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return in(1, 100) <= percent; }
  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& a) {
    return a[static_cast<std::size_t>(in(0, static_cast<std::int64_t>(N) - 1))];
  }

 private:
  std::uint64_t state_;
};

// Field values, the usual and the extreme.
const std::array<const char*, 12> kTexts{"E", "T", "TEST", "SOS",  "ÅÄÖ",   "E E",
                                         "",  " ", "ab?",  "0123", "EE?T ", "=/,."};
const std::array<const char*, 10> kTones{"800",   "440",  "0",   "-1", "23999",
                                         "24000", "1e30", "NaN", "x",  ""};
const std::array<const char*, 14> kDots{"1",    "2", "10",  "50", "120", "333",  "334",
                                        "1001", "0", "-50", "",   "abc", "1e30", "9999999999999"};
const std::array<const char*, 8> kCarriers{"0", "0", "300", "1001", "4000", "-1", "1e30", "2500"};
const std::array<const char*, 5> kPauses{"0", "200", "1500", "-5", "1e30"};
const std::array<const char*, 7> kCounts{"0", "1", "2", "3", "20000", "-1", "1e30"};
const std::array<const char*, 5> kPorts{"COM1", "COM1", "COM2", "", " "};

struct Hold {
  std::int64_t from, to;  // virtual milliseconds, [from, to)
};

// What a seed scripted, kept to judge the record and to tell the story.
struct Script {
  std::string text;
  std::vector<Hold> escapes;
  std::vector<Hold> others_in_front;
  std::set<std::int64_t> dots{50}, carriers{4000};  // every value the fields had (ms)
  std::optional<std::int64_t> unplugged_at;
  std::int64_t late_bound_ns = 0;
  std::int64_t end = 0;

  void note(std::int64_t t, const std::string& what) {
    text += "  t=" + std::to_string(t) + " " + what + "\n";
  }
};

std::string minute_stamp(int day, int hour, int minute) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "2025-11-%02d %02d:%02d", day, hour, minute);
  return buf;
}

void type(sim::SimPlatform& sim, Script& s, std::int64_t t, int field, const std::string& v) {
  sim.set_field(t, field, v);
  s.note(t, "types \"" + v + "\" into " + std::to_string(field));
  if (field == wid::kDotField) s.dots.insert(form_number(v));
  if (field == wid::kCarrierField) s.carriers.insert(form_number(v));
}

void press(sim::SimPlatform& sim, Script& s, std::int64_t t, int button) {
  sim.click(t, button);
  s.note(t, "presses " + std::to_string(button));
}

Script write_story(Rng& rng, sim::SimPlatform& sim) {
  Script s;
  const std::array<std::int64_t, 6> bounds{0, 0, 200'000, 499'999, 2'000'000, 40'000'000};
  s.late_bound_ns = rng.pick(bounds);
  sim.late_wakeups(rng.next(), s.late_bound_ns);
  s.note(0, "late wake-ups up to " + std::to_string(s.late_bound_ns) + " ns");

  // The keying device and its faults.
  if (rng.chance(85)) {
    const std::int64_t from = rng.chance(10) ? rng.in(0, 20000) : 0;
    sim.add_port("COM1", from);
    s.note(from, "COM1 appears");
    if (rng.chance(5)) {
      sim.deny_port("COM1");
      s.note(0, "COM1 denied");
    }
    if (rng.chance(5)) {
      sim.hold_port_elsewhere("COM1", true);
      s.note(0, "COM1 held by another program");
    }
    if (rng.chance(20)) {
      s.unplugged_at = rng.in(500, 40000);
      sim.unplug_port("COM1", *s.unplugged_at);
      s.note(*s.unplugged_at, "COM1 unplugged");
    }
  }

  std::int64_t t = 100;
  // A first form, so that most stories send something quickly.
  type(sim, s, t, wid::kTextField, rng.pick(kTexts));
  type(sim, s, t, wid::kDotField, rng.chance(70) ? "20" : rng.pick(kDots));
  type(sim, s, t, wid::kCarrierField, rng.chance(60) ? "0" : rng.pick(kCarriers));
  type(sim, s, t, wid::kRepeatPauseField, rng.pick(kPauses));
  type(sim, s, t, wid::kCountField, rng.chance(60) ? "1" : rng.pick(kCounts));

  const int steps = static_cast<int>(rng.in(3, 14));
  // Pump steps take time, as on a real machine. A message of no virtual
  // time (a dot of no length, a text with nothing to send, a tone that
  // cannot sound) is moved on by that work alone: without it a timed run
  // would never reach its stop minute.
  const std::array<std::int64_t, 3> costs{300'000, 2'000'000, 20'000'000};
  const std::int64_t cost = rng.pick(costs);
  for (int i = 0; i < steps; ++i) {
    t += rng.chance(85) ? rng.in(20, 3000) : rng.in(3000, 60000);
    switch (rng.in(0, 11)) {
      case 0: {
        const std::array<int, 9> fields{
            wid::kTextField,    wid::kToneField,         wid::kDotField,
            wid::kCarrierField, wid::kCarrierPauseField, wid::kRepeatPauseField,
            wid::kCountField,   wid::kPortField,         wid::kStartField};
        const int f = rng.pick(fields);
        std::string v;
        if (f == wid::kTextField) v = rng.pick(kTexts);
        if (f == wid::kToneField) v = rng.pick(kTones);
        if (f == wid::kDotField) v = rng.pick(kDots);
        if (f == wid::kCarrierField) v = rng.pick(kCarriers);
        if (f == wid::kCarrierPauseField || f == wid::kRepeatPauseField) v = rng.pick(kPauses);
        if (f == wid::kCountField) v = rng.pick(kCounts);
        if (f == wid::kPortField) v = rng.pick(kPorts);
        if (f == wid::kStartField) {
          const int m = static_cast<int>(rng.in(19, 23));
          type(sim, s, t, wid::kStartField, minute_stamp(27, 15, m));
          v = minute_stamp(27, 15, m + static_cast<int>(rng.in(0, 2)));
          type(sim, s, t, wid::kStopField, v);
          break;
        }
        type(sim, s, t, f, v);
        break;
      }
      case 1:
      case 2:
      case 3: press(sim, s, t, wid::kTestButton); break;
      case 4: press(sim, s, t, wid::kCountedButton); break;
      case 5: press(sim, s, t, rng.chance(50) ? wid::kSaveButton : wid::kTimedButton); break;
      case 6:
        press(sim, s, t, rng.chance(50) ? wid::kFindPortsButton : wid::kFetchTimeButton);
        break;
      case 7:
        press(sim, s, t, wid::kInfoButton);
        press(sim, s, t + rng.in(50, 3000), kInfoCloseButton);
        break;
      case 8:
      case 9: {
        const std::int64_t len = rng.chance(50) ? rng.in(30, 200) : rng.in(200, 6000);
        sim.escape_down(t, t + len);
        s.escapes.push_back({t, t + len});
        s.note(t, "holds Escape for " + std::to_string(len) + " ms");
        break;
      }
      case 10: {
        const std::int64_t len = rng.in(50, 5000);
        sim.other_program_in_front(t, t + len);
        s.others_in_front.push_back({t, t + len});
        s.note(t, "another program in front for " + std::to_string(len) + " ms");
        break;
      }
      case 11: {
        const std::int64_t at = t;
        t += rng.in(0, 200);  // a burst: a press right after typing
        type(sim, s, at, wid::kDotField, rng.pick(kDots));
        press(sim, s, t, rng.chance(50) ? wid::kTestButton : wid::kCountedButton);
        break;
      }
    }
  }
  // The end: the information window closed, then Escape held for a minute
  // and left up for a minute, over and over, until the program has ended.
  // A message may look at Escape only before its dots and between
  // transmissions, up to half a minute apart, and a tap between two looks
  // is not seen: a minute each way is seen whatever the message.
  t += 2000;
  press(sim, s, t, kInfoCloseButton);
  s.end = t + 1000;
  s.note(s.end, "holds Escape a minute, every other minute, until the program ends");
  constexpr std::int64_t kMinuteMs = 60'000;
  for (std::int64_t at = s.end; at < s.end + 40 * kMinuteMs; at += 2 * kMinuteMs) {
    sim.escape_down(at, at + kMinuteMs);
    s.escapes.push_back({at, at + kMinuteMs});
  }
  sim.set_deadline(s.end + 45LL * 60 * 1000);
  const bool instant = std::any_of(s.dots.begin(), s.dots.end(), [](auto u) { return u <= 0; });
  sim.pump_cost(instant ? 20'000'000 : cost);
  s.note(0, "pump steps last " + std::to_string(instant ? 20'000'000 : cost) + " ns");
  return s;
}

// The checks, made on what is new in the record each time.
class Judge {
 public:
  Judge(const sim::SimPlatform& sim, const Script& s) : sim_(sim), s_(s) {
    // Overlapping holds are one: Escape is released only at the end of both.
    // For the releases a poll must see, holds less than a poll (and a late
    // wake-up) apart are one too: the gap may fall between two polls.
    std::vector<Hold> holds = s.escapes;
    std::sort(holds.begin(), holds.end(), [](auto& a, auto& b) { return a.from < b.from; });
    const std::int64_t unseen_ms = (kPollNs + s.late_bound_ns) / kNsPerMs + 1;
    for (const Hold& h : holds) {
      if (!escapes_.empty() && h.from <= escapes_.back().to)
        escapes_.back().to = std::max(escapes_.back().to, h.to);
      else
        escapes_.push_back(h);
      if (!seen_escapes_.empty() && h.from <= seen_escapes_.back().to + unseen_ms)
        seen_escapes_.back().to = std::max(seen_escapes_.back().to, h.to);
      else
        seen_escapes_.push_back(h);
    }
    for (const auto u : s.dots) {
      const std::int64_t dot = std::max<std::int64_t>(u, 0);
      nominals_.push_back(saturating_mul(dot, kNsPerMs));
      nominals_.push_back(saturating_mul(saturating_mul(dot, 3), kNsPerMs));
    }
    for (const auto c : s.carriers)
      if (c > 0) nominals_.push_back(saturating_mul(c, kNsPerMs));
  }

  // False, with the reason, at the first fault.
  bool check(bool at_end) {
    return failure_.empty() && line_alternates(at_end) && tones_match_key_downs() &&
           tones_are_whole();
  }

  bool flat(bool measure_heap) {
    if (!failure_.empty()) return false;
    depths_.insert(sim_.last_wait_frame());
    if (depths_.size() > kWaitDepths) return fail("a wait for an event is deeper than before");
    if (!measure_heap) return true;
    // The program's heap: the sim's record and this judge's own taken out.
    const std::int64_t heap = test::live_heap_bytes() - sim_.record_heap_bytes() -
                              static_cast<std::int64_t>(exams_.capacity() * sizeof(std::int64_t));
    if (!heap_start_) heap_start_ = heap;
    if (heap > *heap_start_ + kHeapSlack)
      return fail("the program's heap grew by " + std::to_string(heap - *heap_start_) + " bytes");
    return true;
  }

  // False once the program has examined the keyboard too often to be
  // getting anywhere.
  bool examination() {
    exams_.push_back(sim_.now_ns());
    return exams_.size() < kMostExaminations;
  }
  const std::string& failure() const { return failure_; }

 private:
  bool fail(const std::string& why) {
    if (failure_.empty()) failure_ = "t=" + std::to_string(sim_.now()) + ": " + why;
    return false;
  }

  bool line_alternates(bool at_end) {
    const auto& bytes = sim_.bytes();
    for (; bytes_seen_ < bytes.size(); ++bytes_seen_) {
      const auto& b = bytes[bytes_seen_];
      char& last = last_byte_[b.port];
      const char want = last == '1' ? '0' : '1';
      if (b.byte != want)
        return fail(std::string("byte ") + b.byte + " on " + b.port +
                    " at t=" + std::to_string(b.t) + " where " + want + " was due");
      last = b.byte;
    }
    if (!at_end) return true;
    for (const auto& [port, last] : last_byte_)
      if (last == '1' && !s_.unplugged_at)
        return fail("the program ended with the key down on " + port);
    return true;
  }

  // Tones come in the order of their key-downs; those without one (keying
  // off, the port missing) are passed over.
  bool tone_spans(std::int64_t from, std::int64_t to) {
    const auto& tones = sim_.sounds();
    for (; tone_cursor_ < tones.size(); ++tone_cursor_) {
      const auto& t = tones[tone_cursor_];
      if (t.started_ns > from) return false;
      if (t.started_ns == from && t.stopped_ns == to) {
        ++tone_cursor_;
        return true;
      }
    }
    return false;
  }

  bool tones_match_key_downs() {
    const auto& bytes = sim_.bytes();
    for (; pairs_seen_ + 1 < bytes.size(); ++pairs_seen_) {
      const auto& down = bytes[pairs_seen_];
      if (down.byte != '1') continue;
      // Its "0" is the next byte on the same port (alternation is checked).
      std::size_t j = pairs_seen_ + 1;
      while (j < bytes.size() && bytes[j].port != down.port) ++j;
      if (j == bytes.size()) break;  // still down
      if (!tone_spans(down.ns, bytes[j].ns))
        return fail("the key-down from " + std::to_string(down.ns) + " to " +
                    std::to_string(bytes[j].ns) + " ns has no tone spanning exactly it");
    }
    return true;
  }

  // A release of Escape that ended a key-down early at `to`: one since the
  // examination before the one that stopped it there (a release during a
  // short element is seen at the next examination, maybe a poll of a later
  // long key-down).
  bool escape_ended(std::int64_t to) const {
    const auto stop = std::lower_bound(exams_.begin(), exams_.end(), to);
    const std::int64_t before = stop == exams_.begin() ? INT64_MIN : *std::prev(stop);
    return std::any_of(escapes_.begin(), escapes_.end(), [&](const Hold& h) {
      const std::int64_t up = h.to * kNsPerMs;
      return up > before && up <= to;
    });
  }

  bool in_front_throughout(std::int64_t from, std::int64_t to) const {
    for (const Hold& o : s_.others_in_front)
      if (o.from * kNsPerMs <= to && o.to * kNsPerMs >= from) return false;
    return true;
  }

  bool tones_are_whole() {
    const auto& tones = sim_.sounds();
    for (; tones_seen_ < tones.size(); ++tones_seen_) {
      const auto& t = tones[tones_seen_];
      if (t.started_ns < 0) continue;     // made, never played
      if (t.stopped_ns < 0) return true;  // still sounding
      const std::int64_t d = t.stopped_ns - t.started_ns;
      const bool nominal = std::any_of(nominals_.begin(), nominals_.end(), [&](std::int64_t n) {
        return d >= n - kCatchUpNs && d <= saturating_add(n, s_.late_bound_ns);
      });
      if (!nominal && !escape_ended(t.stopped_ns))
        return fail("a key-down of " + std::to_string(d) + " ns from " +
                    std::to_string(t.started_ns) + " ns matches no element length");
      // Escape held and released inside a long key-down, seen by the polls
      // (down at two polls, the window in front), ends it within one poll.
      if (d <= kLongNs + s_.late_bound_ns) continue;
      for (const Hold& h : seen_escapes_) {
        const std::int64_t down = h.from * kNsPerMs, up = h.to * kNsPerMs;
        const std::int64_t margin = 2 * (kPollNs + s_.late_bound_ns);
        if (down < t.started_ns + margin || up - down < margin || up > t.stopped_ns) continue;
        // In front also until the poll that sees the release has looked.
        if (!in_front_throughout(t.started_ns, up + kPollNs + s_.late_bound_ns)) continue;
        if (t.stopped_ns - up > kPollNs + s_.late_bound_ns)
          return fail("Escape released at " + std::to_string(up) +
                      " ns ended the key-down only at " + std::to_string(t.stopped_ns) + " ns");
      }
    }
    return true;
  }

  const sim::SimPlatform& sim_;
  const Script& s_;
  std::vector<std::int64_t> nominals_;
  std::vector<Hold> escapes_;        // Escape down, overlaps joined
  std::vector<Hold> seen_escapes_;   // and gaps too short for a poll to see
  std::vector<std::int64_t> exams_;  // when the keyboard was examined
  std::map<std::string, char> last_byte_;
  std::size_t bytes_seen_ = 0, pairs_seen_ = 0, tones_seen_ = 0, tone_cursor_ = 0;
  std::set<std::uintptr_t> depths_;
  std::optional<std::int64_t> heap_start_;
  std::string failure_;
};

}  // namespace

Outcome explore_seed(std::uint64_t seed, bool timeline) {
  Outcome out;
  Rng rng(seed);
  sim::SimPlatform sim;
  const Script script = write_story(rng, sim);
  out.script = script.text;
  if (!timeline) sim.set_record_limit(0);
  sim.on_runaway([&] {
    std::fprintf(stderr, "explore: seed %llu ran away; replay it with %s=%llu\n%s",
                 static_cast<unsigned long long>(seed), kReplayVariable,
                 static_cast<unsigned long long>(seed), script.text.c_str());
  });
  Judge judge(sim, script);
  sim.on_examination([&] {
    if (judge.examination()) return;
    std::fprintf(stderr, "explore: seed %llu spins without an end\n%s",
                 static_cast<unsigned long long>(seed), script.text.c_str());
    std::abort();
  });
  sim.on_wait([&] { (void)(judge.check(false) && judge.flat(!timeline)); });
  (void)run_program(sim.platform());
  (void)judge.check(true);
  out.ok = judge.failure().empty();
  out.failure = judge.failure();
  if (!sim.shut_down()) {
    out.ok = false;
    out.failure = "the program did not shut down";
  }
  out.bytes = static_cast<std::int64_t>(sim.bytes().size());
  out.tones = static_cast<std::int64_t>(sim.sounds().size());
  out.windows = sim.window_opens(win::kMain);
  if (timeline) out.timeline = sim.timeline();
  return out;
}

std::string report(std::uint64_t seed, const Outcome& o) {
  const std::string n = std::to_string(seed);
  return "seed " + n + ": " + o.failure + "\nreplay: " + kReplayVariable + "=" + n + "\nscript:\n" +
         o.script + "timeline:\n" + o.timeline;
}

}  // namespace morsello::explore
