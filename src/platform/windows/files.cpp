// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file on Win32: every open is CreateFileW with share mode 0, so
// no other program reads or writes it meanwhile, and a file another program
// holds open cannot be opened. A save goes through a temporary file and
// ReplaceFileW, which keeps the file's attributes and security; where the
// folder takes no new file, the file is written in place.
#include "platform/windows/files.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "platform/windows/wide.h"

namespace morsello::platform::windows_backend {

namespace {

// An open file handle, closed on scope exit.
class File {
 public:
  File(const std::wstring& path, DWORD access, DWORD disposition)
      : h_(CreateFileW(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr)) {}
  ~File() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  // Closes now; false when the close fails (the data may not have been kept).
  bool close() {
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

FileFault last_fault() { return fault_of(GetLastError()); }

bool write_all(HANDLE h, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return FlushFileBuffers(h) != 0;
}

// The folder part of a relative or absolute name, "." when there is none.
std::wstring folder_of(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The file an open handle finally stands for, links followed; the name as
// given when the system cannot say.
std::wstring final_path(HANDLE h, const std::wstring& given) {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetFinalPathNameByHandleW(h, buf, MAX_PATH * 2, VOLUME_NAME_DOS);
  if (n == 0 || n >= MAX_PATH * 2) return given;
  std::wstring path(buf, n);
  // "\\?\C:\..." is what the call gives; the temporary-file call wants "C:\...".
  if (path.rfind(L"\\\\?\\", 0) == 0 && path.size() > 6 && path[5] == L':') path.erase(0, 4);
  return path;
}

bool is_folder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Writes a temporary file in `folder`; empty on failure, with the fault.
std::optional<std::wstring> write_temp(const std::wstring& folder, const std::string& bytes,
                                       FileFault& fault) {
  wchar_t temp[MAX_PATH];
  if (GetTempFileNameW(folder.c_str(), L"tkt", 0, temp) == 0) {
    fault = last_fault();
    return std::nullopt;
  }
  File f(temp, GENERIC_WRITE, TRUNCATE_EXISTING);
  if (f && write_all(f.get(), bytes) && f.close()) return std::wstring(temp);
  fault = last_fault();
  DeleteFileW(temp);
  return std::nullopt;
}

}  // namespace

FileFault fault_of(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return FileFault::Missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: return FileFault::Denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return FileFault::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return FileFault::NoSpace;
    case ERROR_CANT_RESOLVE_FILENAME: return FileFault::LinkLoop;
    default: return FileFault::Other;
  }
}

Win32Files::~Win32Files() {
  if (folder_claim_ != nullptr) CloseHandle(folder_claim_);
  withdraw_end_line();
}

FileRead Win32Files::read(const std::string& name) {
  const std::wstring path = widen(name);
  if (is_folder(GetFileAttributesW(path.c_str()))) return {{}, FileFault::NotAFile};
  File f(path, GENERIC_READ, OPEN_EXISTING);
  if (!f) return {{}, last_fault()};
  if (GetFileType(f.get()) != FILE_TYPE_DISK) return {{}, FileFault::NotAFile};
  FileRead out;
  char buf[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f.get(), buf, sizeof buf, &got, nullptr)) return {{}, last_fault()};
    if (got == 0) break;
    out.bytes.append(buf, got);
  }
  return out;
}

FileFault Win32Files::create(const std::string& name, const std::string& bytes) {
  const std::wstring path = widen(name);
  File f(path, GENERIC_WRITE, CREATE_NEW);
  if (!f) return GetLastError() == ERROR_FILE_EXISTS ? FileFault::Other : last_fault();
  if (write_all(f.get(), bytes) && f.close()) return FileFault::None;
  const FileFault fault = last_fault();
  f.close();
  DeleteFileW(path.c_str());  // ours, just made: a half-filled file helps nobody
  return fault;
}

FileFault Win32Files::replace(const std::string& name, const std::string& bytes) {
  const std::wstring given = widen(name);
  const DWORD attributes = GetFileAttributesW(given.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return last_fault();
    FileFault fault = FileFault::Other;
    const auto temp = write_temp(folder_of(given), bytes, fault);
    if (!temp) return fault;
    if (MoveFileExW(temp->c_str(), given.c_str(), MOVEFILE_WRITE_THROUGH)) return FileFault::None;
    fault = last_fault();
    DeleteFileW(temp->c_str());
    return fault;
  }
  if (is_folder(attributes)) return FileFault::NotAFile;
  // A file the operator made read-only stays as it is.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return FileFault::Denied;
  // The user's right to write the file itself decides; this open also finds
  // a file another program holds, and the file a link stands for.
  File old(given, GENERIC_WRITE, OPEN_EXISTING);
  if (!old) return last_fault();
  const std::wstring target = final_path(old.get(), given);

  FileFault fault = FileFault::Other;
  const auto temp = write_temp(folder_of(target), bytes, fault);
  if (!temp) {
    if (fault != FileFault::Denied) return fault;
    // The folder takes no new file: the old one takes the bytes in place.
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(old.get(), zero, nullptr, FILE_BEGIN) || !write_all(old.get(), bytes) ||
        !SetEndOfFile(old.get()) || !FlushFileBuffers(old.get()))
      return last_fault();
    return FileFault::None;
  }
  old.close();
  // Keeps the old file's attributes, owner and security on the new content.
  if (ReplaceFileW(target.c_str(), temp->c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr))
    return FileFault::None;
  fault = last_fault();
  DeleteFileW(temp->c_str());
  return fault;
}

bool Win32Files::claim_folder() {
  if (folder_claim_ != nullptr) return true;
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetFullPathNameW(L".", MAX_PATH * 2, buf, nullptr);
  if (n == 0 || n >= MAX_PATH * 2) return true;  // unnamed, the folder cannot be claimed
  // Keyed by the folder, case folded as Windows compares names; a backslash
  // would name a namespace, so the path is hashed into the name.
  std::uint64_t hash = 14695981039346656037ull;
  for (DWORD i = 0; i < n; ++i) {
    hash ^= static_cast<std::uint64_t>(std::towlower(buf[i]));
    hash *= 1099511628211ull;
  }
  wchar_t mutex_name[64];
  wsprintfW(mutex_name, L"Local\\Morsello-%08lx%08lx", static_cast<unsigned long>(hash >> 32),
            static_cast<unsigned long>(hash & 0xffffffffu));
  HANDLE h = CreateMutexW(nullptr, FALSE, mutex_name);
  if (h == nullptr) return true;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(h);
    return false;
  }
  folder_claim_ = h;
  return true;
}

}  // namespace morsello::platform::windows_backend
