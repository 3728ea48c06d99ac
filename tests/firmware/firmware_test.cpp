// SPDX-License-Identifier: GPL-3.0-or-later
// The keying device's firmware in a simulated ATmega328P: bytes go into the
// UART at chosen simulated times and the key pin's edges come out with
// theirs. The ELF under test is the one `make flash` writes to the Uno.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim_uno.h"

namespace morsello::firmware_test {

namespace {

std::string elf_path() { return MORSELLO_KEYER_ELF; }

constexpr std::uint64_t ms(double v) { return static_cast<std::uint64_t>(v * 16'000.0); }

// One frame at 9600 baud is 1.04 ms; the interrupt adds microseconds. An
// edge sooner than a frame means the UART runs at another speed.
constexpr std::uint64_t kByteToEdge = ms(1.2);
constexpr std::uint64_t kFrameAt9600 = ms(1.0);
constexpr std::uint64_t kLimit = ms(MORSELLO_KEY_DOWN_LIMIT_S * 1000.0);

std::string timeline(const SimUno& uno) {
  std::string s = "key pin edges:";
  for (const Edge& e : uno.key_edges()) {
    char line[64];
    std::snprintf(line, sizeof line, "\n  %12.3f ms %s", ms_of_cycles(e.cycle),
                  e.high ? "high" : "low");
    s += line;
  }
  return s;
}

struct Sent {
  double at_ms;
  std::uint8_t byte;
};

struct Expected {
  std::size_t after;  // index of the byte the edge must follow
  bool high;
};

struct Case {
  const char* name;
  std::vector<Sent> bytes;
  std::vector<Expected> edges;
};

// Feeds the bytes at their times and checks that exactly the expected edges
// happen, each within a frame and an interrupt of its byte.
void check_case(const Case& c) {
  SCOPED_TRACE(c.name);
  SimUno uno(elf_path());
  for (const Sent& s : c.bytes) {
    uno.run_until(ms(s.at_ms));
    uno.send(s.byte);
  }
  uno.run_until(ms(c.bytes.back().at_ms + 50));
  const auto& edges = uno.key_edges();
  ASSERT_EQ(edges.size(), c.edges.size()) << timeline(uno);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const std::uint64_t sent = ms(c.bytes[c.edges[i].after].at_ms);
    EXPECT_EQ(edges[i].high, c.edges[i].high) << "edge " << i << "\n" << timeline(uno);
    EXPECT_GE(edges[i].cycle, sent + kFrameAt9600) << "edge " << i << "\n" << timeline(uno);
    EXPECT_LE(edges[i].cycle, sent + kByteToEdge) << "edge " << i << "\n" << timeline(uno);
  }
  EXPECT_EQ(uno.sent_bytes(), 0U) << "the device never answers";
  // The LED shows the same key, edge for edge.
  ASSERT_EQ(uno.led_edges().size(), edges.size()) << timeline(uno);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(uno.led_edges()[i].high, edges[i].high);
    EXPECT_LE(uno.led_edges()[i].cycle - edges[i].cycle, ms(0.01));
  }
}

TEST(Firmware, EachKeyingByteMovesThePinWithinAFrame) {
  const std::vector<Case> cases = {
      {"one element", {{10, '1'}, {70, '0'}}, {{0, true}, {1, false}}},
      {"a dot and a dash at 20 ms",
       {{10, '1'}, {30, '0'}, {50, '1'}, {110, '0'}},
       {{0, true}, {1, false}, {2, true}, {3, false}}},
      // Nearly back-to-back frames (simavr takes 1.15 ms a frame, the wire
      // 1.04 ms): every byte counts, none is merged or lost.
      {"bytes with no gap",
       {{10, '1'}, {11.2, '0'}, {12.4, '1'}, {13.6, '0'}},
       {{0, true}, {1, false}, {2, true}, {3, false}}},
      {"a second 1 and a second 0 change nothing",
       {{10, '1'}, {20, '1'}, {30, '0'}, {40, '0'}},
       {{0, true}, {2, false}}},
  };
  for (const Case& c : cases) check_case(c);
}

TEST(Firmware, OtherBytesChangeNothing) {
  // Line ends, digits, letters, the keying bytes with the top bit set, NUL.
  const std::vector<std::uint8_t> others = {'\r', '\n', '2',  '9',  'a',  'A', ' ',
                                            0x00, 0xff, 0xb1, 0xb0, 0x11, 0x10};
  std::vector<Sent> bytes;
  double t = 10;
  for (std::uint8_t b : others) bytes.push_back({t += 5, b});  // while the key is up
  const std::size_t down = bytes.size();
  bytes.push_back({t += 5, '1'});
  for (std::uint8_t b : others) bytes.push_back({t += 5, b});  // while it is down
  const std::size_t up = bytes.size();
  bytes.push_back({t += 5, '0'});
  check_case({"other bytes", bytes, {{down, true}, {up, false}}});
}

TEST(Firmware, KeyIsLowFromPowerOnAndThroughReset) {
  SimUno uno(elf_path());
  // Driven low within the start-up code, before main and long before the
  // first byte could arrive.
  uno.run_until(ms(0.05));
  EXPECT_TRUE(uno.key_output());
  EXPECT_FALSE(uno.key_high());
  uno.run_until(ms(500));
  EXPECT_TRUE(uno.key_edges().empty()) << timeline(uno);
  EXPECT_FALSE(uno.led_high());

  uno.send('1');
  uno.run_until(ms(510));
  ASSERT_TRUE(uno.key_high()) << timeline(uno);
  uno.reset();
  EXPECT_FALSE(uno.key_high());
  uno.run_until(ms(510.05));
  EXPECT_TRUE(uno.key_output());
  EXPECT_FALSE(uno.key_high());
  uno.run_until(ms(1000));
  EXPECT_FALSE(uno.key_high()) << timeline(uno);
  EXPECT_FALSE(uno.led_high());
  // And it keys again after the reset.
  uno.send('1');
  uno.run_until(ms(1010));
  EXPECT_TRUE(uno.key_high()) << timeline(uno);
}

TEST(Firmware, HeldKeyIsReleasedAtTheLimitAndTheNextOneKeysAgain) {
  SimUno uno(elf_path());
  uno.run_until(ms(10));
  uno.send('1');
  const std::uint64_t down_at = ms(10);
  // A repeated "1" does not stretch the limit: it counts from the key-down.
  uno.run_until(down_at + kLimit / 2);
  uno.send('1');
  uno.run_until(down_at + kLimit + ms(2000));
  const auto edges = uno.key_edges();
  ASSERT_EQ(edges.size(), 2U) << timeline(uno);
  EXPECT_TRUE(edges[0].high);
  EXPECT_FALSE(edges[1].high);
  // Released at the limit, measured from the key-down edge, to the
  // millisecond (the timer counts whole seconds from that edge).
  const std::uint64_t held = edges[1].cycle - edges[0].cycle;
  EXPECT_GE(held, kLimit - ms(1)) << timeline(uno);
  EXPECT_LE(held, kLimit + ms(1)) << timeline(uno);
  EXPECT_FALSE(uno.led_high());

  uno.send('1');
  uno.run_until(uno.now() + ms(100));
  uno.send('0');
  uno.run_until(uno.now() + ms(100));
  ASSERT_EQ(uno.key_edges().size(), 4U) << timeline(uno);
  EXPECT_TRUE(uno.key_edges()[2].high);
  EXPECT_FALSE(uno.key_edges()[3].high);
  // A normal key-down just under the limit is left alone.
  uno.send('1');
  uno.run_until(uno.now() + kLimit - ms(50));
  EXPECT_TRUE(uno.key_high()) << timeline(uno);
  uno.send('0');
  uno.run_until(uno.now() + ms(10));
  EXPECT_FALSE(uno.key_high());
}

}  // namespace

}  // namespace morsello::firmware_test
