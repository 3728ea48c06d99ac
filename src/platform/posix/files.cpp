// SPDX-License-Identifier: GPL-3.0-or-later
// Settings-file access on POSIX systems (the Linux backend and the simulated
// platform, which keeps real files). Exclusivity is advisory (flock): it keeps
// two copies of this program apart, not an editor that ignores locks. Cannot
// carry ACLs or extended attributes over a rename (mode, owner and group it
// keeps). A test cannot check a power cut between the write and the rename.
#include "platform/posix/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace morsello::platform::posix {

namespace {

// An open descriptor, closed on scope exit unless closed before.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // False when the close reports an error (the data may not have been kept).
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a name finally stands for, every symbolic link followed; also the
// target of a dangling link, which is where a new file then goes. Empty when
// the links go round in a loop.
std::optional<std::string> follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<std::size_t>(n));
    path = target[0] == '/' ? target : folder_of(path) + "/" + target;
  }
  return std::nullopt;
}

// The name mkostemp gives a temporary file of ours: "." + base + "." and six
// letters or digits.
bool is_temporary_of(const std::string& entry, const std::string& base) {
  const std::string stem = "." + base + ".";
  if (entry.size() != stem.size() + 6 || entry.compare(0, stem.size(), stem) != 0) return false;
  for (std::size_t i = stem.size(); i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// A save cut short (SIGTERM, a power cut) leaves its temporary file behind for
// good; the next save removes it. Only a regular file of this user under our
// exact name pattern, and only one nobody holds locked: every save keeps its
// own temporary file locked, so that of a save under way in another copy (whose
// settings link here) is never taken.
void remove_stale_temporaries(const std::string& folder, const std::string& base) {
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    if (!is_temporary_of(e->d_name, base)) continue;
    const std::string path = folder + "/" + e->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(d);
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);  // the only way to read it; nothing else makes files meanwhile
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

FileFault fault_of(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return FileFault::Missing;
    case EACCES:
    case EPERM:
    case EROFS: return FileFault::Denied;
    case EWOULDBLOCK:
    case ETXTBSY: return FileFault::InUse;
    case ENOSPC:
    case EDQUOT: return FileFault::NoSpace;
    case EISDIR: return FileFault::NotAFile;
    case ELOOP: return FileFault::LinkLoop;
    default: return FileFault::Other;
  }
}

PosixFiles::~PosixFiles() {
  if (folder_claim_ >= 0) ::close(folder_claim_);
  withdraw_end_line();
}

bool PosixFiles::write_all(int fd, const std::string& bytes) const {
  if (write_error_ != 0) {
    errno = write_error_;
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

FileRead PosixFiles::read(const std::string& name) {
  const std::string p = path(name);
  // Looked at before the open: opening a pipe or a device can block or
  // disturb it, and neither is a settings file.
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {{}, fault_of(errno)};
  if (!S_ISREG(st.st_mode)) return {{}, FileFault::NotAFile};
  Fd fd(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return {{}, fault_of(errno)};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {{}, FileFault::NotAFile};
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return {{}, fault_of(errno)};
  FileRead out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {{}, fault_of(errno)};
    if (n == 0) break;
    out.bytes.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

FileFault PosixFiles::create(const std::string& name, const std::string& bytes) {
  const auto target = follow_links(path(name));
  if (!target) return FileFault::LinkLoop;
  Fd fd(::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666));
  if (!fd) return errno == EEXIST ? FileFault::Other : fault_of(errno);
  bool ok = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && write_all(fd.get(), bytes) &&
            ::fsync(fd.get()) == 0;
  int error = errno;
  if (ok && !fd.close()) {
    ok = false;
    error = errno;
  }
  if (ok) return FileFault::None;
  ::unlink(target->c_str());  // ours, just made: a half-filled file helps nobody
  return fault_of(error);
}

FileFault PosixFiles::replace(const std::string& name, const std::string& bytes) {
  const auto target = follow_links(path(name));
  if (!target) return FileFault::LinkLoop;
  struct stat st {};
  if (::stat(target->c_str(), &st) != 0) {
    if (errno != ENOENT) return fault_of(errno);
    return write_beside(*target, nullptr, bytes).value_or(FileFault::Denied);
  }
  if (!S_ISREG(st.st_mode)) return FileFault::NotAFile;
  // The user's right to write the file itself decides, never the folder's: a
  // writable folder would let a rename replace a file of someone else. Root
  // may write anything, so a file without any write bit counts as read-only.
  if (::access(target->c_str(), W_OK) != 0) return fault_of(errno);
  if ((st.st_mode & 0222) == 0) return FileFault::Denied;
  // Held throughout, so that another copy never reads a half-made state.
  Fd fd(::open(target->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return fault_of(errno);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fault_of(errno);
  // A rename makes a new file: only where it keeps the owner and every hard
  // link as they were does it beat writing in place.
  const uid_t me = ::geteuid();
  if (::access(folder_of(*target).c_str(), W_OK) == 0 && st.st_nlink == 1 &&
      (me == 0 || st.st_uid == me)) {
    if (const auto done = write_beside(*target, &st, bytes)) return *done;
  }
  return write_in_place(fd.get(), bytes);
}

std::optional<FileFault> PosixFiles::write_beside(const std::string& target, const struct stat* old,
                                                  const std::string& bytes) const {
  remove_stale_temporaries(folder_of(target), base_of(target));
  std::string temp;
  std::optional<Fd> made;
  // Locked from its making on (see remove_stale_temporaries); one that another
  // save's clean-up took between the two is unlinked by then, and made anew.
  for (int attempt = 0; attempt < 3 && !made; ++attempt) {
    temp = folder_of(target) + "/." + base_of(target) + ".XXXXXX";
    made.emplace(::mkostemp(temp.data(), O_CLOEXEC));
    if (!*made) return fault_of(errno);
    struct stat st {};
    if (::flock(made->get(), LOCK_EX) != 0 || ::fstat(made->get(), &st) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      return fault_of(error);
    }
    if (st.st_nlink == 0) made.reset();
  }
  if (!made) return FileFault::Other;
  Fd& fd = *made;
  // From here on the temporary file goes again unless it became the target.
  if (old != nullptr && ::fchown(fd.get(), ::geteuid() == 0 ? old->st_uid : static_cast<uid_t>(-1),
                                 old->st_gid) != 0) {
    ::unlink(temp.c_str());
    return std::nullopt;  // the group would change; the old file takes the bytes instead
  }
  const mode_t mode = old != nullptr ? (old->st_mode & 07777) : new_file_mode();
  bool ok = ::fchmod(fd.get(), mode) == 0 && write_all(fd.get(), bytes) && ::fsync(fd.get()) == 0;
  int error = errno;
  if (ok && !fd.close()) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return fault_of(error);
  }
  // The rename is made durable too; a folder that cannot be synced (some
  // file systems refuse) still holds the new file, so that is no failure.
  Fd folder(::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) (void)::fsync(folder.get());
  return FileFault::None;
}

FileFault PosixFiles::write_in_place(int fd, const std::string& bytes) const {
  const auto size = static_cast<off_t>(bytes.size());
  // The room is reserved first, so that a full disk refuses before the old
  // content is touched. File systems without the call go on unreserved.
  if (write_error_ != 0) return fault_of(write_error_);
  if (size > 0 && ::fallocate(fd, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
    return fault_of(errno);
  if (::lseek(fd, 0, SEEK_SET) != 0 || !write_all(fd, bytes) || ::ftruncate(fd, size) != 0 ||
      ::fsync(fd) != 0)
    return fault_of(errno);
  return FileFault::None;
}

bool PosixFiles::claim_folder() {
  if (folder_claim_ >= 0) return true;
  // The folder itself is locked, so the claim leaves no file behind. A folder
  // that cannot be opened cannot be claimed; the program runs unclaimed then.
  const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return !held;
  }
  folder_claim_ = fd;
  return true;
}

}  // namespace morsello::platform::posix
