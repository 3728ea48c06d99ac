// SPDX-License-Identifier: GPL-3.0-or-later
// Sound output on Windows: the miniaudio output shared with Linux (WASAPI on
// Windows), asked for at program start so that it runs well before the first
// tone. Cannot: know when a device really sounds what it is given. Tests
// cannot check under Wine: WASAPI on real hardware (Wine maps it to PulseAudio).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/platform.h"
#include "platform/sound/audio.h"

namespace morsello::platform::windows_backend {

class WindowsAudio final : public Audio {
 public:
  void request_start() override { output_.request_start(); }
  // One that finds the output just started also waits for what is left of
  // its warm-up.
  bool started_within(std::int64_t wait_ms) override;
  std::unique_ptr<Sound> make_sound(std::span<const std::uint8_t> pcm, int sample_rate,
                                    int channels, int bits_per_sample) override;
  void shutdown() override { output_.shutdown(); }

 private:
  sound::MiniaudioAudio output_;
};

}  // namespace morsello::platform::windows_backend
