// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/shell.h"

#include "core/activity.h"
#include "core/layout.h"
#include "core/runs/runs.h"
#include "core/settings/settings.h"
#include "core/shell/form.h"
#include "core/shell/info_window.h"

namespace morsello {

namespace {

enum class LoopEnd { Quit, Rebuild };

// The eight buttons of the main loop, tested in this order.
Flow dispatch(App& app, int number, bool& quit) {
  switch (number) {
    case wid::kSaveButton: return settings::save(app);
    case wid::kFindPortsButton: runs::port_discovery(app); return Flow::Go;
    case wid::kFetchTimeButton: runs::clock_fill(app); return Flow::Go;
    case wid::kTestButton: return runs::test_run(app);
    case wid::kCountedButton: return runs::counted_run(app);
    case wid::kTimedButton: return runs::timed_run(app);
    case wid::kInfoButton: return info_window(app);
    case wid::kQuitButton: quit = true; return Flow::Go;
    default: return Flow::Go;
  }
}

LoopEnd main_loop(App& app) {
  bool quit = false;
  // Started for an unattended beacon: the press the operator would make.
  if (app.timed_run_at_start) {
    app.timed_run_at_start = false;
    clock_refresh(app);
    if (dispatch(app, wid::kTimedButton, quit) == Flow::Rebuild) return LoopEnd::Rebuild;
  }
  for (;;) {
    clock_refresh(app);
    const platform::Event ev = app.platform.gui.wait_event();
    if (escape_released(app)) return LoopEnd::Quit;  // the event is not looked at
    if (ev.kind == platform::EventKind::Widget && dispatch(app, ev.number, quit) == Flow::Rebuild)
      return LoopEnd::Rebuild;
    if (quit) {
      app.platform.gui.close_window(win::kMain);
      return LoopEnd::Quit;
    }
  }
}

LoopEnd build_main_window(App& app) {
  auto& gui = app.platform.gui;
  gui.open_window(win::kMain, app.main_width, app.main_height, window_title(), kWhite);
  gui.start_timer(win::kMain, win::kMainTimer, win::kMainTimerPeriodMs);
  gui.mark_for_repaint(win::kMain);
  app.escape.new_window();
  build_banner(app);
  settings::load(app);
  build_form(app);
  return main_loop(app);
}

void end_of_program(App& app) {
  app.platform.audio.shutdown();
  app.keying_slot.reset();
  app.platform.gui.shutdown();
}

bool fatal_check(App& app, bool ok, const char* text) {
  if (!ok) app.platform.gui.message_box("Error", text);
  return ok;
}

// A second copy in the same folder would fight the first for the settings
// file and the keying port; it says so and ends. The box needs the display
// that the surface service opens.
bool first_copy_here(App& app) {
  if (app.platform.files.claim_folder()) return true;
  app.platform.gui.message_box("Information", "Morsello körs redan i den här mappen.");
  return false;
}

// An argument the program does not know ends it with a box: an autostart
// entry with a typo must not leave the beacon idle without a word.
bool understood(App& app, const StartOptions& options) {
  if (options.unknown.empty()) return true;
  app.platform.gui.message_box("Information", "Okänt argument: " + options.unknown +
                                                  "\nMorsello känner bara till --timed-run.");
  return false;
}

}  // namespace

StartOptions parse_command_line(const std::vector<std::string>& args, bool slash_options) {
  StartOptions options;
  for (const std::string& arg : args) {
    if (arg == "--timed-run" || (slash_options && arg == "/timed-run")) {
      options.timed_run = true;
    } else if (options.unknown.empty()) {
      options.unknown = arg;
    }
  }
  return options;
}

int run_program(platform::Platform& platform, const StartOptions& options) {
  App app(platform);
  app.main_width = 1280;
  app.main_height = 800;
  app.timed_run_at_start = options.timed_run;
  if (fatal_check(app, platform.gui.init_surface_service(),
                  "Initialisation of the drawing surface service failed.") &&
      understood(app, options) && first_copy_here(app) &&
      fatal_check(app, platform.keyboard.init(),
                  "Initialisation of the keyboard service failed.")) {
    app.fonts.hint = platform.gui.create_font("Verdana", 10, true);
    app.fonts.title = platform.gui.create_font("Verdana", 14, true);
    app.fonts.banner = platform.gui.create_font("Verdana", 16, true);
    while (build_main_window(app) == LoopEnd::Rebuild) {
    }
  }
  end_of_program(app);
  return 0;
}

}  // namespace morsello
