// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/shell/form.h"

#include "core/settings/settings.h"

namespace morsello {

using platform::WidgetKind;
using platform::WidgetSpec;

// Builds the main window's contents: window_title gives the title text padded with 90 spaces,
// build_banner the blue banner label, and build_form one widget per layout row. build_form reads
// app.model, so the settings load must come before it.
std::string window_title() { return "Morsello version 005" + std::string(90, ' '); }

void build_banner(App& app) {
  const Place& p = layout::kBanner;
  app.platform.gui.create_widget({win::kMain, p.number, WidgetKind::Label, p.x, p.y, p.w, p.h,
                                  "MORSELLO  från Morsello-projektet", app.fonts.banner,
                                  kBannerBlue});
}

void build_form(App& app) {
  for (const FormRow& r : layout::kForm) {
    WidgetSpec spec{win::kMain, r.number, r.kind, r.x, r.y, r.w, r.h, {}, platform::kDefaultFont,
                    {}};
    // Setting rows show the loaded value, the sent-count label its kept text, and other rows their
    // fixed layout text.
    if (r.setting >= 0) {
      spec.text = app.model[r.setting];
    } else if (r.number == wid::kSentCount) {
      spec.text = app.sent_count_text;
    } else {
      spec.text = r.text;
    }
    if (r.hint) {
      spec.font = app.fonts.hint;
      spec.text_color = kHintGrey;
    }
    app.platform.gui.create_widget(spec);
  }
}

}  // namespace morsello
