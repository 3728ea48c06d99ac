// SPDX-License-Identifier: GPL-3.0-or-later
// The spine of the program: start-up, the main loop and the rebuild.
#pragma once

#include <string>
#include <vector>

#include "core/app.h"

namespace morsello {

// What the command line asks for. Without arguments the program starts as
// from the menu.
struct StartOptions {
  bool timed_run = false;  // press "Tid start/stopp" once after the first build
  std::string unknown;     // the first argument not understood
};

// The arguments after the program's name. "--timed-run" everywhere, and
// "/timed-run" where `slash_options` (Windows).
StartOptions parse_command_line(const std::vector<std::string>& args, bool slash_options);

// Program entry: start-up, the main window, its loop; returns the exit code,
// which is always 0.
int run_program(platform::Platform& platform, const StartOptions& options = {});

}  // namespace morsello
