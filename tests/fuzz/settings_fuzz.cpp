// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the settings load, with the real POSIX file code under the simulated
// platform, and the form number conversion. Besides the sanitizers' findings,
// it checks one property: whatever a load gives survives a save and the next
// load unchanged. `make fuzz` runs it under libFuzzer; the replay test feeds
// it the saved corpus in tests/fuzz/corpus.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app.h"
#include "core/numbers.h"
#include "core/settings/settings.h"
#include "platform/sim/sim_platform.h"

namespace {

morsello::sim::SimPlatform& simulated() {
  // One folder for the whole run; nothing of a run is recorded, so memory
  // stays flat over millions of inputs.
  static morsello::sim::SimPlatform sim;
  static const bool quiet = (sim.set_record_limit(0), true);
  (void)quiet;
  return sim;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morsello;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Every line, and the whole input, as a field's text.
  std::string_view rest(bytes);
  for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;
       rest.remove_prefix(end + 1))
    (void)form_number(rest.substr(0, end));
  (void)form_number(bytes);

  sim::SimPlatform& sim = simulated();
  sim.write_file(settings::kFileName, bytes);
  App loaded(sim.platform());
  settings::load(loaded);
  settings::SettingsTable table;
  for (int i = 0; i < kSettingsCount; ++i) table[i] = {settings::key_of(i), loaded.model[i]};
  if (sim.platform().files.replace(settings::kFileName, settings::write_step(table)) !=
      platform::FileFault::None)
    __builtin_trap();
  App again(sim.platform());
  settings::load(again);
  if (again.model != loaded.model) __builtin_trap();
  if (!sim.boxes().empty()) __builtin_trap();  // a readable file never shows a box
  return 0;
}
