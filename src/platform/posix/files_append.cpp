// SPDX-License-Identifier: GPL-3.0-or-later
// The transmission log's file operations on POSIX: appends with O_APPEND in
// one write(2) each, a rename for the rotation, and the descriptor the end
// signals write their line to. No fsync: a line is in the system's hands at
// once, and a sync could stall the run for a disk. Cannot: bound a write to
// a hung network folder (it blocks as any write there does). Tests cannot
// check: a power cut between a write and the disk.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/end_line.h"
#include "platform/posix/files.h"

namespace morsello::platform::posix {

namespace {

constexpr int kAppendFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;

}  // namespace

FileAppend PosixFiles::append(const std::string& name, const std::string& bytes) {
  const int fd = ::open(path(name).c_str(), kAppendFlags, 0666);
  if (fd < 0) return {fault_of(errno), 0};
  FileAppend out;
  if (!write_all(fd, bytes)) out.fault = fault_of(errno);
  const off_t end = ::lseek(fd, 0, SEEK_END);
  out.size = end < 0 ? 0 : static_cast<std::int64_t>(end);
  if (::close(fd) != 0 && out.fault == FileFault::None) out.fault = fault_of(errno);
  return out;
}

FileFault PosixFiles::rename(const std::string& from, const std::string& to) {
  if (write_error_ != 0) return fault_of(write_error_);
  return ::rename(path(from).c_str(), path(to).c_str()) == 0 ? FileFault::None : fault_of(errno);
}

void PosixFiles::set_end_line(const std::string& name, const std::string& head,
                              const std::string& tail, std::int64_t since_utc_ms) {
  if (name.empty()) {
    withdraw_end_line();
    return;
  }
  const int fd = ::open(path(name).c_str(), kAppendFlags, 0666);
  if (fd < 0) {
    withdraw_end_line();  // no line at all rather than one into the wrong file
    return;
  }
  (void)common::arm_end_line(fd, head, tail, since_utc_ms);
  if (end_line_fd_ >= 0) ::close(end_line_fd_);  // the line it held is replaced
  end_line_fd_ = fd;
}

void PosixFiles::withdraw_end_line() {
  if (end_line_fd_ < 0) return;
  (void)common::disarm_end_line();
  ::close(end_line_fd_);
  end_line_fd_ = -1;
}

}  // namespace morsello::platform::posix
