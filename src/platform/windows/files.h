// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file operations on Win32, names relative to the working directory,
// and the claim on the folder (a named mutex). Cannot: create a file through
// a dangling symbolic link (rare on Windows, where links need privileges).
// Tests cannot check under Wine: sharing violations and ACLs as Windows has
// them (Wine maps share modes onto its own locks).
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace morsello::platform::windows_backend {

// The reason of a GetLastError() value, for the operator.
FileFault fault_of(unsigned long error);

class Win32Files final : public Files {
 public:
  Win32Files() = default;
  ~Win32Files() override;
  Win32Files(const Win32Files&) = delete;
  Win32Files& operator=(const Win32Files&) = delete;

  FileRead read(const std::string& name) override;
  FileFault create(const std::string& name, const std::string& bytes) override;
  FileFault replace(const std::string& name, const std::string& bytes) override;
  FileAppend append(const std::string& name, const std::string& bytes) override;
  FileFault rename(const std::string& from, const std::string& to) override;
  void set_end_line(const std::string& name, const std::string& head, const std::string& tail,
                    std::int64_t since_utc_ms) override;
  bool claim_folder() override;

 private:
  void withdraw_end_line();

  void* folder_claim_ = nullptr;   // the mutex handle, held until the end
  void* end_line_file_ = nullptr;  // the file of an armed end line
};

}  // namespace morsello::platform::windows_backend
