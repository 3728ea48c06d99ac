// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file's storage on Linux: exclusive opens, appends, and a
// replace that never leaves a half-written or stray file behind.
#include "platform/posix/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/common/end_line.h"

namespace morsello::platform::posix {
namespace {

namespace fs = std::filesystem;

// Each test gets its own fresh folder under the system temp directory, removed with everything in
// it afterwards, so the entry counts below see only what the test made.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "morsello-files-XXXXXX").string();
    // mkdtemp fills in the XXXXXX of t's own buffer, so t holds the created folder's name
    // afterwards; if it fails, the ASSERT returns from SetUp.
    ASSERT_TRUE(::mkdtemp(t.data()));
    dir = t;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Reads the file's raw bytes; a missing file gives an empty string.
  std::string content(const std::string& name) const {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Counts the folder's entries, hidden ones and links included but not below subfolders: the
  // tests use it to prove that no stray or temporary file is left.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
  std::string dir;
};

TEST_F(Files, CreateMakesOnlyANewFileAndReadGivesItsBytes) {
  PosixFiles files(dir);
  EXPECT_EQ(files.read("taktell.cnf").fault, FileFault::Missing);
  // CRLF and a two-byte UTF-8 letter, so a read that changed line ends or bytes would fail the
  // comparison.
  ASSERT_EQ(files.create("taktell.cnf", "A\r\n\xC3\x85\r\n"), FileFault::None);
  // Create refuses a name that already exists.
  EXPECT_NE(files.create("taktell.cnf", "again\r\n"), FileFault::None);
  const FileRead r = files.read("taktell.cnf");
  EXPECT_EQ(r.fault, FileFault::None);
  EXPECT_EQ(r.bytes, "A\r\n\xC3\x85\r\n");
}

TEST_F(Files, ReplaceSwapsTheWholeFileAndLeavesNothingElse) {
  PosixFiles files(dir);
  // The old content is longer than the new, so a replace that overwrote in place without
  // truncating would leave a tail behind.
  ASSERT_EQ(files.create("taktell.cnf", "old content that is longer\r\n"), FileFault::None);
  ASSERT_EQ(files.replace("taktell.cnf", "new\r\n"), FileFault::None);
  EXPECT_EQ(content("taktell.cnf"), "new\r\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, ASaveRemovesTheTemporaryFileOfAnInterruptedOneAndNothingElse) {
  PosixFiles files(dir);
  ASSERT_EQ(files.create("taktell.cnf", "old\r\n"), FileFault::None);
  const auto make = [&](const std::string& name) {
    std::ofstream(dir + "/" + name) << "TK001    half";
  };
  make(".taktell.cnf.aB3xYz");  // left by a save that SIGTERM cut short
  make(".taktell.cnf.Q9w8E7");  // a save under way in another copy holds it locked
  const int held = ::open((dir + "/.taktell.cnf.Q9w8E7").c_str(), O_RDONLY | O_CLOEXEC);
  // LOCK_NB keeps the test from waiting; the lock succeeding means nobody else holds the file.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // Each of these misses the pattern of a temporary file: a .bak suffix, seven characters instead
  // of six, another base name, no leading dot, or a hyphen. All five must survive.
  for (const char* other : {".taktell.cnf.bak", ".taktell.cnf.aB3xYz7", ".other.cnf.aB3xYz",
                            "taktell.cnf.aB3xYz", ".taktell.cnf.aB-xYz"})
    make(other);
  // The link's name fits the pattern, yet it must stay a link afterwards.
  ASSERT_EQ(::symlink("taktell.cnf", (dir + "/.taktell.cnf.Link00").c_str()), 0);

  ASSERT_EQ(files.replace("taktell.cnf", "new\r\n"), FileFault::None);
  EXPECT_EQ(content("taktell.cnf"), "new\r\n");
  EXPECT_FALSE(fs::exists(dir + "/.taktell.cnf.aB3xYz"));
  EXPECT_TRUE(fs::exists(dir + "/.taktell.cnf.Q9w8E7"));
  EXPECT_TRUE(fs::is_symlink(dir + "/.taktell.cnf.Link00"));
  // 1 + 1 + 5 + 1 = 8 entries: only the interrupted save's file has gone.
  EXPECT_EQ(entries(), 1u + 1u + 5u + 1u);  // the file, the held one, the others, the link
  ::close(held);
}

TEST_F(Files, LinksInALoopAreNamedAsSuch) {
  PosixFiles files(dir);
  // Two links pointing at each other, so resolving either never reaches a file.
  ASSERT_EQ(::symlink("b", (dir + "/taktell.cnf").c_str()), 0);
  ASSERT_EQ(::symlink("taktell.cnf", (dir + "/b").c_str()), 0);
  EXPECT_EQ(files.read("taktell.cnf").fault, FileFault::LinkLoop);
  EXPECT_EQ(files.create("taktell.cnf", "x"), FileFault::LinkLoop);
  EXPECT_EQ(files.replace("taktell.cnf", "x"), FileFault::LinkLoop);
  // Two entries: the failed create and replace made no file.
  EXPECT_EQ(entries(), 2u);
}

TEST_F(Files, ReplaceKeepsAHardLinkedFileOneFile) {
  PosixFiles files(dir);
  ASSERT_EQ(files.create("taktell.cnf", "old\r\n"), FileFault::None);
  // A second name for the same file; the replace must write into that file, so the other name sees
  // the new content and no third entry appears.
  ASSERT_EQ(::link((dir + "/taktell.cnf").c_str(), (dir + "/other-name").c_str()), 0);
  ASSERT_EQ(files.replace("taktell.cnf", "new\r\n"), FileFault::None);
  EXPECT_EQ(content("other-name"), "new\r\n");
  EXPECT_EQ(entries(), 2u);
}

TEST_F(Files, AFileHeldByAnotherOpenerIsInUse) {
  PosixFiles files(dir);
  ASSERT_EQ(files.create("taktell.cnf", "kept\r\n"), FileFault::None);
  const int other = ::open((dir + "/taktell.cnf").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  // An exclusive flock through another descriptor; read and replace then report InUse and the
  // content stays as it was.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(files.read("taktell.cnf").fault, FileFault::InUse);
  EXPECT_EQ(files.replace("taktell.cnf", "lost\r\n"), FileFault::InUse);
  ::close(other);
  EXPECT_EQ(files.read("taktell.cnf").bytes, "kept\r\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Files, FoldersAndDevicesAreNoSettingsFile) {
  PosixFiles files(dir);
  ASSERT_EQ(::mkdir((dir + "/taktell.cnf").c_str(), 0755), 0);
  EXPECT_EQ(files.read("taktell.cnf").fault, FileFault::NotAFile);
  EXPECT_EQ(files.replace("taktell.cnf", "x"), FileFault::NotAFile);
  // A link to a device counts as no settings file, just like a folder.
  ASSERT_EQ(::symlink("/dev/null", (dir + "/null.cnf").c_str()), 0);
  EXPECT_EQ(files.read("null.cnf").fault, FileFault::NotAFile);
  EXPECT_EQ(files.replace("null.cnf", "x"), FileFault::NotAFile);

  // A folder that does not exist gives Missing for replace and create.
  PosixFiles nowhere(dir + "/no-such-folder");
  EXPECT_EQ(nowhere.replace("taktell.cnf", "x"), FileFault::Missing);
  EXPECT_EQ(nowhere.create("taktell.cnf", "x"), FileFault::Missing);
}

TEST_F(Files, LinksInALoopAreRefusedWithoutAHang) {
  PosixFiles files(dir);
  ASSERT_EQ(::symlink("b.cnf", (dir + "/taktell.cnf").c_str()), 0);
  ASSERT_EQ(::symlink("taktell.cnf", (dir + "/b.cnf").c_str()), 0);
  // Here only a fault is required; the point is that all three calls return at all.
  EXPECT_NE(files.read("taktell.cnf").fault, FileFault::None);
  EXPECT_NE(files.replace("taktell.cnf", "x"), FileFault::None);
  EXPECT_NE(files.create("taktell.cnf", "x"), FileFault::None);
  EXPECT_EQ(entries(), 2u);
}

TEST_F(Files, OneCopyAtATimeClaimsTheFolder) {
  auto first = std::make_unique<PosixFiles>(dir);
  PosixFiles second(dir);
  EXPECT_TRUE(first->claim_folder());
  // The second claim fails while the first object lives; destroying it releases the claim.
  EXPECT_FALSE(second.claim_folder());
  first.reset();  // the first copy ends
  EXPECT_TRUE(second.claim_folder());
  EXPECT_EQ(entries(), 0u);  // the claim leaves no file behind
}

TEST_F(Files, AppendAddsAtTheEndAndRenameReplacesTheOldLog) {
  PosixFiles files(dir);
  // The returned size is the file's size after the append: 5 bytes for "one\r\n", then 10.
  EXPECT_EQ(files.append("log", "one\r\n").size, 5);
  const FileAppend second = files.append("log", "two\r\n");
  EXPECT_EQ(second.fault, FileFault::None);
  EXPECT_EQ(second.size, 10);
  EXPECT_EQ(content("log"), "one\r\ntwo\r\n");
  ASSERT_EQ(files.append("old", "older\r\n").fault, FileFault::None);
  // Renaming onto an existing name replaces it, leaving one entry.
  EXPECT_EQ(files.rename("log", "old"), FileFault::None);
  EXPECT_EQ(content("old"), "one\r\ntwo\r\n");
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(files.append("no-such-folder/log", "x").fault, FileFault::Missing);
  // From here on writes fail as if with ENOSPC, which append reports as NoSpace.
  files.fail_writes_with(ENOSPC);
  EXPECT_EQ(files.append("old", "x").fault, FileFault::NoSpace);
}

TEST_F(Files, TheEndLineGoesIntoTheFileNamedWhenItWasSet) {
  PosixFiles files(dir);
  files.set_end_line("log", "cut\t", " ms\r\n", 1000);
  ASSERT_EQ(files.append("log", "start\r\n").fault, FileFault::None);
  // With the line set at 1000, writing it at 1500 puts "cut\t", then 1500 - 1000 = 500, then "
  // ms\r\n" into the named file through the descriptor handed to the callback.
  common::write_end_line(1500, [](std::intptr_t fd, const char* b, std::size_t n) {
    ASSERT_EQ(::write(static_cast<int>(fd), b, n), static_cast<ssize_t>(n));
  });
  EXPECT_EQ(content("log"), "start\r\ncut\t500 ms\r\n");
  files.set_end_line("", "", "", 0);  // withdrawn: nothing more is written
  // After the withdrawal the callback must never be called.
  common::write_end_line(2000, [](std::intptr_t, const char*, std::size_t) { FAIL(); });
}

}  // namespace
}  // namespace morsello::platform::posix
