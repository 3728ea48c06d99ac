// The warm-up around the shared miniaudio output: asked for with the program,
// the first tone held until kWarmUpMs after the output began to play. Cannot: tell when a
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
  if (!warm_) {
    // Once in the program's life, and only for a tone asked for within
    // kWarmUpMs of the program's start.
    const std::int64_t left = kWarmUpMs - output_.ms_since_started();
    if (left > 0) Sleep(static_cast<DWORD>(left));
    warm_ = true;
  }
  return true;
}

std::unique_ptr<Sound> WindowsAudio::make_sound(std::span<const std::uint8_t> pcm, int sample_rate,
                                                int channels, int bits_per_sample) {
  return output_.make_sound(pcm, sample_rate, channels, bits_per_sample);
}

}  // namespace morsello::platform::windows_backend
