// SIGTERM, SIGINT and SIGHUP: the key up, then the end of the program.
#pragma once

namespace morsello::platform::linux_backend {

// From here on, each of the three signals sends "0" on the keying line if the
// key is down and ends the process with code 0.
void install_end_signals();

}  // namespace morsello::platform::linux_backend
