// yeargate-check runs the door itself on a view that writes nothing: on
// every layout, what it says is what the door then does. Real files, as
// root and as an unprivileged account where the layout needs one.
#ifndef _WIN32

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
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
  int uid = -1;  // the account the door runs as, and the check
  // Lays the files out in `dir` (the door's directory, DropFileDir "node1");
  // false where this host cannot (no chattr on this file system).
  std::function<bool(const fs::path& dir)> lay;
  bool sets_level = true;  // what the door is expected to do
  // The check runs as root and becomes the door's account with --as.
  bool check_as = false;
  std::vector<std::string> says = {};  // pieces of the check's report
  uint64_t file_size = 0;  // a file-size limit (ulimit -f) on both runs; 0: none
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

// A file-size limit on this process for the runs it starts, as a shell's
// ulimit -f sets one for the BBS; the soft limit alone, so it is lifted again.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    if (bytes == 0) return;
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    if (set_) ::setrlimit(RLIMIT_FSIZE, &saved_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ = {};
  bool set_ = false;
};

// A standard DOOR.SYS of `bytes` bytes: line 50 made longer.
std::string DropOfSize(size_t bytes) {
  std::vector<std::string> lines = DropLines();
  const size_t base = JoinLines(lines).size();
  if (bytes > base) lines[49] += std::string(bytes - base, 'x');
  return JoinLines(lines);
}

// The door's system-log line for its failure (tests/syslog_shim.c), or "".
std::string FailureLine(const std::string& log) {
  for (const std::string& line : SplitLines(log)) {
    if (line.starts_with("syslog ") && line.find("error ") != std::string::npos) return line;
  }
  return "";
}

