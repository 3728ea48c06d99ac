// SPDX-License-Identifier: GPL-3.0-or-later
// "Hämta aktuell dag/tid": the current minute into the start and stop fields.
#include "core/activity.h"
#include "core/layout.h"
#include "core/runs/runs.h"

namespace morsello::runs {

void clock_fill(App& app) {
  const std::string stamp = minute_stamp(app);
  place_field(app, layout::kStartField, stamp);
  place_field(app, layout::kStopField, stamp);
}

}  // namespace morsello::runs
