// SPDX-License-Identifier: GPL-3.0-or-later
// The warm-up around the shared miniaudio output: the first tone after each
// start held until kWarmUpMs after the output began to play. Cannot: tell when a
// device really plays what it is given. Tests cannot check under Wine: WASAPI
// on real hardware, only Wine's own over PulseAudio.
//
// An output can drop what it gets in its first moments: under Wine over a
// PulseAudio sink that sleeps when idle, the first 0.9 s of a fresh start were
// lost, and USB, HDMI and Bluetooth outputs on Windows wake up the same way.
#include "platform/windows/audio.h"

#include <windows.h>

namespace morsello::platform::windows_backend {

namespace {

constexpr std::int64_t kWarmUpMs = 1500;

}  // namespace

bool WindowsAudio::started_within(std::int64_t wait_ms) {
  if (!output_.started_within(wait_ms)) return false;
  // After every start, the output closes when idle: a tone asked for within
  // kWarmUpMs of the start waits for the rest. The runs ask for the start
  // earlier than that, so this wait is usually over before it begins.
  const std::int64_t left = kWarmUpMs - output_.ms_since_started();
  if (left > 0) Sleep(static_cast<DWORD>(left));
  return true;
}

std::unique_ptr<Sound> WindowsAudio::make_sound(std::span<const std::uint8_t> pcm, int sample_rate,
                                                int channels, int bits_per_sample) {
  return output_.make_sound(pcm, sample_rate, channels, bits_per_sample);
}

}  // namespace morsello::platform::windows_backend