TEST(CheckAgrees, WithTheDoorOnEveryLayout) {
  LiveDoor live;
  const std::string nobody = ::getpwuid(kNobody) != nullptr ? ::getpwuid(kNobody)->pw_name : "";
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
      // The door makes DOORFILE.TMP beside DOOR.SYS: the directory must let it.
      {"a drop directory the door's account cannot write", true, kNobody,
       [](const fs::path& d) {
         return ::chmod((d / "node1").c_str(), 0755) == 0 &&
                ::chmod((d / "node1" / "DOOR.SYS").c_str(), 0666) == 0;
       },
       false},
      // Every door appending to the log takes the lock file beside it: one
      // that cannot be made stops the append.
      {"a log whose lock file the door's account cannot make", true, kNobody,
       [](const fs::path& d) {
         WriteFile(d / "YEARGATE.LOG", "");
         ::chmod(d.c_str(), 0755);
         return ::chown((d / "YEARGATE.LOG").c_str(), kNobody, kNobody) == 0 &&
                ::chown((d / "node1").c_str(), kNobody, kNobody) == 0 &&
                ::chown((d / "node1" / "DOOR.SYS").c_str(), kNobody, kNobody) == 0;
       },
       false, false, {"refuse to append to the log at once (error 70)"}},
      {"a file-size limit below DOOR.SYS's size (ulimit -f 1)", false, -1,
       [](const fs::path& d) {
         WriteFile(d / "node1" / "DOOR.SYS", DropOfSize(1507));
         return true;
       },
       false, false, {"1,024 bytes a process of this account may write (ulimit -f"}, 1024},
      // The write that the limit stops comes before the replacement that the
      // read-only DOOR.SYS would stop.
      {"a file-size limit and a read-only DOOR.SYS", false, -1,
       [](const fs::path& d) {
         WriteFile(d / "node1" / "DOOR.SYS", DropOfSize(1507));
         return ::chmod((d / "node1" / "DOOR.SYS").c_str(), 0444) == 0;
       },
       false, false, {"Also to mend, further on"}, 1024},
      {"a log that the file-size limit stops", false, -1,
       [](const fs::path& d) {
         WriteFile(d / "YEARGATE.LOG", std::string(1000, 'x'));
         return true;
       },
       false, false, {"YEARGATE.LOG would be larger than the 1,024 bytes"}, 1024},
      {"a full file system (a tmpfs of one page) under DOOR.SYS", true, -1,
       [](const fs::path& d) {
         const fs::path node = d / "node1";
         if (!Shell("mount -t tmpfs -o size=4k,mode=0777 yeargate-test " + Q(node) + " 2>/dev/null")) {
           return false;
         }
         WriteFile(node / "DOOR.SYS", DropOfSize(1507));
         return true;
       },
       false, false, {"has less room left than the door needs"}},
      {"a DOOR.SYS that is a symbolic link", false, -1,
       [](const fs::path& d) {
         fs::create_directory(d / "bbs");
         fs::rename(d / "node1" / "DOOR.SYS", d / "bbs" / "DOOR.SYS");
         fs::create_symlink(d / "bbs" / "DOOR.SYS", d / "node1" / "DOOR.SYS");
         return true;
       },
       true, false,
       {"the door replaces the link by a regular file that holds the new level, and",
        "/bbs/DOOR.SYS keeps the old level"}},
      // Root may write where the BBS's account may not: the check says whose
      // node it is; checked --as that account, it fails as the door does.
      {"root checking another account's node", true, -1,
       [](const fs::path& d) {
         ::chmod(d.c_str(), 0755);
         return ::chown((d / "node1").c_str(), kNobody, kNobody) == 0 &&
                ::chown((d / "node1" / "DOOR.SYS").c_str(), kNobody, kNobody) == 0;
       },
       true, false, {"the check runs as root, but ", "/node1 belongs to " + nobody,
                     "yeargate-check --as " + nobody}},
      {"--as the BBS's account, which may not make the log", true, kNobody,
       [](const fs::path& d) {
         ::chmod(d.c_str(), 0755);
         return ::chown((d / "node1").c_str(), kNobody, kNobody) == 0 &&
                ::chown((d / "node1" / "DOOR.SYS").c_str(), kNobody, kNobody) == 0;
       },
       false, true, {"checked as            " + nobody + " (uid 65534, gid 65534), by --as"}},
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
      Shell("umount " + Q(dir / "node1") + " 2>/dev/null");
      continue;
    }
    TempDir logs;  // the door's system-log lines, where its account may write
    ::chmod(logs.path().c_str(), 0777);

    RunOptions options{kToday, {}, "yeargate-check", l.uid, l.uid};
    if (l.check_as) options = {kToday, {"--as", nobody}, "yeargate-check"};
    std::string drop_before = ReadFile(dir / "node1" / "DOOR.SYS");
    RunResult check;
    RunResult check_json;
    RunResult door;
    {
      FileSizeLimit limit(l.file_size);
      auto started = std::chrono::steady_clock::now();
      check = e2e::Run(dir.path(), options);
      auto took = std::chrono::steady_clock::now() - started;
      // A held lock is told at once; the door would wait its 10 seconds. The
      // bound is that wait's, with room for a loaded machine, not a speed.
      EXPECT_LT(took, std::chrono::seconds(8)) << l.what;
      options.args.push_back("--json");
      check_json = e2e::Run(dir.path(), options);
      RunOptions door_options{kToday, {}, "yeargate", l.uid, l.uid};
      door_options.syslog_file = (logs / "syslog").string();
      door = e2e::Run(dir.path(), door_options);
    }
    bool set = ReadFile(dir / "node1" / "DOOR.SYS") != drop_before;
    EXPECT_EQ(set, l.sets_level) << l.what << "\n" << door.out;
    EXPECT_EQ(check.exit_code == 0 || check.exit_code == 3, set) << l.what << "\n" << check.out;
    for (const std::string& piece : l.says) {
      EXPECT_NE(check.out.find(piece), std::string::npos) << l.what << ": " << piece << "\n"
                                                          << check.out;
    }
    // Where the door fails, the check names its step and file: the error,
    // the file and the operation of the door's own system-log line.
    nlohmann::json doc = nlohmann::json::parse(check_json.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << l.what << "\n" << check_json.out;
    const nlohmann::json& d = doc["directories"][0];
    EXPECT_EQ(d["exit_status"], check.exit_code) << l.what;
    if (l.check_as) {
      EXPECT_EQ(d["account"]["name"], nobody) << l.what;
    }
    const std::string failure = FailureLine(ReadFile(logs / "syslog"));
    EXPECT_EQ(failure.empty(), set) << l.what << "\n" << failure;
    if (!failure.empty() && d["error"].is_object()) {
      const nlohmann::json& e = d["error"];
      const std::string number = "error " + std::to_string(e["number"].get<int>()) + " ";
      EXPECT_NE(failure.find(number), std::string::npos) << l.what << "\n" << failure << "\n" << e;
      EXPECT_NE(failure.find("operation: " + e["operation"].get<std::string>()), std::string::npos)
          << l.what << "\n" << failure << "\n" << e;
      const std::string file = e["file"].get<std::string>();
      const std::string host = e["host_path"].is_string() ? e["host_path"].get<std::string>() : "";
      EXPECT_TRUE(failure.find("\"" + file + "\"") != std::string::npos ||
                  (!host.empty() && failure.find(host) != std::string::npos))
          << l.what << "\n" << failure << "\n" << e;
    } else if (!failure.empty()) {
      ADD_FAILURE() << l.what << ": the door failed, the check told no error\n" << failure;
    }
    if (std::string(l.what) == "a DOOR.SYS that is a symbolic link") {
      EXPECT_FALSE(fs::is_symlink(dir / "node1" / "DOOR.SYS"));
      EXPECT_EQ(ReadFile(dir / "bbs" / "DOOR.SYS"), drop_before);  // the target keeps the old level
    }
    Shell("chattr -i -a " + Q(dir / "node1" / "DOOR.SYS") + " " + Q(dir / "YEARGATE.LOG") +
          " 2>/dev/null");
    Shell("umount " + Q(dir / "node1") + " 2>/dev/null");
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
  // The door fails, so the check does: 70 at the log's append, foreseen.
  EXPECT_EQ(check.exit_code, 1) << check.out;
  EXPECT_NE(check.out.find("  error                 70 Permission denied\n"), std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("  operation             appending the line to YEARGATE.LOG (foreseen"),
            std::string::npos)
      << check.out;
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
