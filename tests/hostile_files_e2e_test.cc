// The built door and yeargate-check among files that other accounts may
// have planted, or that a sysop set up unluckily: links, devices, FIFOs,
// modes, owners, and doors started twice for one node. The door runs as root
// here, as it often does on a BBS, and as an unprivileged user (setpriv)
// where the case needs one; those cases are skipped when the tests do not
// run as root.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kToday[] = "2026-12-22";
const std::string kLogLine = "JANE CALLER has been set to Sec. level 20 on 12-22-2026.\r\n";

constexpr int kNobody = 65534;
constexpr int kStranger = 23456;  // an account with no name, neither root nor the door's

std::string Drop(const std::string& level = "10") {
  auto lines = DropLines();
  lines[14] = level;
  return JoinLines(lines);
}

bool Root() { return ::geteuid() == 0; }

#define NEEDS_ROOT()                                                                      \
  if (!Root()) GTEST_SKIP() << "needs root: the door runs as another user with setpriv, " \
                               "and files are given to other accounts"

void Own(const fs::path& path, int uid, int gid) {
  ASSERT_EQ(::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0)
      << path;
}

struct Stat {
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  bool link = false;
};

Stat StatOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid, S_ISLNK(st.st_mode)};
}

// A BBS: the door runs in `root` (YEARGATE.CFG, YEARGATE.LOG), DOOR.SYS is
// in root/node1; `outside` is a directory the door has no business in.
struct Bbs {
  TempDir dir;
  fs::path root = dir / "bbs";
  fs::path node = root / "node1";
  fs::path outside = dir / "outside";

  explicit Bbs(int uid = -1, int gid = -1) {
    fs::create_directories(node);
    fs::create_directories(outside);
    // Other users may pass through to their own files.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_exec);
    WriteFile(root / "YEARGATE.CFG",
              JoinLines({node.string(), "reserved", "0", "0", "18", "20", "10"}));
    WriteFile(node / "DOOR.SYS", Drop());
    if (uid >= 0) {
      for (const fs::path& p : {root, node, root / "YEARGATE.CFG", node / "DOOR.SYS"}) {
        Own(p, uid, gid);
      }
    }
  }
  fs::path DropPath() const { return node / "DOOR.SYS"; }
  fs::path Log() const { return root / "YEARGATE.LOG"; }
  RunResult Door(int uid = -1, int gid = -1, const std::string& program = "yeargate") const {
    RunOptions options;
    options.date = kToday;
    options.uid = uid;
    options.gid = gid;
    options.program = program;
    return Run(root, options);
  }
};

// The truthful log: DOOR.SYS changed exactly when the log gained its line,
// the failure message exactly when neither happened. Empty when it holds.
std::string Truthful(const RunResult& run, const std::string& drop_before,
                     const std::string& drop_after, const std::string& log_before,
                     const std::string& log_after) {
  bool changed = drop_after != drop_before;
  bool logged = log_after != log_before &&
                log_after == (log_before == "<missing>" ? "" : log_before) + kLogLine;
  bool log_same = log_after == log_before || (log_before == "<missing>" && log_after == "");
  if (run.out == kBanner) {
    if (!changed || !logged) return "a normal end without the new drop file and its line";
    if (drop_after != Drop("20")) return "a drop file not whole";
    return {};
  }
  if (changed || !log_same) return "a failure message, yet the files changed";
  if (run.out != kPassMessage && run.out != kConfigMessage) return "output \"" + run.out + "\"";
  return {};
}

