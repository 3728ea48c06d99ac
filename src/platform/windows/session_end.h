// SPDX-License-Identifier: GPL-3.0-or-later
// The end of the Windows session (logout, shutdown) while the program runs.
#pragma once

namespace morsello::platform::windows_backend {

// Sends "0" on the keying line if the key is down and ends the process with
// code 0; the side tone ends with the process. Never returns.
[[noreturn]] void end_for_session();

// From here on, std::exit and abort (a failed assertion, std::terminate) put
// the key up too before the process ends.
void guard_other_ends();

}  // namespace morsello::platform::windows_backend
