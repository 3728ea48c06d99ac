// SPDX-License-Identifier: GPL-3.0-or-later
// The sound output on whatever this machine has: with no sound server,
// miniaudio's null device, which plays into nothing at the real pace. Whether
// a tone is heard, and how exactly, is for the end-to-end tests with a
// PulseAudio sink; the switching arithmetic is tested in tone_gate_test.
#include "platform/sound/audio.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "stall_probe.h"

namespace morsello::platform::sound {
namespace {

using Steady = std::chrono::steady_clock;

// Long enough for any start on a busy machine; a test that waits this long
// for a start that should come has found a fault.
constexpr std::int64_t kPatient = 5000;

double ms_since(Steady::time_point t0) {
  return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

// One period of an 800 Hz sine as 24-bit little-endian samples.
std::vector<std::uint8_t> tone_pcm(int samples = 60) {
  std::vector<std::uint8_t> pcm;
  for (int i = 0; i < samples; ++i) {
    const auto v =
        static_cast<std::int32_t>(std::lround(6710880 * std::sin(6.283185307179586 * i / samples)));
    for (int b = 0; b < 3; ++b) pcm.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  return pcm;
}

TEST(MiniaudioAudio, StartsOnTheDefaultOutputOrTheNullDevice) {
  MiniaudioAudio audio;
  EXPECT_EQ(audio.backend_name(), "");
  ASSERT_TRUE(audio.started_within(kPatient));
  EXPECT_NE(audio.backend_name(), "");
  EXPECT_TRUE(audio.started_within(0));  // harmless when started
  std::cout << "audio backend: " << audio.backend_name() << "\n";
}

// A sound server that takes the connection and never answers (as a stopped
// PulseAudio does): the start goes on on its own thread, and neither the
// wait for it, nor the beep, nor the end of the output waits past its bound.
TEST(MiniaudioAudio, AServerThatNeverAnswersHoldsUpNoCallerPastTheBound) {
  const std::string socket_path = ::testing::TempDir() + "morsello-silent-pulse";
  ::unlink(socket_path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  const char* before = std::getenv("PULSE_SERVER");
  const std::string kept = before != nullptr ? before : "";
  ::setenv("PULSE_SERVER", ("unix:" + socket_path).c_str(), 1);

  {
    MiniaudioAudio audio;
    AudioBeeper beeper(audio);
    // Each wait is held to its bound plus what a stalling machine may add; a
    // wait for the hung connect itself would never end.
    constexpr double kSlackMs = 1000.0;
    auto t0 = Steady::now();
    audio.request_start();
    EXPECT_LT(ms_since(t0), kSlackMs);  // asks, and returns at once
    const bool started = audio.started_within(kSoundStartWaitMs);
    if (started && audio.backend_name() != "PulseAudio") {
      GTEST_SKIP() << "no PulseAudio client library: started on " << audio.backend_name();
    }
    EXPECT_FALSE(started);
    EXPECT_LT(ms_since(t0), kSoundStartWaitMs + kSlackMs);
    t0 = Steady::now();
    beeper.beep(800, 100);
    EXPECT_LT(ms_since(t0), kSoundStartWaitMs + kSlackMs);
    t0 = Steady::now();
    audio.shutdown();
    EXPECT_LT(ms_since(t0), kSoundStartWaitMs + kSlackMs);
    EXPECT_FALSE(audio.started_within(0));
  }
  if (before != nullptr) {
    ::setenv("PULSE_SERVER", kept.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  // The listener stays open: the start stuck on it lives on, detached.
}

TEST(MiniaudioAudio, SoundsPlayAndStopAndOnlyWellFormedPcmMakesOne) {
  MiniaudioAudio audio;
  const auto pcm = tone_pcm();
  EXPECT_EQ(audio.make_sound(pcm, 48000, 1, 24), nullptr);  // not started yet
  ASSERT_TRUE(audio.started_within(kPatient));

  struct Row {
    const char* what;
    std::size_t bytes;
    int rate, channels, bits;
    bool makes;
  } const rows[] = {
      {"one period", pcm.size(), 48000, 1, 24, true},
      {"16-bit", 120, 48000, 1, 16, true},
      {"empty", 0, 48000, 1, 24, false},
      {"a partial sample", pcm.size() - 1, 48000, 1, 24, false},
      {"other rate", pcm.size(), 44100, 1, 24, false},
      {"stereo", pcm.size(), 48000, 2, 24, false},
      {"8-bit", pcm.size(), 48000, 1, 8, false},
  };
  for (const Row& r : rows) {
    auto sound = audio.make_sound(std::span(pcm.data(), r.bytes), r.rate, r.channels, r.bits);
    EXPECT_EQ(sound != nullptr, r.makes) << r.what;
  }

  // Elements as the keying engine makes them, also back to back and unstopped.
  for (int i = 0; i < 50; ++i) {
    auto sound = audio.make_sound(tone_pcm(), 48000, 1, 24);
    ASSERT_NE(sound, nullptr);
    sound->play_looped();
    if (i % 10 == 0) sound->play_looped();  // a restart
    if (i % 7 != 0) sound->stop();          // released while still playing otherwise
    if (i % 5 == 0) sound->stop();          // a second stop does nothing
  }
  auto left_over = audio.make_sound(pcm, 48000, 1, 24);
  left_over->play_looped();
  audio.shutdown();
  left_over->stop();
  left_over.reset();
  EXPECT_FALSE(audio.started_within(kPatient));  // the output is gone for good
  EXPECT_EQ(audio.make_sound(pcm, 48000, 1, 24), nullptr);
}

// Waits for `done` up to `ms`; whether it came.
template <typename F>
bool within(double ms, F done) {
  const auto t0 = Steady::now();
  while (!done()) {
    if (ms_since(t0) > ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// An idle program keeps no stream open: the output closes once nothing has
// used it for kSoundIdleCloseMs, never while a sound is alive, and starts
// again on the next request, with its tones and beeps as before.
TEST(MiniaudioAudio, ClosesWhenUnusedAndStartsAgainOnRequest) {
  MiniaudioAudio audio;
  AudioBeeper beeper(audio);
  auto t0 = Steady::now();
  ASSERT_TRUE(audio.started_within(kPatient));
  std::cout << "first start: " << ms_since(t0) << " ms\n";
  {
    auto sound = audio.make_sound(tone_pcm(), 48000, 1, 24);
    ASSERT_NE(sound, nullptr);
    sound->play_looped();
    std::this_thread::sleep_for(std::chrono::milliseconds(kSoundIdleCloseMs + 1000));
    EXPECT_NE(audio.backend_name(), "") << "closed under a sound still alive";
    sound->stop();
  }
  t0 = Steady::now();
  ASSERT_TRUE(within(kSoundIdleCloseMs + kPatient, [&] { return audio.backend_name().empty(); }))
      << "still open " << ms_since(t0) << " ms after its last use";
  // Not before its time: a stall can only make the close later.
  EXPECT_GE(ms_since(t0), kSoundIdleCloseMs - 50.0);
  EXPECT_EQ(audio.make_sound(tone_pcm(), 48000, 1, 24), nullptr);  // closed: no sound

  t0 = Steady::now();
  ASSERT_TRUE(audio.started_within(kPatient));
  std::cout << "start after an idle close: " << ms_since(t0) << " ms\n";
  EXPECT_NE(audio.make_sound(tone_pcm(), 48000, 1, 24), nullptr);
  t0 = Steady::now();
  beeper.beep(800, 100);
  EXPECT_GE(ms_since(t0), 100.0);
}

TEST(AudioBeeper, BeepsForItsLengthOrNotAtAll) {
  morsello::test_support::StallProbe probe;
  MiniaudioAudio audio;
  AudioBeeper beeper(audio);
  ASSERT_TRUE(audio.started_within(kPatient));
  auto t0 = Steady::now();
  beeper.beep(800, 100);
  const double took = ms_since(t0);
  EXPECT_GE(took, 100.0);
  EXPECT_TRUE(probe.within(t0, took, 400.0));

  t0 = Steady::now();
  beeper.beep(0, 100);
  beeper.beep(-800, 100);
  beeper.beep(800, 0);
  beeper.beep(800, -5);
  beeper.beep(40000, 100);  // above half the sample rate: nothing to sound
  EXPECT_TRUE(probe.within(t0, ms_since(t0), 50.0));  // any one sounding would take 100 ms

  audio.shutdown();
  t0 = Steady::now();
  beeper.beep(800, 100);  // no output: silent and immediate
  EXPECT_TRUE(probe.within(t0, ms_since(t0), 50.0));
}

}  // namespace
}  // namespace morsello::platform::sound
