// SPDX-License-Identifier: GPL-3.0-or-later
// The key up before every end of the program: signals, std::exit, abort.
#pragma once

namespace morsello::platform::linux_backend {

// Sends "0" on the keying line if its key is down. Async-signal-safe, and
// harmless when the key is up.
void put_key_up();

// From here on, SIGTERM, SIGINT and SIGHUP put the key up and end the process
// with code 0; abort and crash signals put it up before their default action,
// and so does std::exit.
void install_end_signals();

}  // namespace morsello::platform::linux_backend
