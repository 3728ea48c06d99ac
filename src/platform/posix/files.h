// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file through POSIX calls, for the Linux backend and the
// simulated platform alike.
// Cannot: open a file exclusively against programs that take no flock.
// Tests cannot check: a disk that fills up midway, except through the sim's
// fault switch.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "platform/platform.h"

namespace morsello::platform::posix {

// The reason of an errno value, for the operator.
FileFault fault_of(int error);

// Files relative to a directory (the working directory by default). Opens are
// exclusive through flock(), the nearest POSIX has to an unshared open.
class PosixFiles final : public Files {
 public:
  explicit PosixFiles(std::string directory = ".") : dir_(std::move(directory)) {}
  ~PosixFiles() override;
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  FileRead read(const std::string& name) override;
  FileFault create(const std::string& name, const std::string& bytes) override;
  FileFault replace(const std::string& name, const std::string& bytes) override;
  FileAppend append(const std::string& name, const std::string& bytes) override;
  FileFault rename(const std::string& from, const std::string& to) override;
  void set_end_line(const std::string& name, const std::string& head, const std::string& tail,
                    std::int64_t since_utc_ms) override;
  bool claim_folder() override;

  // Every later write fails with this errno (0: none), as on a full disk; the
  // simulated platform's fault switch, so its faults run through this code.
  void fail_writes_with(int error) { write_error_ = error; }

 private:
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  bool write_all(int fd, const std::string& bytes) const;
  FileFault write_in_place(int fd, const std::string& bytes) const;
  // Empty when the file should rather be written in place.
  std::optional<FileFault> write_beside(const std::string& target, const struct stat* old,
                                        const std::string& bytes) const;

  void withdraw_end_line();

  std::string dir_;
  int write_error_ = 0;
  int end_line_fd_ = -1;  // the file of an armed end line
  int folder_claim_ = -1;
};

}  // namespace morsello::platform::posix
