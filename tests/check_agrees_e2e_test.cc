// yeargate-check runs the door itself on a view that writes nothing: on
// every layout, what it says is what the door then does. Real files, as
// root and as an unprivileged account where the layout needs one.
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kToday[] = "2026-12-22";
constexpr int kNobody = 65534;

struct Layout {
  const char* what;
  bool needs_root = false;
  int uid = -1;  // the account both programs run as
  // Lays the files out in `dir` (the door's directory, DropFileDir "node1");
  // false where this host cannot (no chattr on this file system).
  std::function<bool(const fs::path& dir)> lay;
  bool sets_level = true;  // what the door is expected to do
};

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Q(const fs::path& p) { return "'" + p.string() + "'"; }

// Holds DOORFILE.TMP with its lock, as a live door does.
struct LiveDoor {
  int fd = -1;
  void Hold(const fs::path& node) {
    fd = ::open((node / "DOORFILE.TMP").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd >= 0) ::fcntl(fd, F_OFD_SETLK, &lock);
  }
  ~LiveDoor() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(CheckAgrees, WithTheDoorOnEveryLayout) {
  LiveDoor live;
  const std::vector<Layout> layouts = {
      {"a caller to set", false, -1, [](const fs::path&) { return true; }},
      {"no DOOR.SYS", false, -1,
       [](const fs::path& d) { return fs::remove(d / "node1" / "DOOR.SYS"); }, false},
      {"a read-only DOOR.SYS", false, -1,
       [](const fs::path& d) { return ::chmod((d / "node1" / "DOOR.SYS").c_str(), 0444) == 0; },
       false},
      {"an immutable DOOR.SYS", true, -1,
       [](const fs::path& d) { return Shell("chattr +i " + Q(d / "node1" / "DOOR.SYS") + " 2>/dev/null"); },
       false},
      {"an append-only log", true, -1,
       [](const fs::path& d) {
         WriteFile(d / "YEARGATE.LOG", "");
         return Shell("chattr +a " + Q(d / "YEARGATE.LOG") + " 2>/dev/null");
       },
       false},
      {"a log the door may write but not read", true, kNobody,
       [](const fs::path& d) {
         WriteFile(d / "YEARGATE.LOG", "");
         return ::chmod((d / "YEARGATE.LOG").c_str(), 0622) == 0;
       },
       false},
      {"another account's DOOR.SYS in a sticky directory", true, kNobody,
       [](const fs::path& d) {
         return ::chmod((d / "node1").c_str(), 01777) == 0 &&
                ::chmod((d / "node1" / "DOOR.SYS").c_str(), 0666) == 0;
       },
       false},
      {"another account's DOORFILE.TMP in a sticky directory", true, kNobody,
       [](const fs::path& d) {
         WriteFile(d / "node1" / "DOORFILE.TMP", "left");
         return ::chmod((d / "node1").c_str(), 01777) == 0 &&
                ::chmod((d / "node1" / "DOOR.SYS").c_str(), 0666) == 0 &&
                ::chown((d / "node1" / "DOOR.SYS").c_str(), kNobody, kNobody) == 0;
       },
       false},
      {"a killed door's DOORFILE.TMP", false, -1,
       [](const fs::path& d) {
         WriteFile(d / "node1" / "DOORFILE.TMP", "left by a killed run");
         return true;
       }},
      {"a live door's DOORFILE.TMP", false, -1,
       [&live](const fs::path& d) {
         live.Hold(d / "node1");
         return live.fd >= 0;
       },
       false},
  };
  const bool root = ::geteuid() == 0;
  for (const Layout& l : layouts) {
    if (l.needs_root && !root) {
      std::printf("skipped, needs root: %s\n", l.what);
      continue;
    }
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    fs::create_directory(dir / "node1");
    ::chmod((dir / "node1").c_str(), 0777);
    WriteFile(dir / "YEARGATE.CFG", JoinLines({"node1", "r", "0", "0", "18", "20", "10"}));
    WriteFile(dir / "node1" / "DOOR.SYS", JoinLines(DropLines()));
    if (l.uid >= 0 && l.uid != kNobody) continue;
    if (!l.lay(dir.path())) {
      std::printf("skipped, this file system cannot: %s\n", l.what);
      continue;
    }
    if (l.uid >= 0) ::chmod(dir.path().c_str(), 0777);

    RunOptions options{kToday, {}, "yeargate-check", l.uid, l.uid};
    auto started = std::chrono::steady_clock::now();
    RunResult check = e2e::Run(dir.path(), options);
    auto took = std::chrono::steady_clock::now() - started;
    // A held lock is told at once; the door would wait its 10 seconds.
    EXPECT_LT(took, std::chrono::seconds(3)) << l.what;

    std::string drop_before = ReadFile(dir / "node1" / "DOOR.SYS");
    options.program = "yeargate";
    RunResult door = e2e::Run(dir.path(), options);
    bool set = ReadFile(dir / "node1" / "DOOR.SYS") != drop_before;
    EXPECT_EQ(set, l.sets_level) << l.what << "\n" << door.out;
    EXPECT_EQ(check.exit_code == 0, set) << l.what << "\n" << check.out;
    Shell("chattr -i -a " + Q(dir / "node1" / "DOOR.SYS") + " " + Q(dir / "YEARGATE.LOG") +
          " 2>/dev/null");
  }
}

// A log whose directory the door may not write: its lock file cannot be
// made, and the door refuses its append at once rather than lock what the
// other doors do not. The check says so, and says what to do; with the
// file made, nothing, and the door sets the level.
TEST(CheckAgrees, WarnsWhereTheLogsLockFileCannotBeMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the log to another account";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  fs::create_directory(dir / "node1");
  ::chown((dir / "node1").c_str(), kNobody, kNobody);
  WriteFile(dir / "YEARGATE.CFG", JoinLines({"node1", "r", "0", "0", "18", "20", "10"}));
  WriteFile(dir / "node1" / "DOOR.SYS", JoinLines(DropLines()));
  ::chown((dir / "node1" / "DOOR.SYS").c_str(), kNobody, kNobody);
  WriteFile(dir / "YEARGATE.LOG", "");
  ::chown((dir / "YEARGATE.LOG").c_str(), kNobody, kNobody);
  RunOptions options{kToday, {}, "yeargate-check", kNobody, kNobody};
  RunResult check = e2e::Run(dir.path(), options);
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_NE(check.out.find("refuse to append to the log at once (error 70): " +
                           (dir / "YEARGATE.LOG.lock").string() + " is not there and this user "
                           "cannot make it"),
            std::string::npos)
      << check.out;
  RunOptions door_options{kToday, {}, "yeargate", kNobody, kNobody};
  TempDir sent_dir;
  ::chmod(sent_dir.path().c_str(), 0777);
  door_options.syslog_file = (sent_dir / "sent").string();
  const auto started = std::chrono::steady_clock::now();
  RunResult door = e2e::Run(dir.path(), door_options);
  // The system log says why, in the check's words.
  EXPECT_NE(ReadFile(sent_dir / "sent").find("; the log's lock file is missing and cannot be "
                                             "made beside it"),
            std::string::npos)
      << ReadFile(sent_dir / "sent");
  door_options.syslog_file.clear();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  EXPECT_NE(door.out.find("Could not find TRIBBS.SYS"), std::string::npos) << door.out;
  EXPECT_EQ(ReadFile(dir / "YEARGATE.LOG"), "");
  EXPECT_EQ(ReadFile(dir / "node1" / "DOOR.SYS"), JoinLines(DropLines()));
  WriteFile(dir / "YEARGATE.LOG.lock", "");
  ::chown((dir / "YEARGATE.LOG.lock").c_str(), kNobody, kNobody);
  ::chmod((dir / "YEARGATE.LOG.lock").c_str(), 0200);
  check = e2e::Run(dir.path(), options);
  EXPECT_EQ(check.out.find("refuse to append"), std::string::npos) << check.out;
  door = e2e::Run(dir.path(), door_options);
  EXPECT_EQ(door.out.find("Could not find"), std::string::npos) << door.out;
  EXPECT_NE(ReadFile(dir / "YEARGATE.LOG").find("JANE CALLER has been set"), std::string::npos);
}

}  // namespace
}  // namespace yg::e2e

#endif  // _WIN32
