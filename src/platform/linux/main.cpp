// SPDX-License-Identifier: GPL-3.0-or-later
// Program entry on Linux: builds the X11/FLTK, termios and miniaudio platform
// and hands it to the program. Cannot: run without an X display (it says so
// and ends with code 0). Tests cannot check: X servers other than Xvfb.
#include <cstdio>
#include <string>
#include <vector>

#include "core/shell/shell.h"
#include "platform/linux/clock.h"
#include "platform/linux/end_signals.h"
#include "platform/linux/gui.h"
#include "platform/linux/keyboard.h"
#include "platform/linux/quiet_sound_libraries.h"
#include "platform/linux/realtime.h"
#include "platform/linux/serial.h"
#include "platform/posix/files.h"
#include "platform/sound/audio.h"

int main(int argc, char** argv) {
  using namespace morsello::platform::linux_backend;
  // Checked here: the toolkit would end the process with code 1 on its own.
  if (!x_display_available()) {
    std::fputs("morsello: cannot open the X display (is DISPLAY set?)\n", stderr);
    return 0;
  }
  const auto options =
      morsello::parse_command_line(std::vector<std::string>(argv + (argc > 0), argv + argc), false);
  install_end_signals();
  FltkGui gui;
  X11Keyboard keyboard(gui);
  TermiosSerial serial;
  quiet_sound_libraries();
  // The side tone's thread at the same low real-time priority as the user-
  // interface thread: other programs' load must not starve the output.
  morsello::platform::sound::MiniaudioAudio audio(ask_for_realtime);
  // Labels changed during blocking work are drawn as the next wait begins.
  const auto repaint = [&gui] { gui.repaint_now(); };
  morsello::platform::sound::AudioBeeper beeper(audio, repaint);
  LinuxClock clock;
  clock.set_before_wait(repaint);
  keyboard.set_before_wait(repaint);
  morsello::platform::posix::PosixFiles files;
  morsello::platform::Platform platform{gui, keyboard, serial, audio, clock, beeper, files};
  return morsello::run_program(platform, options);
}
