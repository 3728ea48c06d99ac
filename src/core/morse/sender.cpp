// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/morse/sender.h"

#include <utility>

#include "core/activity.h"
#include "core/layout.h"
#include "core/morse/elements.h"
#include "core/settings/settings.h"
#include "core/text.h"

namespace morsello::morse {

namespace {

// Pairs one character with its elements as a text of "." and "-"; morse_code searches the entries
// in table order and returns the first match.
struct Code {
  char32_t c;
  const char* elements;
};

// In the order the characters are tested.
constexpr Code kTable[] = {
    {U'A', ".-"},     {U'B', "-..."},   {U'C', "-.-."},   {U'D', "-.."},    {U'E', "."},
    {U'F', "..-."},   {U'G', "--."},    {U'H', "...."},   {U'I', ".."},     {U'J', ".---"},
    {U'K', "-.-"},    {U'L', ".-.."},   {U'M', "--"},     {U'N', "-."},     {U'O', "---"},
    {U'P', ".--."},   {U'Q', "--.-"},   {U'R', ".-."},    {U'S', "..."},    {U'T', "-"},
    {U'U', "..-"},    {U'V', "...-"},   {U'W', ".--"},    {U'X', "-..-"},   {U'Y', "-.--"},
    {U'Z', "--.."},   {U'Å', ".--.-"},  {U'Ä', ".-.-"},   {U'Ö', "---."},   {U'1', ".----"},
    {U'2', "..---"},  {U'3', "...--"},  {U'4', "....-"},  {U'5', "....."},  {U'6', "-...."},
    {U'7', "--..."},  {U'8', "---.."},  {U'9', "----."},  {U'0', "-----"},  {U'+', ".-.-."},
    {U'*', "...-.-"}, {U'.', ".-.-.-"}, {U',', "--..--"}, {U'-', "-....-"}, {U'=', "-...-"},
    {U'/', "-..-."},  {U'?', "..--.."}, {U'@', ".--.-."},
};

// Sounds a keyed tone of carrier_ms and then waits carrier_pause_ms, each under its own label. A
// tone that did not start ends the lead-in at once with Go and skips the pause; an Escape during
// the tone asks for a rebuild.
Flow carrier_lead_in(App& app) {
  const std::int64_t length = app.params.carrier_ms;
  place_label(app, layout::kCarrierLeadIn, "Bärvåg i " + decimal(length) + " millisekunder");
  const ToneOutcome outcome = keyed_tone(app, length);
  if (outcome == ToneOutcome::NotStarted) return Flow::Go;
  if (outcome == ToneOutcome::Escaped) return Flow::Rebuild;
  place_label(app, layout::kCarrierLeadIn, "");
  place_label(app, layout::kCarrierPause, "Paus mellan bärvåg och text");
  if (message_wait(app, app.params.carrier_pause_ms) == Flow::Rebuild) return Flow::Rebuild;
  place_label(app, layout::kCarrierPause, "");
  return Flow::Go;
}

// A space is the word gap alone, with no character gap after it. A character without elements
// returns at once and takes no time; otherwise each element is sent in turn and the character gap
// follows the last one.
Flow send_character(App& app, char32_t c) {
  if (c == U' ') return message_wait(app, app.timing.word_gap);
  const std::string_view code = morse_code(c);
  if (code.empty()) return Flow::Go;  // shown, but nothing to send
  for (const char element : code) {
    const Flow flow = element == '.' ? dot_element(app) : dash_element(app);
    if (flow == Flow::Rebuild) return Flow::Rebuild;
  }
  return message_wait(app, app.timing.char_gap);
}

}  // namespace

std::string_view morse_code(char32_t c) {
  for (const Code& entry : kTable)
    if (entry.c == c) return entry.elements;
  return {};
}

// Timing is derived again from element_ms on every call before anything is sent.
Flow send_message(App& app) {
  app.timing = timing_for(app.params.element_ms);
  std::string sent = " ";
  if (app.params.carrier_ms > 0 && carrier_lead_in(app) == Flow::Rebuild) return Flow::Rebuild;

  const std::string text = app.model[settings::kText];
  // Built once, then placed again before each character together with a clock refresh.
  const std::string number = "Meddelande nr " + decimal(app.counter) + " sänds ut";
  for (std::size_t pos = 0; pos < text.size();) {
    // Whole code points: a character outside the BMP is never split.
    const Char c = char_at(text, pos);
    pos += c.bytes.size();
    place_label(app, layout::kMessageNumber, number);
    clock_refresh(app);
    sent += c.bytes;
    place_label(app, layout::kSentText, sent);
    // An invalid UTF-8 sequence is passed as U+FFFD, which has no table entry, so it is shown but
    // not keyed.
    if (send_character(app, c.valid ? c.code : U'\uFFFD') == Flow::Rebuild) return Flow::Rebuild;
  }
  place_label(app, layout::kMessageNumber, "");
  place_label(app, layout::kRepeatPause, "Pause mellan utsändningarna");
  if (message_wait(app, app.params.repeat_pause_ms) == Flow::Rebuild) return Flow::Rebuild;
  place_label(app, layout::kRepeatPause, "");
  event_pump(app);
  return Flow::Go;
}

}  // namespace morsello::morse
