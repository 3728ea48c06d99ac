// SPDX-License-Identifier: GPL-3.0-or-later
// Where everything of the main window stands: window and widget numbers,
// colours, the form's rows and every position a status label is placed at.
// Keeping the coordinates here means a layout change is one file's change.
#pragma once

#include <string>

#include "core/app.h"
#include "core/settings/settings.h"

namespace morsello {

namespace win {
inline constexpr int kMain = 7;
inline constexpr int kInfo = 54;
inline constexpr int kMainTimer = 123;
inline constexpr int kMainTimerPeriodMs = 250;
}  // namespace win

// Widget numbers of the main window.
namespace wid {
inline constexpr int kStatus = 9;
inline constexpr int kCarrierStatus = 10;
inline constexpr int kBanner = 11;
inline constexpr int kCurrentText = 12;
inline constexpr int kSavedNotice = 13;
inline constexpr int kCurrentTextCaption = 14;
inline constexpr int kTestNotice = 15;
inline constexpr int kCountedNotice = 16;
inline constexpr int kClock = 17;
inline constexpr int kSentCountCaption = 19;
inline constexpr int kDeviceNotice = 18;
inline constexpr int kSentCount = 20;
inline constexpr int kPortField = 24;
inline constexpr int kToneField = 26;
inline constexpr int kDotField = 28;
inline constexpr int kTextField = 30;
inline constexpr int kCarrierField = 32;
inline constexpr int kCarrierPauseField = 34;
inline constexpr int kRepeatPauseField = 36;
inline constexpr int kCountField = 38;
inline constexpr int kStartField = 40;
inline constexpr int kStopField = 42;
inline constexpr int kSaveButton = 45;
inline constexpr int kFetchTimeButton = 46;
inline constexpr int kFindPortsButton = 47;
inline constexpr int kTestButton = 48;
inline constexpr int kCountedButton = 49;
inline constexpr int kTimedButton = 50;
inline constexpr int kInfoButton = 51;
inline constexpr int kQuitButton = 53;
}  // namespace wid

inline constexpr platform::Rgb kWhite{255, 255, 255};
inline constexpr platform::Rgb kBannerBlue{100, 100, 255};
inline constexpr platform::Rgb kHintGrey{100, 100, 100};

// One widget of the form as built from the settings model.
struct FormRow {
  int number;
  platform::WidgetKind kind;
  int x, y, w, h;
  const char* text;  // null: the value of `setting`
  int setting;       // index into the settings model, -1 for none
  bool hint;         // hint font and grey
};

// A place a label is created at, anew each time its text changes.
struct Place {
  int number;
  int x, y, w, h;
  bool sunken = false;
};

namespace layout {

using platform::WidgetKind;

inline constexpr Place kBanner{wid::kBanner, 400, 30, 600, 30};
inline constexpr Place kClock{wid::kClock, 950, 30, 300, 40};

// clang-format off
// Creation order of the form after the banner; edit fields take their text
// from the settings model.
inline constexpr FormRow kForm[] = {
    {21, WidgetKind::Label, 120, 140, 600, 20, "Fyll i alla fält med relevant information!", -1, true},
    {22, WidgetKind::Label, 120, 170, 600, 20, "Avbryt ej färdig utsändning med Escape!", -1, true},
    {23, WidgetKind::Label, 120, 250, 200, 20, "Comport", -1, false},
    {wid::kPortField, WidgetKind::UpperEdit, 320, 250, 50, 20, nullptr, settings::kPort, false},
    {25, WidgetKind::Label, 120, 280, 200, 20, "Ton i Hertz", -1, false},
    {wid::kToneField, WidgetKind::Edit, 320, 280, 50, 20, nullptr, settings::kTone, false},
    {27, WidgetKind::Label, 120, 310, 200, 20, "Teckenlängd i mS", -1, false},
    {wid::kDotField, WidgetKind::Edit, 320, 310, 50, 20, nullptr, settings::kDot, false},
    {29, WidgetKind::Label, 120, 340, 200, 20, "Text du vill sända", -1, false},
    {wid::kTextField, WidgetKind::UpperEdit, 320, 340, 900, 20, nullptr, settings::kText, false},
    {wid::kCurrentTextCaption, WidgetKind::Label, 120, 370, 200, 20, "Aktuell text som sänds just nu", -1, false},
    {wid::kCurrentText, WidgetKind::DisplayLabel, 320, 370, 900, 20, "", -1, false},
    {31, WidgetKind::Label, 120, 400, 200, 20, "Ev. bärvåg i mS före texten", -1, false},
    {wid::kCarrierField, WidgetKind::Edit, 320, 400, 50, 20, nullptr, settings::kCarrier, false},
    {33, WidgetKind::Label, 120, 430, 200, 20, "Pause i mS mellan bärvåg och text", -1, false},
    {wid::kCarrierPauseField, WidgetKind::Edit, 320, 430, 50, 20, nullptr, settings::kCarrierPause, false},
    {35, WidgetKind::Label, 120, 460, 200, 20, "Pause i mS mellan sändningarna", -1, false},
    {wid::kRepeatPauseField, WidgetKind::Edit, 320, 460, 50, 20, nullptr, settings::kRepeatPause, false},
    {37, WidgetKind::Label, 120, 490, 200, 20, "Antal utsändningar du vill köra", -1, false},
    {wid::kCountField, WidgetKind::Edit, 320, 490, 50, 20, nullptr, settings::kCount, false},
    {wid::kSentCountCaption, WidgetKind::Label, 120, 520, 200, 20, "Antal körda utsändningar ", -1, false},
    {wid::kSentCount, WidgetKind::DisplayLabel, 320, 520, 50, 20, nullptr, -1, false},
    {wid::kStatus, WidgetKind::Label, 420, 520, 200, 20, "", -1, false},
    {39, WidgetKind::Label, 120, 550, 200, 20, "Start     åååå-mm-dd tt:mm", -1, false},
    {wid::kStartField, WidgetKind::Edit, 320, 550, 100, 20, nullptr, settings::kStart, false},
    {41, WidgetKind::Label, 120, 580, 200, 20, "Stopp   åååå-mm-dd tt:mm", -1, false},
    {wid::kStopField, WidgetKind::Edit, 320, 580, 100, 20, nullptr, settings::kStop, false},
    {wid::kFindPortsButton, WidgetKind::Button, 380, 250, 150, 20, "Hämta anslutna portar", -1, false},
    {wid::kFetchTimeButton, WidgetKind::Button, 430, 550, 150, 20, "Hämta aktuell dag/tid", -1, false},
    {wid::kSaveButton, WidgetKind::Button, 120, 700, 100, 20, "Spara", -1, false},
    {wid::kTestButton, WidgetKind::Button, 250, 700, 100, 20, "Testa slingan", -1, false},
    {wid::kCountedButton, WidgetKind::Button, 380, 700, 100, 20, "Kör n antal TX", -1, false},
    {wid::kTimedButton, WidgetKind::Button, 510, 700, 100, 20, "Tid start/stopp", -1, false},
    {wid::kInfoButton, WidgetKind::Button, 640, 700, 100, 20, "Information", -1, false},
    {wid::kQuitButton, WidgetKind::Button, 1030, 700, 100, 20, "Avsluta", -1, false},
};

// Status labels, each where its activity shows it. Some share a widget
// number and so replace one another.
inline constexpr Place kCarrierLeadIn   {wid::kCarrierStatus, 390, 400, 200, 20};
inline constexpr Place kCarrierPause    {wid::kCarrierStatus, 390, 430, 200, 20};
inline constexpr Place kMessageNumber   {wid::kStatus,        390, 490, 200, 20};
inline constexpr Place kSentText        {wid::kCurrentText,   320, 370, 800, 20, true};
inline constexpr Place kRepeatPause     {wid::kStatus,        390, 460, 200, 20};
inline constexpr Place kRunEnd          {wid::kStatus,        390, 520, 200, 20};
inline constexpr Place kRunEndReport    {wid::kStatus,        390, 520, 600, 20};  // "Klart" and why nothing was keyed
inline constexpr Place kRunEndLogReport {wid::kStatus,        390, 520, 880, 20};  // ... and why the log was not written
inline constexpr Place kSentCount       {wid::kSentCount,     320, 520,  50, 20, true};
inline constexpr Place kTestNotice      {wid::kTestNotice,    255, 680, 200, 20};
inline constexpr Place kCountedNotice   {wid::kCountedNotice, 385, 680, 200, 20};
inline constexpr Place kTimedWait       {wid::kStatus,        515, 680, 200, 20};
inline constexpr Place kSavedNotice     {wid::kSavedNotice,   130, 680, 200, 20};
inline constexpr Place kSavedNoticeBlank{wid::kSavedNotice,   125, 680, 200, 20};
inline constexpr Place kDeviceSettle   {wid::kDeviceNotice,  540, 250, 250, 20};
inline constexpr Place kPortTrouble    {wid::kDeviceNotice,  540, 250, 700, 20};  // why the port did not open
inline constexpr Place kStartField      {wid::kStartField,    320, 550, 100, 20};
inline constexpr Place kStopField       {wid::kStopField,     320, 580, 100, 20};
// clang-format on

}  // namespace layout

// Creates a plain (or sunken) label in the main window anew at `place`.
void place_label(App& app, const Place& place, const std::string& text);
// Creates an edit field in the main window anew at `place`.
void place_field(App& app, const Place& place, const std::string& text);

}  // namespace morsello
