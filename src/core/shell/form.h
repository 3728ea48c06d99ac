// SPDX-License-Identifier: GPL-3.0-or-later
// The main window form: its title, banner and widgets.
#pragma once

#include <string>

#include "core/layout.h"

namespace morsello {

// "Morsello version 005" followed by 90 spaces.
std::string window_title();

// The banner label; made before the settings are loaded.
void build_banner(App& app);
// Every other widget of the form, from the settings model.
void build_form(App& app);

}  // namespace morsello
