// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry on Windows: builds the Win32 platform and hands it to the
// program. Cannot: report anything before a window exists other than by a
// message box (a -mwindows program has no console). Tests cannot check under
// Wine: how Windows places the first window of a process started from Explorer.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/shell/shell.h"
#include "platform/windows/audio.h"
#include "platform/windows/beeper.h"
#include "platform/windows/clock.h"
#include "platform/windows/files.h"
#include "platform/windows/gui.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/serial.h"
#include "platform/windows/session_end.h"
#include "platform/windows/wide.h"

namespace {

// The arguments after the program's name, split as the C runtime would.
std::vector<std::string> arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (argv == nullptr) return out;
  for (int i = 1; i < count; ++i)
    out.push_back(morsello::platform::windows_backend::narrow(argv[i]));
  LocalFree(argv);
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  using namespace morsello::platform::windows_backend;
  // The program blocks its one thread for whole transmissions. A ghost window
  // that Windows would put over ours after 5 s would take the foreground, and
  // with it the Escape key, from our main window.
  DisableProcessWindowsGhosting();
  guard_other_ends();
  WindowsAudio audio;
  audio.request_start();
  Win32Gui gui(instance);
  Win32Keyboard keyboard(gui);
  Win32Serial serial;
  Kernel32Beeper beeper;
  Win32Clock clock;
  // Labels changed during blocking work are drawn as the next wait begins.
  clock.set_before_wait([&gui] { gui.repaint_now(); });
  keyboard.set_before_wait([&gui] { gui.repaint_now(); });
  Win32Files files;
  morsello::platform::Platform platform{gui, keyboard, serial, audio, clock, beeper, files};
  morsello::run_program(platform, morsello::parse_command_line(arguments(), true));
  return 0;
}
