// SPDX-License-Identifier: GPL-3.0-or-later
// The transmission log: morsello-log.txt beside the settings file, one line
// when a transmission (one message) begins and one when it ends or is
// aborted, so that an unattended night can be read afterwards. A log that
// cannot be written never holds up keying; the run's end label says so.
#pragma once

#include <cstdint>
#include <string>

#include "core/app.h"

namespace morsello::runs {

inline constexpr const char* kLogName = "morsello-log.txt";
inline constexpr const char* kOldLogName = "morsello-log.1.txt";
// At this size the log becomes the old log and a new one begins.
inline constexpr std::int64_t kLogRotateBytes = 1024 * 1024;

// The message sender for one transmission of a run whose button says `kind`,
// with its log lines around it; both lie outside the message's timing.
Flow send_logged(App& app, const char* kind);

// "morsello-log.txt kunde inte skrivas (...)" when a line of this run
// failed; empty otherwise.
std::string log_trouble(const App& app);

// "2025-11-27 14:20:02 UTC" of milliseconds since 1970 UTC.
std::string utc_text(std::int64_t utc_ms);

}  // namespace morsello::runs
