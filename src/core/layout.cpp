#include "core/layout.h"

namespace morsello {

void place_label(App& app, const Place& place, const std::string& text) {
  app.platform.gui.create_widget(
      {win::kMain,
       place.number,
       place.sunken ? platform::WidgetKind::DisplayLabel : platform::WidgetKind::Label,
       place.x,
       place.y,
       place.w,
       place.h,
       text,
       platform::kDefaultFont,
       {}});
}

void place_field(App& app, const Place& place, const std::string& text) {
  app.platform.gui.create_widget({win::kMain,
                                  place.number,
                                  platform::WidgetKind::Edit,
                                  place.x,
                                  place.y,
                                  place.w,
                                  place.h,
                                  text,
                                  platform::kDefaultFont,
                                  {}});
}

}  // namespace morsello
