// SPDX-License-Identifier: GPL-3.0-or-later
// The transmission log's file operations on Win32: appends through a handle
// opened for FILE_APPEND_DATA only, one WriteFile each and no flush (a flush
// could stall the run for the disk), readers allowed meanwhile; a rename for
// the rotation; the handle the end of the session writes its line to.
// Cannot: bound a write to a hung network share. Tests cannot check under
// Wine: how Windows shares a log that another program holds open.
#include <windows.h>

#include <cstdint>

#include "platform/common/end_line.h"
#include "platform/windows/files.h"
#include "platform/windows/wide.h"

namespace morsello::platform::windows_backend {

namespace {

HANDLE open_for_append(const std::string& name) {
  return CreateFileW(widen(name).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

FileAppend Win32Files::append(const std::string& name, const std::string& bytes) {
  HANDLE h = open_for_append(name);
  if (h == INVALID_HANDLE_VALUE) return {fault_of(GetLastError()), 0};
  FileAppend out;
  DWORD written = 0;
  if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    out.fault = fault_of(GetLastError());
  else if (written != bytes.size())
    out.fault = FileFault::NoSpace;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(h, &size)) out.size = size.QuadPart;
  CloseHandle(h);
  return out;
}

FileFault Win32Files::rename(const std::string& from, const std::string& to) {
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING))
    return FileFault::None;
  return fault_of(GetLastError());
}

void Win32Files::set_end_line(const std::string& name, const std::string& head,
                              const std::string& tail, std::int64_t since_utc_ms) {
  if (name.empty()) {
    withdraw_end_line();
    return;
  }
  HANDLE h = open_for_append(name);
  if (h == INVALID_HANDLE_VALUE) {
    withdraw_end_line();  // no line at all rather than one into the wrong file
    return;
  }
  (void)common::arm_end_line(reinterpret_cast<std::intptr_t>(h), head, tail, since_utc_ms);
  if (end_line_file_ != nullptr) CloseHandle(end_line_file_);  // its line is replaced
  end_line_file_ = h;
}

void Win32Files::withdraw_end_line() {
  if (end_line_file_ == nullptr) return;
  (void)common::disarm_end_line();
  CloseHandle(end_line_file_);
  end_line_file_ = nullptr;
}

}  // namespace morsello::platform::windows_backend
