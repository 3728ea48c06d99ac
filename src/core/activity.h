// SPDX-License-Identifier: GPL-3.0-or-later
// What every activity shares with the main loop: the Escape examination, the
// clock label, the pump steps and the minute stamp.
#pragma once

#include <string>

#include "core/app.h"

namespace morsello {

// One keyboard examination; true when it reports Escape released.
bool escape_released(App& app);

// A modal box with one OK button. Escape counts again only once it has been
// seen up after the box, so the key that closed the box ends nothing.
void show_box(App& app, const std::string& title, const std::string& text);

// Re-creates the clock label when the displayed second has changed.
void clock_refresh(App& app);

// Paints what is pending and lets at most one pending event be handled;
// a button press taken here runs nothing.
void pump_step(App& app);

// Two pump steps.
void event_pump(App& app);

// "%yyyy-%mm-%dd %hh:%ii" of the local time now.
std::string minute_stamp(App& app);

// The minute stamp `seconds` after the local time now, counted on the
// calendar (a change of daylight saving time in between is not seen).
std::string minute_stamp_after(App& app, std::int64_t seconds);

}  // namespace morsello