TEST(HostileFiles, PlantedTemporaryFileIsCutNeverWrittenThrough) {
  NEEDS_ROOT();
  struct Case {
    const char* what;
    std::function<void(const Bbs&)> plant;
    std::function<std::string(const Bbs&)> untouched;  // empty when all is well
  };
  auto secret = [](const Bbs& b) { return b.outside / "secret"; };
  auto plant_secret = [&](const Bbs& b) {
    WriteFile(secret(b), "root's own\n");
    fs::permissions(secret(b), fs::perms::owner_read | fs::perms::owner_write);
  };
  auto secret_kept = [&](const Bbs& b) {
    return ReadFile(secret(b)) == "root's own\n" ? "" : "the outside file was written";
  };
  const std::vector<Case> cases = {
      {"a link to a root-owned 0600 file outside",
       [&](const Bbs& b) {
         plant_secret(b);
         fs::create_symlink(secret(b), b.node / "DOORFILE.TMP");
       },
       secret_kept},
      {"a link to nothing",
       [&](const Bbs& b) { fs::create_symlink(b.outside / "made", b.node / "DOORFILE.TMP"); },
       [&](const Bbs& b) {
         return fs::exists(fs::symlink_status(b.outside / "made")) ? "the link's target was made"
                                                                    : "";
       }},
      {"a hard link to an outside file",
       [&](const Bbs& b) {
         plant_secret(b);
         fs::create_hard_link(secret(b), b.node / "DOORFILE.TMP");
       },
       secret_kept},
      {"a link to DOOR.SYS itself",
       [](const Bbs& b) { fs::create_symlink("DOOR.SYS", b.node / "DOORFILE.TMP"); },
       [](const Bbs&) { return std::string(); }},
      {"a hard link to DOOR.SYS itself",
       [](const Bbs& b) { fs::create_hard_link(b.DropPath(), b.node / "DOORFILE.TMP"); },
       [](const Bbs&) { return std::string(); }},
      {"a link to the outside directory",
       [](const Bbs& b) { fs::create_directory_symlink(b.outside, b.node / "DOORFILE.TMP"); },
       [](const Bbs& b) { return ListDir(b.outside).empty() ? "" : "written into the directory"; }},
      {"a FIFO",
       [](const Bbs& b) { ASSERT_EQ(::mkfifo((b.node / "DOORFILE.TMP").c_str(), 0666), 0); },
       [](const Bbs&) { return std::string(); }},
      {"a stale file of an earlier run",
       [](const Bbs& b) { WriteFile(b.node / "DOORFILE.TMP", std::string(5000, 'x')); },
       [](const Bbs&) { return std::string(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    c.plant(bbs);
    // Planted by another account.
    Own(bbs.node / "DOORFILE.TMP", kStranger, kStranger);
    RunResult run = bbs.Door();
    EXPECT_EQ(Truthful(run, Drop(), ReadFile(bbs.DropPath()), "<missing>", ReadFile(bbs.Log())),
              "");
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(ReadFile(bbs.DropPath()), Drop("20"));
    EXPECT_FALSE(StatOf(bbs.DropPath()).link) << "DOOR.SYS became a link";
    EXPECT_EQ(ReadFile(bbs.Log()), kLogLine);
    EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"});
    EXPECT_EQ(c.untouched(bbs), "");
  }
}

TEST(HostileFiles, ReplacementKeepsTheDropFilesModeOwnerAndGroup) {
  NEEDS_ROOT();
  struct Case {
    mode_t mode;
    int uid, gid;     // DOOR.SYS's owner and group
    int door_uid;     // -1: the door runs as root
    mode_t umask;
  };
  const std::vector<Case> cases = {
      {0600, 0, 0, -1, 022},              // the password stays the owner's
      {0640, kNobody, kNobody, -1, 022},  // the BBS's user keeps its file
      {0644, 0, kNobody, -1, 077},        // not narrowed either
      {0660, kStranger, kNobody, -1, 000},
      {0600, kNobody, kNobody, kNobody, 022},  // the door as the BBS's user
      {0640, kNobody, kNobody, kNobody, 000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.mode << std::dec << " " << c.uid << ":"
                                    << c.gid << " door " << c.door_uid);
    Bbs bbs(c.door_uid, c.door_uid);
    Own(bbs.DropPath(), c.uid, c.gid);
    ASSERT_EQ(::chmod(bbs.DropPath().c_str(), c.mode), 0);
    mode_t saved = ::umask(c.umask);
    RunResult run = bbs.Door(c.door_uid, c.door_uid);
    ::umask(saved);
    EXPECT_EQ(run.out, kBanner);
    Stat after = StatOf(bbs.DropPath());
    EXPECT_EQ(after.mode, c.mode) << std::oct << after.mode;
    EXPECT_EQ(after.uid, static_cast<uid_t>(c.uid));
    EXPECT_EQ(after.gid, static_cast<gid_t>(c.gid));
    EXPECT_EQ(ReadFile(bbs.DropPath()), Drop("20"));
  }

  // As a user that may not give files away, nor to a group it is not in:
  // the new file is the door's, in the door's group, with the drop file's mode.
  Bbs bbs(kNobody, kNobody);
  Own(bbs.DropPath(), kNobody, kStranger);
  ASSERT_EQ(::chmod(bbs.DropPath().c_str(), 0660), 0);
  EXPECT_EQ(bbs.Door(kNobody, kNobody).out, kBanner);
  Stat after = StatOf(bbs.DropPath());
  EXPECT_EQ(after.mode, 0660u);
  EXPECT_EQ(after.uid, static_cast<uid_t>(kNobody));
}

TEST(HostileFiles, DropFileLinkIsReplacedItsTargetNeverWritten) {
  Bbs bbs;
  fs::path real = bbs.outside / "door.real";
  WriteFile(real, Drop());
  fs::remove(bbs.DropPath());
  fs::create_symlink(real, bbs.DropPath());
  EXPECT_EQ(bbs.Door().out, kBanner);
  EXPECT_FALSE(StatOf(bbs.DropPath()).link);
  EXPECT_EQ(ReadFile(bbs.DropPath()), Drop("20"));
  EXPECT_EQ(ReadFile(real), Drop());
  EXPECT_EQ(ReadFile(bbs.Log()), kLogLine);
}

// Links of the log and the configuration: followed only when each link on
// the way belongs to the door's own user or to root.
TEST(HostileFiles, LinksOfTheLogAndConfigurationAreFollowedOnlyWhenTheDoorsOrRoots) {
  NEEDS_ROOT();
  struct Case {
    const char* file;              // "log" or "cfg"
    std::vector<int> link_owners;  // the chain, from the node's entry on
    int door_uid;                  // -1 for root
    bool followed;
  };
  const std::vector<Case> cases = {
      {"log", {kNobody}, -1, false},  // another account's link, the door as root
      {"log", {0}, -1, true},
      {"log", {0, kNobody}, -1, false},  // a root link leading to a planted one
      {"log", {kNobody}, kNobody, true},  // the door's own user
      {"log", {0}, kNobody, true},
      {"log", {kStranger}, kNobody, false},
      {"log", {kNobody, kStranger}, kNobody, false},
      {"cfg", {kNobody}, -1, false},
      {"cfg", {0, 0}, -1, true},
      {"cfg", {kStranger}, kNobody, false},
      {"cfg", {kNobody}, kNobody, true},
  };
  for (const Case& c : cases) {
    std::string chain;
    for (int owner : c.link_owners) chain += " " + std::to_string(owner);
    SCOPED_TRACE(std::string(c.file) + " links of" + chain + ", door " +
                 std::to_string(c.door_uid));
    bool log = std::string(c.file) == "log";
    Bbs bbs(c.door_uid, c.door_uid);
    // The shared file lives outside, writable by the door's user.
    fs::path shared = bbs.outside / (log ? "shared.log" : "shared.cfg");
    std::string shared_bytes = log ? "earlier line\r\n" : ReadFile(bbs.root / "YEARGATE.CFG");
    WriteFile(shared, shared_bytes);
    if (c.door_uid >= 0) Own(shared, c.door_uid, c.door_uid);
    if (log && c.door_uid >= 0) {
      // A directory the door may not write holds the log's lock file made
      // by its owner, as the door cannot make it there.
      fs::path lock = bbs.outside / "shared.log.lock";
      WriteFile(lock, "");
      Own(lock, c.door_uid, c.door_uid);
      ::chmod(lock.c_str(), 0200);
    }
    fs::path entry = bbs.root / (log ? "YEARGATE.LOG" : "YEARGATE.CFG");
    fs::remove(entry);
    // entry -> hop1 -> ... -> shared
    fs::path at = entry;
    for (size_t i = 0; i < c.link_owners.size(); ++i) {
      fs::path next = i + 1 < c.link_owners.size()
                          ? bbs.outside / ("hop" + std::to_string(i + 1))
                          : shared;
      fs::create_symlink(next, at);
      Own(at, c.link_owners[i], c.link_owners[i]);
      at = next;
    }
    std::string log_before = ReadFile(log ? shared : bbs.Log());
    RunResult run = bbs.Door(c.door_uid, c.door_uid);
    EXPECT_EQ(Truthful(run, Drop(), ReadFile(bbs.DropPath()), log_before,
                       ReadFile(log ? shared : bbs.Log())),
              "");
    RunResult check = bbs.Door(c.door_uid, c.door_uid, "yeargate-check");
    if (c.followed) {
      EXPECT_EQ(run.out, kBanner);
      EXPECT_EQ(ReadFile(bbs.DropPath()), Drop("20"));
      if (log) {
        EXPECT_EQ(ReadFile(shared), shared_bytes + kLogLine);
      }
      EXPECT_EQ(check.out.find("belongs to another account"), std::string::npos) << check.out;
      continue;
    }
    EXPECT_EQ(run.out, log ? kPassMessage : kConfigMessage);
    EXPECT_EQ(ReadFile(bbs.DropPath()), Drop()) << "DOOR.SYS touched";
    EXPECT_EQ(ReadFile(shared), shared_bytes);
    EXPECT_NE(check.out.find("70 Permission denied"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("belongs to another account"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find(log ? "door-pass handler" : "configuration handler"),
              std::string::npos)
        << check.out;
  }
}

// A name with a command in it, as a caller chooses it, goes only where the
// sysop put the log: a link another account planted into a shell profile
// gets nothing.
TEST(HostileFiles, PlantedLogLinkCannotAppendTheCallersNameAnywhere) {
  NEEDS_ROOT();
  Bbs bbs;
  auto lines = DropLines("touch pwned;: ");
  WriteFile(bbs.DropPath(), JoinLines(lines));
  fs::path profile = bbs.outside / ".profile";
  WriteFile(profile, "export PATH\n");
  fs::create_symlink(profile, bbs.Log());
  Own(bbs.Log(), kNobody, kNobody);
  EXPECT_EQ(bbs.Door().out, kPassMessage);
  EXPECT_EQ(ReadFile(profile), "export PATH\n");
  EXPECT_EQ(ReadFile(bbs.DropPath()), JoinLines(lines));
}

// Devices and FIFOs where the door wants a file: refused before they are
// read (nothing hangs, nothing fills the memory), and the check says so.
TEST(HostileFiles, FilesThatAreNotRegularAreRefused) {
  struct Case {
    const char* what;
    std::function<void(const Bbs&)> plant;
    const std::string* message;
    const char* check_error;
  };
  auto fifo = [](const fs::path& p) {
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0);
  };
  auto link_to = [](const char* device, const fs::path& p) {
    fs::remove(p);
    fs::create_symlink(device, p);
  };
  const std::vector<Case> cases = {
      {"DOOR.SYS a FIFO nobody writes", [&](const Bbs& b) { fifo(b.DropPath()); }, &kPassMessage,
       "64 Bad file name"},
      {"DOOR.SYS a link to /dev/zero", [&](const Bbs& b) { link_to("/dev/zero", b.DropPath()); },
       &kPassMessage, "64 Bad file name"},
      {"YEARGATE.CFG a FIFO", [&](const Bbs& b) { fifo(b.root / "YEARGATE.CFG"); },
       &kConfigMessage, "64 Bad file name"},
      {"YEARGATE.CFG a link to /dev/zero",
       [&](const Bbs& b) { link_to("/dev/zero", b.root / "YEARGATE.CFG"); }, &kConfigMessage,
       "64 Bad file name"},
      {"YEARGATE.LOG a FIFO", [&](const Bbs& b) { fifo(b.Log()); }, &kPassMessage,
       "70 Permission denied"},
      {"YEARGATE.LOG a link to /dev/null", [&](const Bbs& b) { link_to("/dev/null", b.Log()); },
       &kPassMessage, "70 Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs bbs;
    c.plant(bbs);
    // A FIFO is never read here: it would wait for a writer.
    bool drop_file = fs::is_regular_file(fs::symlink_status(bbs.DropPath()));
    auto started = std::chrono::steady_clock::now();
    RunResult run = bbs.Door();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(run.out, *c.message);
    if (drop_file) {
      EXPECT_EQ(ReadFile(bbs.DropPath()), Drop()) << "DOOR.SYS touched";
      if (fs::is_regular_file(fs::symlink_status(bbs.Log())) || !fs::exists(bbs.Log())) {
        EXPECT_EQ(Truthful(run, Drop(), ReadFile(bbs.DropPath()), "<missing>",
                           ReadFile(bbs.Log())),
                  "");
      }
    }
    EXPECT_FALSE(fs::is_regular_file(bbs.Log()) && ReadFile(bbs.Log()) != "");
    RunResult check = bbs.Door(-1, -1, "yeargate-check");
    EXPECT_NE(check.out.find(c.check_error), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("is not a regular file"), std::string::npos) << check.out;
  }
}

// A lock on the drop-file directory, held here as another door would hold it.
// Another door at work on the node: its temporary file made, and locked as
// long as it runs.
class NodeHeld {
 public:
  explicit NodeHeld(const fs::path& dir)
      : temp_(dir / "DOORFILE.TMP"),
        fd_(::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd_ < 0 || ::fcntl(fd_, F_OFD_SETLK, &lock) != 0) ADD_FAILURE() << "cannot hold " << dir;
  }
  ~NodeHeld() { Release(); }
  NodeHeld(const NodeHeld&) = delete;
  NodeHeld& operator=(const NodeHeld&) = delete;
  // The other door's end: its file gone, its lock with it.
  void Release() {
    if (fd_ < 0) return;
    ::unlink(temp_.c_str());
    ::close(fd_);
    fd_ = -1;
  }

 private:
  fs::path temp_;
  int fd_;
};

TEST(HostileFiles, SecondDoorForTheSameDirectoryWaitsForTheFirst) {
  Bbs bbs;
  {
    NodeHeld held(bbs.node);
    auto door = std::async(std::launch::async, [&] { return bbs.Door(); });
    // Still waiting: nothing read, nothing made but the other door's file.
    EXPECT_EQ(door.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout);
    EXPECT_EQ(ListDir(bbs.node), (std::vector<std::string>{"DOOR.SYS", "DOORFILE.TMP"}));
    WriteFile(bbs.DropPath(), Drop("10"));  // what the first door left
    held.Release();
    EXPECT_EQ(door.get().out, kBanner);
  }
  EXPECT_EQ(ReadFile(bbs.DropPath()), Drop("20"));
  EXPECT_EQ(ReadFile(bbs.Log()), kLogLine);
  // The lock leaves nothing behind in the directory.
  EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"});
}

TEST(HostileFiles, DoorThatWaitsTooLongEndsWithNothingChanged) {
  Bbs bbs;
  NodeHeld held(bbs.node);
  auto started = std::chrono::steady_clock::now();
  RunResult run = bbs.Door();
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.out, kPassMessage);
  EXPECT_GE(waited, std::chrono::seconds(9));
  EXPECT_EQ(ReadFile(bbs.DropPath()), Drop());
  // The other door's file is left to it.
  EXPECT_EQ(ListDir(bbs.node), (std::vector<std::string>{"DOOR.SYS", "DOORFILE.TMP"}));
  EXPECT_EQ(Truthful(run, Drop(), ReadFile(bbs.DropPath()), "<missing>", ReadFile(bbs.Log())), "");
}

// A double launch: four doors on one node at once, every one of them
// setting the level, one after the other.
TEST(HostileFiles, FourDoorsOnOneNodeAtOnce) {
  Bbs bbs;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE(round);
    WriteFile(bbs.DropPath(), Drop());
    fs::remove(bbs.Log());
    std::vector<RunResult> runs = RunTogether({bbs.root, bbs.root, bbs.root, bbs.root},
                                              RunOptions{kToday, {}, "yeargate", -1, -1});
    for (const RunResult& run : runs) EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(ReadFile(bbs.DropPath()), Drop("20"));
    EXPECT_EQ(ReadFile(bbs.Log()), kLogLine + kLogLine + kLogLine + kLogLine);
    EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"});
  }
}

}  // namespace
}  // namespace yg::e2e

#endif  // _WIN32
