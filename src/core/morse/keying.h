// Keying elements and the keying line: the dot and the dash, the keyed tone
// they share with the carrier lead-in, and the serial line to the keying
// device, which takes "1" for key down and "0" for key up.
#pragma once

#include <cstdint>
#include <string>

#include "core/app.h"

namespace morsello::morse {

// Escaped: Escape was released during a long key-down; the key is up again.
enum class ToneOutcome { NotStarted, NoSound, Done, Escaped };

// A port name as a label shows it: at most this many UTF-16 units, a longer
// one cut with "…" (a name of 100 kB would leave the label blank).
inline constexpr std::size_t kShownPortNameUnits = 40;
std::string shown_port_name(const std::string& port);

// Why a port could not be opened, in the operator's words: "COM3 saknas".
std::string port_trouble(const std::string& port, const platform::PortFailure& failure);

// The line settings of the keying device.
platform::SerialSettings keying_line_settings();

// Every duration of a message follows from the element length U; the
// multiples are held at the ends of the 64-bit range instead of overflowing.
Timing timing_for(std::int64_t element_ms);

// Keying is enabled when the port name is greater than " ".
bool keying_enabled(const App& app);

// Holds the key down for `key_down_ms` with the side tone following it; keys
// without a tone when the sound output has not started in time.
ToneOutcome keyed_tone(App& app, std::int64_t key_down_ms);

// Escape released check, then a dot; asks for a rebuild on Escape.
Flow dot_element(App& app);
// A dash; looks at the keyboard only in waits longer than a second.
Flow dash_element(App& app);

// Opens the keying port into the slot; a failure leaves the slot as it was.
// True when it opened the port anew.
bool request_keying_connection(App& app);

// How long the keying device needs after its port is opened: an Arduino
// resets when the port raises DTR, and its bootloader drops what arrives
// for up to about 1.6 s.
inline constexpr std::int64_t kDeviceSettleMs = 2000;

// Before a run's first element: opens the keying port now and, when that
// opened it anew, waits out the device's reset with a notice on the form, so
// that no element is lost to it. A port already held costs nothing. Escape
// released during that wait ends it with a rebuild.
Flow prepare_keying_line(App& app);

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
