// SPDX-License-Identifier: GPL-3.0-or-later
// The keying line: the serial line to the keying device, which takes "1"
// for key down and "0" for key up, held in the keying port slot from the
// first element on; its line settings, the operator's words for a port that
// would not open, and the wait for the device after an open.
#pragma once

#include <cstdint>
#include <string>

#include "core/app.h"

namespace morsello::morse {

// A port name as a label shows it: at most this many UTF-16 units, a longer
// one cut with "…" (a name of 100 kB would leave the label blank).
inline constexpr std::size_t kShownPortNameUnits = 40;
std::string shown_port_name(const std::string& port);

// Why a port could not be opened, in the operator's words: "COM3 saknas".
std::string port_trouble(const std::string& port, const platform::PortFailure& failure);

// The line settings of the keying device.
platform::SerialSettings keying_line_settings();

// Keying is enabled when the port name is greater than " ".
bool keying_enabled(const App& app);

// Puts the key down or up on the keying line; a key-down opens the port
// first when the slot is empty. The keying goes on after a failure; the run's report
// counts it and says why.
void key(App& app, bool down);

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

}  // namespace morsello::morse
