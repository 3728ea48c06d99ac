// The spine of the program: start-up, the main loop and the rebuild.
#pragma once

#include "core/app.h"

namespace morsello {

// Program entry: start-up, the main window, its loop; returns the exit code,
// which is always 0.
int run_program(platform::Platform& platform);

}  // namespace morsello
