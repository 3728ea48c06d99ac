// SPDX-License-Identifier: GPL-3.0-or-later
// Silences ALSA's and JACK's own messages on Linux while miniaudio probes them.
// Cannot: quiet a library miniaudio would load under another name. Tests
// cannot check: the hooks of libraries this machine lacks.
#pragma once

namespace morsello::platform::linux_backend {

// Keeps ALSA and JACK from printing to stderr while miniaudio looks for a
// working sound backend; sound failures are silent in this program.
void quiet_sound_libraries();

}  // namespace morsello::platform::linux_backend
