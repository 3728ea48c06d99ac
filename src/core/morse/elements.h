// SPDX-License-Identifier: GPL-3.0-or-later
// Keying elements: the keyed tone that the dot, the dash and the carrier
// lead-in share, and the waits of a message, which look at Escape when long.
#pragma once

#include <cstdint>

#include "core/app.h"

namespace morsello::morse {

// Escaped: Escape was released during a long key-down; the key is up again.
enum class ToneOutcome { NotStarted, NoSound, Done, Escaped };

// Every duration of a message follows from the element length U; the
// multiples are held at the ends of the 64-bit range instead of overflowing.
Timing timing_for(std::int64_t element_ms);

// Holds the key down for `key_down_ms` with the side tone following it; keys
// without a tone when the sound output has not started in time.
ToneOutcome keyed_tone(App& app, std::int64_t key_down_ms);

// Escape released check, then a dot; asks for a rebuild on Escape.
Flow dot_element(App& app);
// A dash; looks at the keyboard only in waits longer than a second.
Flow dash_element(App& app);

// Waits `ms` milliseconds; 0 or less returns at once.
void wait(App& app, std::int64_t ms);

// Waits longer than this examine Escape while they run: a carrier, a dash or
// a pause of hours must not leave the operator without a way out.
inline constexpr std::int64_t kLongWaitMs = 1000;
inline constexpr std::int64_t kEscapePollMs = 20;

// How long before a tone that may come after a silence the sound output is
// asked to start: its start takes some 100 ms, and on Windows the first
// 1.5 s after it are held back (the output may drop them). Shorter than the
// idle close, so that a request at this lead keeps an open output open.
inline constexpr std::int64_t kSoundWarmUpMs = 3000;
static_assert(kSoundWarmUpMs < platform::kSoundIdleCloseMs);

// A wait of a message: as `wait`, but one longer than kLongWaitMs examines
// Escape about every kEscapePollMs and asks for a rebuild when it is released.
// One longer than the sound output's idle close asks for the output
// kSoundWarmUpMs before its end, so that the tone after it starts whole.
Flow message_wait(App& app, std::int64_t ms);

}  // namespace morsello::morse
