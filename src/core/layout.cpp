// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/layout.h"

namespace morsello {

namespace {

platform::WidgetSpec spec_at(const Place& place, platform::WidgetKind kind,
                             const std::string& text) {
  // Only window, number, kind, position and text are set; every other field keeps WidgetSpec's
  // defaults.
  platform::WidgetSpec spec;
  spec.window = win::kMain;
  spec.number = place.number;
  spec.kind = kind;
  spec.x = place.x, spec.y = place.y, spec.w = place.w, spec.h = place.h;
  spec.text = text;
  return spec;
}

}  // namespace

void place_label(App& app, const Place& place, const std::string& text) {
  // A sunken place, such as kSentText or kSentCount, becomes a DisplayLabel; any other place
  // becomes a plain Label.
  const auto kind = place.sunken ? platform::WidgetKind::DisplayLabel : platform::WidgetKind::Label;
  app.platform.gui.create_widget(spec_at(place, kind, text));
}

void place_field(App& app, const Place& place, const std::string& text) {
  // The place's sunken flag is not looked at here: every field is an Edit.
  app.platform.gui.create_widget(spec_at(place, platform::WidgetKind::Edit, text));
}

}  // namespace morsello
