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

class Win32Files final : public Files {
 public:
  Win32Files() = default;
  ~Win32Files() override;
  Win32Files(const Win32Files&) = delete;
  Win32Files& operator=(const Win32Files&) = delete;

  FileRead read(const std::string& name) override;
  FileFault create(const std::string& name, const std::string& bytes) override;
  FileFault replace(const std::string& name, const std::string& bytes) override;
  bool claim_folder() override;

 private:
  void* folder_claim_ = nullptr;  // the mutex handle, held until the end
};

}  // namespace morsello::platform::windows_backend
