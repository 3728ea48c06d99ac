// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file as the operator meets it: first start, "Spara", a file
// edited by hand, and files that cannot be read or written.
#include "core/settings/settings.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "story.h"

namespace morsello::test {
namespace {

const int kFields[] = {wid::kToneField,         wid::kDotField,         wid::kTextField,
                       wid::kCarrierField,      wid::kRepeatPauseField, wid::kCountField,
                       wid::kCarrierPauseField, wid::kPortField,        wid::kStartField,
                       wid::kStopField};  // in key order TK001..TK010

std::string ten_lines(const std::vector<std::string>& values) {
  std::string out;
  for (int i = 0; i < 10; ++i) out += settings::key_of(i) + "    " + values[i] + "\r\n";
  return out;
}

TEST_F(Story, SaveWritesEveryFieldInKeyOrderConfirmsAndRebuilds) {
  const std::vector<std::string> typed{"700", "60",   " CQ ÅÄÖ ",         "0", "3000", "2",
                                       "500", "COM4", "2026-01-01 00:00", ""};
  for (int i = 0; i < 10; ++i) sim.set_field(100, kFields[i], typed[i]);
  sim.click(200, wid::kSaveButton);
  escape_at(2000);
  run();

  EXPECT_EQ(sim.file("taktell.cnf"), ten_lines(typed));
  EXPECT_EQ(texts_of(wid::kSavedNotice), (std::vector<std::string>{"Data är sparad", " "}));
  ASSERT_EQ(sim.beeps().size(), 2u);
  EXPECT_EQ(sim.beeps()[0].hz, 800);
  EXPECT_EQ(sim.beeps()[0].ms, 300);
  EXPECT_EQ(sim.beeps()[1].hz, 600);
  EXPECT_EQ(sim.beeps()[1].t, sim.beeps()[0].t + 300);
  const auto* notice = sim.widget(wid::kSavedNotice);
  EXPECT_EQ(notice, nullptr);  // gone with the rebuild
  EXPECT_EQ(sim.window_opens(win::kMain), 2);
  // The rebuilt form shows what the file holds, spaces and letters intact.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(text_of(kFields[i]), typed[i]) << kFields[i];
}

TEST_F(Story, SaveWithEveryFieldEmptyWritesTenBareKeys) {
  for (int f : kFields) sim.set_field(100, f, "");
  sim.click(200, wid::kSaveButton);
  escape_at(2000);
  run();
  const std::string file = *sim.file("taktell.cnf");
  EXPECT_EQ(file, ten_lines(std::vector<std::string>(10, "")));
  EXPECT_EQ(file.size(), 110u);
  for (int f : kFields) EXPECT_EQ(text_of(f), "") << f;
}

TEST_F(Story, AHandEditedFileLoadsAsWrittenAndIsNotCompleted) {
  sim.write_file("taktell.cnf", "TK003    HELLO  \nTK001      900\rtk002    99\nTK003    LAST\r\n");
  escape_at(500);
  run();
  EXPECT_EQ(text_of(wid::kTextField), "LAST");
  EXPECT_EQ(text_of(wid::kToneField), "  900");
  // Keys the file lacks load as empty text, not as the previous key's value.
  EXPECT_EQ(text_of(wid::kDotField), "");
  EXPECT_EQ(text_of(wid::kPortField), "");
  EXPECT_EQ(sim.file("taktell.cnf")->find("TK004"), std::string::npos);
}

TEST_F(Story, AFileThatCannotBeReadShowsOneBoxPerLoadAndNeverGrows) {
  sim.write_file("taktell.cnf", "TK001    900\r\n");  // 14 bytes
  sim.fail_file_reads(platform::FileFault::Denied);
  sim.click(200, wid::kInfoButton);  // closing it rebuilds: a second load
  sim.click(400, 67);                // "Avsluta Info"
  sim.click(600, wid::kInfoButton);  // and a third
  sim.click(800, 67);
  escape_at(1000);
  run();
  EXPECT_EQ(sim.window_opens(win::kMain), 3);
  ASSERT_EQ(sim.boxes().size(), 3u);
  for (const auto& b : sim.boxes()) {
    EXPECT_EQ(b.title, "Information");
    EXPECT_EQ(b.text, "Couldn't open the file\ntaktell.cnf: saknar behörighet");
  }
  EXPECT_EQ(sim.file("taktell.cnf"), "TK001    900\r\n");
  for (int f : kFields) EXPECT_EQ(text_of(f), "") << f;
}

TEST_F(Story, APipeUnderTheSettingsNameIsUnreadableAndNeverWaitedOn) {
  ASSERT_EQ(::mkfifo((sim.directory() + "/taktell.cnf").c_str(), 0644), 0);
  escape_at(500);
  run();  // a blocking open would hang here
  ASSERT_EQ(sim.boxes().size(), 1u);
  EXPECT_EQ(sim.boxes()[0].text, "Couldn't open the file\ntaktell.cnf: är ingen vanlig fil");
  struct stat st {};
  ASSERT_EQ(::lstat((sim.directory() + "/taktell.cnf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Story, AFirstStartThroughADanglingLinkCreatesItsTarget) {
  const std::string d = sim.directory();
  ASSERT_EQ(::mkdir((d + "/store").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("store/real.cnf", (d + "/taktell.cnf").c_str()), 0);
  escape_at(500);
  run();
  EXPECT_TRUE(sim.boxes().empty());
  EXPECT_EQ(sim.file("store/real.cnf")->size(), 181u);
  struct stat st {};
  ASSERT_EQ(::lstat((d + "/taktell.cnf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(text_of(wid::kToneField), "800");
}

TEST_F(Story, AFailedSaveRebuildsFromWhatTheFileStillHolds) {
  sim.write_file("taktell.cnf", ten_lines({"800", "50", "OLD", "0", "1", "2", "3", "", "", ""}));
  sim.disk_full(true);
  sim.set_field(100, wid::kToneField, "700");
  sim.click(200, wid::kSaveButton);
  escape_at(2000);
  run();
  ASSERT_EQ(sim.boxes().size(), 1u);
  for (const auto& t : texts_of(wid::kSavedNotice)) EXPECT_NE(t, "Data är sparad");
  EXPECT_TRUE(sim.beeps().empty());
  EXPECT_EQ(sim.window_opens(win::kMain), 2);
  EXPECT_EQ(text_of(wid::kToneField), "800");
  EXPECT_EQ(text_of(wid::kTextField), "OLD");
}

// Another program holds the file locked (flock, as `flock taktell.cnf sleep 5`
// does) from `from` (0: before the program starts) to `to` of virtual time,
// taken and let go at the main loop's waits.
void lock_file_between(sim::SimPlatform& sim, std::int64_t from, std::int64_t to) {
  const std::string path = sim.directory() + "/taktell.cnf";
  const auto lock = [path] {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  };
  sim.on_wait([&sim, lock, from, to, fd = from == 0 ? lock() : -1]() mutable {
    if (fd < 0 && sim.now() >= from && sim.now() < to) {
      fd = lock();
    } else if (fd >= 0 && sim.now() >= to) {
      ::close(fd);
      fd = -1;
    }
  });
}

TEST_F(Story, AFailedLoadKeepsTheLastGoodValuesAndSparaNeverWritesEmpties) {
  const std::string good = ten_lines({"700", "60", "CQ", "0", "1", "2", "3", "COM4", "", ""});
  sim.write_file("taktell.cnf", good);
  lock_file_between(sim, 250, 1000);
  sim.click(400, wid::kSaveButton);   // refused by the lock; the rebuild's load fails too
  sim.click(1200, wid::kSaveButton);  // the lock is gone: saves what the form shows
  escape_at(3000);
  run();
  ASSERT_EQ(sim.boxes().size(), 2u);
  EXPECT_EQ(sim.boxes()[0].text,
            "Inställningarna kunde inte sparas\ntaktell.cnf: används av ett annat program");
  EXPECT_EQ(sim.boxes()[1].text,
            "Couldn't open the file\ntaktell.cnf: används av ett annat program");
  EXPECT_EQ(sim.window_opens(win::kMain), 3);
  EXPECT_EQ(sim.file("taktell.cnf"), good);
  EXPECT_EQ(text_of(wid::kToneField), "700");
  EXPECT_EQ(text_of(wid::kPortField), "COM4");
}

TEST_F(Story, SparaIsRefusedWhileNoLoadHasFilledTheForm) {
  const std::string good = ten_lines({"700", "60", "CQ", "0", "1", "2", "3", "COM4", "", ""});
  sim.write_file("taktell.cnf", good);
  lock_file_between(sim, 0, 1000);
  sim.click(1200, wid::kSaveButton);  // unlocked, but the form is still the empty one
  escape_at(3000);
  run();
  ASSERT_EQ(sim.boxes().size(), 2u);
  EXPECT_EQ(sim.boxes()[0].text,
            "Couldn't open the file\ntaktell.cnf: används av ett annat program");
  EXPECT_EQ(sim.boxes()[1].text,
            "Inställningarna kunde inte sparas\ntaktell.cnf: har inte kunnat läsas");
  EXPECT_TRUE(sim.beeps().empty());
  EXPECT_EQ(sim.file("taktell.cnf"), good);
  EXPECT_EQ(text_of(wid::kToneField), "700");  // the rebuild after the lock loads it
}

// ---------------------------------------------------------------- the save

constexpr uid_t kNobody = 65534;

// One situation of the settings file at the moment "Spara" is pressed.
struct SaveCase {
  const char* name;
  const char* link_to;  // taktell.cnf is a link to this (inside the folder), or null
  bool exists;          // the file (or the link's target) exists before
  mode_t file_mode;
  uid_t file_owner;
  mode_t folder_mode;
  bool as_nobody;  // the program runs as another user than root
  bool disk_full;
  const char* fault;  // the box's second line after "taktell.cnf: ", null when saved
};

// clang-format off
const SaveCase kSaves[] = {
    {"plain file",                      nullptr,         true,  0640, 0,       0700, false, false, nullptr},
    {"the user's own file",             nullptr,         true,  0600, kNobody, 0777, true,  false, nullptr},
    {"root saves another user's file",  nullptr,         true,  0604, kNobody, 0700, false, false, nullptr},
    {"link to a file elsewhere",        "store/real.cnf", true, 0644, 0,       0700, false, false, nullptr},
    {"dangling link",                   "store/new.cnf", false, 0644, 0,       0700, false, false, nullptr},
    {"read-only file, even for root",   nullptr,         true,  0444, 0,       0700, false, false, "saknar behörighet"},
    {"root's file in an open folder",   nullptr,         true,  0644, 0,       0777, true,  false, "saknar behörighet"},
    {"another's writable file",         nullptr,         true,  0666, 0,       0777, true,  false, nullptr},
    {"read-only folder, writable file", nullptr,         true,  0666, 0,       0555, true,  false, nullptr},
    {"read-only folder, no file",       nullptr,         false, 0644, 0,       0555, true,  false, "saknar behörighet"},
    {"disk full",                       nullptr,         true,  0644, 0,       0700, false, true,  "disken är full"},
    {"disk full, written in place",     nullptr,         true,  0666, 0,       0555, true,  true,  "disken är full"},
};
// clang-format on

struct SaveOutcome {
  std::vector<sim::Box> boxes;
  std::size_t beeps = 0;
};

// Runs the story in a child process, as another user where the case asks;
// the child reports the boxes and beeps, the files are looked at from here.
SaveOutcome run_save_story(sim::SimPlatform& sim, const SaveCase& c) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (c.as_nobody &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0))
      ::_exit(3);
    sim.disk_full(c.disk_full);
    run_program(sim.platform());
    std::string report = std::to_string(sim.beeps().size()) + "\n";
    for (const auto& b : sim.boxes()) report += b.title + '\x1f' + b.text + '\x1e';
    const bool sent =
        ::write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 4);  // no destructors: the folder is the parent's to remove
  }
  ::close(fds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  SaveOutcome out;
  const std::size_t nl = report.find('\n');
  if (nl == std::string::npos) return out;
  out.beeps = std::stoul(report.substr(0, nl));
  for (std::size_t pos = nl + 1; pos < report.size();) {
    const std::size_t sep = report.find('\x1f', pos), end = report.find('\x1e', pos);
    out.boxes.push_back({0, report.substr(pos, sep - pos), report.substr(sep + 1, end - sep - 1)});
    pos = end + 1;
  }
  return out;
}

TEST(Save, EverySituationOfTheFileKeepsItWholeOrSavesIntoItAsAnEditorWould) {
  const std::string old = ten_lines({"800", "50", "OLD", "0", "1", "2", "3", "", "", ""});
  for (const SaveCase& c : kSaves) {
    SCOPED_TRACE(c.name);
    sim::SimPlatform sim;
    const std::string d = sim.directory();
    std::string target = d + "/taktell.cnf";
    if (c.link_to != nullptr) {
      ASSERT_EQ(::mkdir((d + "/store").c_str(), 0777), 0);
      ASSERT_EQ(::symlink(c.link_to, target.c_str()), 0);
      target = d + "/" + c.link_to;
    }
    if (c.exists) {
      sim.write_file(target.substr(d.size() + 1), old);
      ASSERT_EQ(::chown(target.c_str(), c.file_owner, c.file_owner), 0);
      ASSERT_EQ(::chmod(target.c_str(), c.file_mode), 0);
    }
    ASSERT_EQ(::chmod(d.c_str(), c.folder_mode), 0);
    sim.set_field(100, wid::kToneField, "700");
    sim.set_field(100, wid::kTextField, "NEW");
    sim.click(200, wid::kSaveButton);
    sim.escape_down(2000, 2300);

    const SaveOutcome out = run_save_story(sim, c);
    ::chmod(d.c_str(), 0700);

    struct stat st {};
    const bool there = ::stat(target.c_str(), &st) == 0;
    const auto bytes = sim.file(target.substr(d.size() + 1));
    // No temporary file anywhere: the folder and the link's folder hold only
    // what the case put there.
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d)) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, c.link_to != nullptr ? 3u : (c.exists ? 1u : (c.fault ? 0u : 1u)));
    if (c.link_to != nullptr) {
      struct stat link {};
      ASSERT_EQ(::lstat((d + "/taktell.cnf").c_str(), &link), 0);
      EXPECT_TRUE(S_ISLNK(link.st_mode));
    }
    if (c.fault == nullptr) {
      ASSERT_TRUE(there);
      // The fields not typed into hold what the load gave them: the old file's
      // values, or the defaults of a first start.
      EXPECT_EQ(bytes.value_or(""),
                c.exists ? ten_lines({"700", "50", "NEW", "0", "1", "2", "3", "", "", ""})
                         : ten_lines({"700", "50", "NEW", "4000", "2000", "73", "1000", "COM1",
                                      "2025-11-27 15:21", "2025-11-30 09:30"}));
      EXPECT_TRUE(out.boxes.empty());
      EXPECT_EQ(out.beeps, 2u);
      if (c.exists) {
        EXPECT_EQ(st.st_mode & 07777, c.file_mode);
        EXPECT_EQ(st.st_uid, c.file_owner);
        EXPECT_EQ(st.st_gid, c.file_owner);
      }
    } else {
      EXPECT_EQ(bytes, c.exists ? std::optional<std::string>(old) : std::nullopt);
      // A missing file that cannot be made is also told at both loads.
      ASSERT_EQ(out.boxes.size(), c.exists ? 1u : 3u);
      const auto& box = out.boxes[c.exists ? 0 : 1];
      EXPECT_EQ(box.title, "Information");
      EXPECT_EQ(box.text,
                std::string("Inställningarna kunde inte sparas\ntaktell.cnf: ") + c.fault);
      EXPECT_EQ(out.beeps, 0u);
      if (c.exists) {
        EXPECT_EQ(st.st_uid, c.file_owner);
      }
    }
  }
}

}  // namespace
}  // namespace morsello::test
