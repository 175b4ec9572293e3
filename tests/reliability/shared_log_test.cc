// One log, however the doors reach it: by one path, hard links, symbolic
// links, bind mounts, accounts of their own, two mounts of a user-space file
// system standing for two machines; with a planted lock file and a reader's
// lock, and the lock file removed in a loop. And the node's DOORFILE.TMP
// left by a killed door while a reader holds a lock on it. Every round
// releases its doors at the same moment, and counts: every door that ends
// done has its line in the log once, every other leaves DOOR.SYS and the log
// as they were.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "fuzz/door_harness.h"
#include "reliability/bbs_fixture.h"
#include "reliability/door_process.h"

namespace yg::reliability {
namespace {

namespace fs = std::filesystem;

constexpr int kNobody = 65534;
constexpr int kDoors = 32;

int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

bool Root() { return ::geteuid() == 0; }

std::string Caller(int round, int node) {
  return "CALLER " + std::to_string(round) + "-" + std::to_string(node);
}

std::string Drop(const std::string& caller, const char* level = "10") {
  std::vector<std::string> lines = DropLines(caller);
  lines[14] = level;
  return JoinLines(lines);
}

std::string PassMessage() { return std::string(fuzz::kBannerText) + fuzz::kPassEnding; }

void Own(const fs::path& path, int uid) {
  ASSERT_EQ(::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid)), 0) << path;
}

// What one round of doors came to.
struct Tally {
  int runs = 0;
  int done = 0;       // set the level: the banner alone, exit 0
  int refused = 0;    // the door-pass message, nothing changed
  int lost = 0;       // done, and no line in the log
  int broken = 0;     // a log line that is no caller's whole line
  int doubled = 0;    // a line twice
  int wrong = 0;      // DOOR.SYS not as the ending says, or another ending
  double slowest = 0; // seconds, the longest door of a round
  std::string Text() const {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%d runs: %d done, %d refused; %d lines lost, %d broken, %d doubled, %d wrong "
                  "endings; slowest door %.2f s",
                  runs, done, refused, lost, broken, doubled, wrong, slowest);
    return buf;
  }
  bool Clean() const { return lost == 0 && broken == 0 && doubled == 0 && wrong == 0; }
};

// The doors of one round, one per entry of `cwds`, released together; each
// node's DOOR.SYS holds the caller Caller(round, node).
struct Round {
  std::vector<fs::path> cwds;
  std::vector<fs::path> drops;  // each door's DOOR.SYS
  std::vector<int> uids;        // -1: as the test runs
  std::vector<std::string> callers;
};

// Runs the round and checks it against the log's bytes before and after.
void RunRound(const Round& r, const fs::path& log_path, Tally& tally) {
  const std::string before = fs::exists(log_path) ? ReadFile(log_path) : "";
  for (size_t n = 0; n < r.cwds.size(); ++n) {
    WriteFile(r.drops[n], Drop(r.callers[n]));
    if (r.uids[n] >= 0) Own(r.drops[n], r.uids[n]);
  }
  Gate gate;
  std::vector<RunningDoor> doors;
  for (size_t n = 0; n < r.cwds.size(); ++n) {
    StartHow how;
    how.uid = r.uids[n];
    how.gate = &gate;
    doors.push_back(StartDoor(r.cwds[n], ShimEnvironment(kDate), how));
  }
  auto started = std::chrono::steady_clock::now();
  gate.Open(doors.size());
  std::vector<DoorExit> exits;
  for (RunningDoor& door : doors) {
    exits.push_back(FinishDoor(door));
    tally.slowest = std::max(
        tally.slowest,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  const std::string after = fs::exists(log_path) ? ReadFile(log_path) : "";
  if (after.compare(0, before.size(), before) != 0) {
    ++tally.broken;  // earlier lines changed
    return;
  }
  std::map<std::string, int> lines_of;
  for (size_t at = before.size(); at < after.size();) {
    size_t end = after.find("\r\n", at);
    if (end == std::string::npos) {
      ++tally.broken;
      break;
    }
    std::string line = after.substr(at, end + 2 - at);
    bool known = false;
    for (const std::string& caller : r.callers) {
      if (line == LogLine(caller, "20")) {
        ++lines_of[caller];
        known = true;
        break;
      }
    }
    if (!known) ++tally.broken;
    at = end + 2;
  }
  // Doors of one node share a caller: as many lines as doors that set it.
  std::map<std::string, int> done_of;
  for (size_t n = 0; n < exits.size(); ++n) {
    ++tally.runs;
    const std::string drop = ReadFile(r.drops[n]);
    if (exits[n].exit_code == 0 && exits[n].out == fuzz::kBannerText) {
      ++tally.done;
      ++done_of[r.callers[n]];
      if (drop != Drop(r.callers[n], "20")) ++tally.wrong;
    } else if (exits[n].exit_code == 0 && exits[n].out == PassMessage()) {
      ++tally.refused;
    } else {
      ++tally.wrong;
      std::printf("  unexpected ending of %s: exit %d signal %d: %s\n", r.cwds[n].c_str(),
                  exits[n].exit_code, exits[n].signal, exits[n].out.c_str());
    }
  }
  for (const auto& [caller, done] : done_of) {
    const int lines = lines_of[caller];
    if (lines < done) tally.lost += done - lines;
    if (lines > done) tally.doubled += lines - done;
  }
  for (const auto& [caller, lines] : lines_of) {
    if (done_of.count(caller) == 0) tally.doubled += lines;  // a line no door owns to
  }
}

// A board of kDoors node directories under `dir`, sharing one
// configuration and one log in dir/shared, the log reached as `how` says.
enum class Reach { kSymbolic, kHard, kBind, kMixed };
const char* ReachName(Reach how) {
  switch (how) {
    case Reach::kSymbolic: return "symbolic links";
    case Reach::kHard: return "hard links";
    case Reach::kBind: return "bind mounts";
    case Reach::kMixed: return "links of all three kinds";
  }
  return "?";
}

struct Board {
  fs::path dir;
  fs::path log;
  std::vector<fs::path> nodes;
  std::vector<fs::path> mounts;
  ~Board() {
    for (const fs::path& m : mounts) ::umount2(m.c_str(), MNT_DETACH);
  }
};

bool MakeBoard(Board& b, const fs::path& dir, Reach how, int count = kDoors) {
  b.dir = dir;
  fs::create_directories(dir / "shared");
  b.log = dir / "shared" / "YEARGATE.LOG";
  WriteFile(dir / "shared" / "YEARGATE.CFG", JoinLines({".", "r", "0", "0", "18", "20", "10"}));
  WriteFile(b.log, "");
  for (int n = 0; n < count; ++n) {
    fs::path node = dir / ("node" + std::to_string(n));
    fs::create_directory(node);
    fs::create_symlink(dir / "shared" / "YEARGATE.CFG", node / "YEARGATE.CFG");
    Reach one = how == Reach::kMixed ? static_cast<Reach>(n % 3) : how;
    if (one == Reach::kSymbolic) fs::create_symlink(b.log, node / "YEARGATE.LOG");
    if (one == Reach::kHard) fs::create_hard_link(b.log, node / "YEARGATE.LOG");
    if (one == Reach::kBind) {
      WriteFile(node / "YEARGATE.LOG", "");
      if (::mount(b.log.c_str(), (node / "YEARGATE.LOG").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return false;
      }
      b.mounts.push_back(node / "YEARGATE.LOG");
    }
    b.nodes.push_back(node);
  }
  return true;
}

Round BoardRound(const Board& b, int round, const std::vector<int>& uids = {}) {
  Round r;
  for (size_t n = 0; n < b.nodes.size(); ++n) {
    r.cwds.push_back(b.nodes[n]);
    r.drops.push_back(b.nodes[n] / "DOOR.SYS");
    r.uids.push_back(uids.empty() ? -1 : uids[n]);
    r.callers.push_back(Caller(round, static_cast<int>(n)));
  }
  return r;
}

TEST(SharedLog, EveryWayOfReachingOneLogIsOneLock) {
  const int rounds = Setting("YEARGATE_SHARED_LOG_ROUNDS", 10);
  for (Reach how : {Reach::kSymbolic, Reach::kHard, Reach::kBind, Reach::kMixed}) {
    if ((how == Reach::kBind || how == Reach::kMixed) && !Root()) {
      std::printf("[  SKIPPED ] %s: needs root to bind-mount\n", ReachName(how));
      continue;
    }
    e2e::TempDir dir;
    Board board;
    if (!MakeBoard(board, dir.path(), how)) {
      std::printf("[  SKIPPED ] %s: the host refuses bind mounts here\n", ReachName(how));
      continue;
    }
    Tally tally;
    for (int round = 0; round < rounds; ++round) RunRound(BoardRound(board, round), board.log, tally);
    std::printf("[figures] one log by %s, %d doors released at once, %d rounds: %s\n",
                ReachName(how), kDoors, rounds, tally.Text().c_str());
    EXPECT_TRUE(tally.Clean()) << ReachName(how) << ": " << tally.Text();
    EXPECT_EQ(tally.refused, 0) << ReachName(how);
  }
}

// Root's doors and nobody's on one log whose lock file was made (0200) when
// the log was its owner's to write alone, before it was opened to every
// account (0666): nobody's doors cannot open that lock file. They refuse at
// once, never locking something else, until a door that may mend the lock
// file (root's) gives it the log's write bits.
TEST(SharedLog, DoorsOfTwoAccountsOneShutOutOfTheLockFile) {
  if (!Root()) GTEST_SKIP() << "needs root to run doors as another account";
  const int rounds = Setting("YEARGATE_SHARED_LOG_ROUNDS", 10);
  e2e::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  Board board;
  ASSERT_TRUE(MakeBoard(board, dir.path(), Reach::kSymbolic));
  ::chmod(board.log.c_str(), 0644);
  const fs::path lock = dir / "shared" / "YEARGATE.LOG.lock";
  WriteFile(lock, "");
  ::chmod(lock.c_str(), 0200);
  ::chmod(board.log.c_str(), 0666);
  std::vector<int> uids;
  for (int n = 0; n < kDoors; ++n) {
    uids.push_back(n % 2 == 0 ? -1 : kNobody);
    if (n % 2 != 0) Own(board.nodes[n], kNobody);
  }
  // First nobody's doors alone: the lock file keeps them out.
  Tally alone;
  {
    Round r = BoardRound(board, 0, uids);
    Round odd;
    for (size_t n = 1; n < r.cwds.size(); n += 2) {
      odd.cwds.push_back(r.cwds[n]);
      odd.drops.push_back(r.drops[n]);
      odd.uids.push_back(r.uids[n]);
      odd.callers.push_back(r.callers[n]);
    }
    RunRound(odd, board.log, alone);
  }
  std::printf("[figures] two accounts, nobody's doors alone, shut out of the lock file: %s\n",
              alone.Text().c_str());
  EXPECT_TRUE(alone.Clean()) << alone.Text();
  EXPECT_EQ(alone.refused, alone.runs);
  EXPECT_LT(alone.slowest, 2.0) << "a refusal must come at once";
  Tally both;
  for (int round = 1; round <= rounds; ++round) RunRound(BoardRound(board, round, uids), board.log, both);
  struct stat st;
  ASSERT_EQ(::stat(lock.c_str(), &st), 0);
  std::printf("[figures] two accounts (root and nobody), %d doors at once, %d rounds: %s; the "
              "lock file's mode now %04o\n",
              kDoors, rounds, both.Text().c_str(), st.st_mode & 07777);
  EXPECT_TRUE(both.Clean()) << both.Text();
  EXPECT_EQ(st.st_mode & 0777, 0222u);
}

// Files an account that may only add entries to the log's directory plants
// as the lock file, while it holds a read lock on the log: no door waits for
// them, and none is ever written through.
TEST(SharedLog, PlantedLockFilesAndAReadersLockHoldUpNoDoor) {
  if (!Root()) GTEST_SKIP() << "needs root to plant files as another account";
  e2e::TempDir dir;
  // A directory that keeps entries to their owners, open to the group's
  // additions (nobody's group).
  ::chmod(dir.path().c_str(), 0755);
  const fs::path shared = dir / "shared";
  fs::create_directory(shared);
  ::chown(shared.c_str(), 0, kNobody);
  ::chmod(shared.c_str(), 01775);
  const fs::path secret = dir / "secret";
  WriteFile(secret, "root's own\n");
  ::chmod(secret.c_str(), 0600);
  const std::string shadow_before = ReadFile("/etc/shadow");
  const fs::path node = dir / "node1";
  fs::create_directory(node);
  WriteFile(node / "YEARGATE.CFG", JoinLines({".", "r", "0", "0", "18", "20", "10"}));
  const fs::path log = shared / "YEARGATE.LOG";
  fs::create_symlink(log, node / "YEARGATE.LOG");
  const std::vector<std::pair<const char*, std::string>> plants = {
      {"a 0600 file", "file600"},       {"a 0222 file", "file222"},
      {"a FIFO", "fifo"},               {"a link to /etc/shadow", "shadow"},
      {"a link to a root-only file", "secret"}, {"a directory", "dir"},
  };
  int done = 0, slow = 0;
  double slowest = 0;
  for (const auto& [what, kind] : plants) {
    SCOPED_TRACE(what);
    fs::remove_all(shared / "YEARGATE.LOG.lock");
    WriteFile(log, "EARLIER LINE\r\n");
    ::chmod(log.c_str(), 0644);
    // nobody plants it, and reads the log under a read lock, in a process
    // of its own that waits until it is told to let go.
    int go[2], ready[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(ready), 0);
    pid_t planter = ::fork();
    if (planter == 0) {
      ::close(go[1]);
      ::close(ready[0]);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
          ::setresuid(kNobody, kNobody, kNobody) != 0) {
        ::_exit(2);
      }
      const fs::path at = shared / "YEARGATE.LOG.lock";
      int fifo_reader = -1;
      if (kind == "file600" || kind == "file222") {
        int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL, kind == "file600" ? 0600 : 0222);
        if (fd < 0) ::_exit(3);
        ::fchmod(fd, kind == "file600" ? 0600 : 0222);
        // Held locked by its planter, as a door's lock would be.
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ::fcntl(fd, F_OFD_SETLK, &fl);
      } else if (kind == "fifo") {
        if (::mkfifo(at.c_str(), 0666) != 0) ::_exit(3);
        fifo_reader = ::open(at.c_str(), O_RDONLY | O_NONBLOCK);
      } else if (kind == "shadow") {
        if (::symlink("/etc/shadow", at.c_str()) != 0) ::_exit(3);
      } else if (kind == "secret") {
        if (::symlink(secret.c_str(), at.c_str()) != 0) ::_exit(3);
      } else if (::mkdir(at.c_str(), 0777) != 0) {
        ::_exit(3);
      }
      int reader = ::open(log.c_str(), O_RDONLY);
      struct flock fl = {};
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      if (reader < 0 || ::fcntl(reader, F_OFD_SETLK, &fl) != 0) ::_exit(4);
      char byte = 'r';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(5);
      (void)::read(go[0], &byte, 1);
      (void)fifo_reader;
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the planter did not get ready";
    WriteFile(node / "DOOR.SYS", Drop("JANE CALLER"));
    auto started = std::chrono::steady_clock::now();
    DoorExit run = RunDoorProcess(node, ShimEnvironment(kDate));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::close(go[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(planter, &status, 0);
    slowest = std::max(slowest, took);
    if (took > 1.0) ++slow;
    EXPECT_LT(took, 1.0) << "the door waited";
    EXPECT_EQ(run.out, fuzz::kBannerText);
    if (run.out == fuzz::kBannerText) ++done;
    EXPECT_EQ(ReadFile(node / "DOOR.SYS"), Drop("JANE CALLER", "20"));
    EXPECT_EQ(ReadFile(log), "EARLIER LINE\r\n" + LogLine("JANE CALLER", "20"));
    EXPECT_EQ(ReadFile(secret), "root's own\n");
    EXPECT_EQ(ReadFile("/etc/shadow"), shadow_before);
  }
  std::printf("[figures] planted lock files with a reader's lock on the log: %d kinds, %d doors "
              "set the level, %d waited over a second (slowest %.2f s); no planted target "
              "written\n",
              static_cast<int>(plants.size()), done, slow, slowest);
}

// The lock file removed by another account in a tight loop while every
// round's doors run: a door locks only the lock file the name leads to.
TEST(SharedLog, TheLockFileRemovedInALoop) {
  const int rounds = Setting("YEARGATE_SHARED_LOG_ROUNDS", 10);
  e2e::TempDir dir;
  Board board;
  ASSERT_TRUE(MakeBoard(board, dir.path(), Reach::kSymbolic));
  const fs::path lock = dir / "shared" / "YEARGATE.LOG.lock";
  std::atomic<bool> stop{false};
  std::atomic<long> removed{0};
  std::thread remover([&] {
    while (!stop) {
      if (::unlink(lock.c_str()) == 0) ++removed;
    }
  });
  Tally tally;
  for (int round = 0; round < rounds; ++round) RunRound(BoardRound(board, round), board.log, tally);
  stop = true;
  remover.join();
  std::printf("[figures] the lock file removed in a loop (%ld times), %d doors at once, %d "
              "rounds: %s\n",
              removed.load(), kDoors, rounds, tally.Text().c_str());
  EXPECT_TRUE(tally.Clean()) << tally.Text();
}

// A door killed after it made DOORFILE.TMP left it behind, and a reader
// holds a read lock on it (an older door gave it DOOR.SYS's mode before it
// wrote it): the next door takes it for a killed run's and sets the level
// at once, as root and as the node's own account.
TEST(NodeLock, AKilledDoorsTempFileWithAReadersLock) {
  if (!Root()) GTEST_SKIP() << "needs root to run the door as another account";
  int done = 0;
  double slowest = 0;
  for (int door_uid : {-1, kNobody}) {
    for (short lock : {F_RDLCK}) {
      e2e::TempDir dir;
      const fs::path node = dir.path();
      WriteFile(node / "YEARGATE.CFG", JoinLines({".", "r", "0", "0", "18", "20", "10"}));
      WriteFile(node / "DOOR.SYS", Drop("JANE CALLER"));
      WriteFile(node / "DOORFILE.TMP", Drop("EARLIER CALLER", "20").substr(0, 40));
      ::chmod((node / "DOORFILE.TMP").c_str(), 0644);
      if (door_uid >= 0) {
        for (const char* f : {"", "YEARGATE.CFG", "DOOR.SYS", "DOORFILE.TMP"}) {
          Own(*f ? node / f : node, door_uid);
        }
      }
      pid_t reader = ::fork();
      if (reader == 0) {
        ::setresgid(kNobody, kNobody, kNobody);
        ::setresuid(kNobody, kNobody, kNobody);
        int fd = ::open((node / "DOORFILE.TMP").c_str(), O_RDONLY);
        struct flock fl = {};
        fl.l_type = lock;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) ::_exit(4);
        ::sleep(30);
        ::_exit(0);
      }
      // The reader takes its lock first.
      for (int i = 0; i < 200; ++i) {
        int fd = ::open((node / "DOORFILE.TMP").c_str(), O_RDWR);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        bool held = fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        if (fd >= 0) ::close(fd);
        if (held) break;
        ::usleep(5000);
      }
      StartHow how;
      how.uid = door_uid;
      auto started = std::chrono::steady_clock::now();
      DoorExit run = FinishDoor(StartDoor(node, ShimEnvironment(kDate), how));
      double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      ::kill(reader, SIGKILL);
      ::waitpid(reader, nullptr, 0);
      slowest = std::max(slowest, took);
      SCOPED_TRACE(door_uid < 0 ? "door as root" : "door as nobody");
      EXPECT_EQ(run.out, fuzz::kBannerText);
      if (run.out == fuzz::kBannerText) ++done;
      EXPECT_LT(took, 1.0);
      EXPECT_EQ(ReadFile(node / "DOOR.SYS"), Drop("JANE CALLER", "20"));
      EXPECT_FALSE(fs::exists(node / "DOORFILE.TMP"));
    }
  }
  std::printf("[figures] a killed door's DOORFILE.TMP under a reader's read lock: %d of 2 doors "
              "(root, nobody) set the level, slowest %.2f s\n",
              done, slowest);
}

// Two FUSE mounts of one directory stand for two machines sharing the
// board's files: a lock taken through one is not seen through the other.
class TwoMounts {
 public:
  explicit TwoMounts(const fs::path& base) {
    for (const char* name : {"a", "b"}) {
      fs::path at = base.parent_path() / (base.filename().string() + "-" + name);
      fs::create_directory(at);
      std::string command = "bindfs '" + base.string() + "' '" + at.string() + "' 2>/dev/null";
      if (std::system(command.c_str()) != 0) return;
      mounts_.push_back(at);
    }
  }
  ~TwoMounts() {
    for (const fs::path& at : mounts_) {
      std::string command = "fusermount -u '" + at.string() + "' 2>/dev/null || umount -l '" +
                            at.string() + "' 2>/dev/null";
      (void)std::system(command.c_str());
      fs::remove(at);
    }
  }
  bool ok() const { return mounts_.size() == 2; }
  const fs::path& operator[](size_t i) const { return mounts_[i]; }

 private:
  std::vector<fs::path> mounts_;
};

bool HaveBindfs() { return std::system("command -v bindfs >/dev/null 2>&1") == 0; }

TEST(TwoMachines, ThirtyTwoNodesOnOneLogThroughTwoMounts) {
  if (!Root() || !HaveBindfs() || !fs::exists("/dev/fuse")) {
    GTEST_SKIP() << "needs root, bindfs and /dev/fuse";
  }
  const int rounds = Setting("YEARGATE_SHARED_LOG_ROUNDS", 10);
  e2e::TempDir dir;
  const fs::path base = dir / "board";
  fs::create_directory(base);
  Board board;
  ASSERT_TRUE(MakeBoard(board, base, Reach::kSymbolic));
  // Links that stay within the mount they are read through.
  for (const fs::path& node : board.nodes) {
    fs::remove(node / "YEARGATE.LOG");
    fs::remove(node / "YEARGATE.CFG");
    fs::create_symlink("../shared/YEARGATE.LOG", node / "YEARGATE.LOG");
    fs::create_symlink("../shared/YEARGATE.CFG", node / "YEARGATE.CFG");
  }
  TwoMounts mounts(base);
  if (!mounts.ok()) GTEST_SKIP() << "bindfs would not mount here";
  Tally tally;
  for (int round = 0; round < rounds; ++round) {
    Round r = BoardRound(board, round);
    for (size_t n = 0; n < r.cwds.size(); ++n) {
      fs::path through = mounts[n % 2] / r.cwds[n].filename();
      r.cwds[n] = through;
      r.drops[n] = through / "DOOR.SYS";
    }
    RunRound(r, board.log, tally);
  }
  // The check, run in a node through a mount, warns of it.
  const std::string check =
      (fs::path(YEARGATE_BINARY).parent_path() / "yeargate-check").string();
  const std::string command = "cd '" + (mounts[0] / "node0").string() + "' && '" + check + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  const bool warned = out.find("whose locks may not reach other machines") != std::string::npos;
  std::printf("[figures] two FUSE mounts (bindfs), %d nodes on one log, doors split across "
              "them, %d rounds: %s; yeargate-check on the mount %s\n",
              kDoors, rounds, tally.Text().c_str(), warned ? "warns" : "does NOT warn");
  EXPECT_TRUE(tally.Clean()) << tally.Text();
  EXPECT_TRUE(warned) << out;
}

TEST(TwoMachines, FourDoorsOnOneNodeTwoPerMount) {
  if (!Root() || !HaveBindfs() || !fs::exists("/dev/fuse")) {
    GTEST_SKIP() << "needs root, bindfs and /dev/fuse";
  }
  const int rounds = Setting("YEARGATE_TWO_MOUNT_ROUNDS", 100);
  e2e::TempDir dir;
  const fs::path base = dir / "board";
  fs::create_directory(base);
  WriteFile(base / "YEARGATE.CFG", JoinLines({".", "r", "0", "0", "18", "20", "10"}));
  WriteFile(base / "YEARGATE.LOG", "");
  TwoMounts mounts(base);
  if (!mounts.ok()) GTEST_SKIP() << "bindfs would not mount here";
  Tally tally;
  int off_rounds = 0;
  for (int round = 0; round < rounds; ++round) {
    Round r;
    for (int d = 0; d < 4; ++d) {
      r.cwds.push_back(mounts[d % 2]);
      r.drops.push_back(base / "DOOR.SYS");
      r.uids.push_back(-1);
      r.callers.push_back(Caller(round, 0));
    }
    Tally before = tally;
    RunRound(r, base / "YEARGATE.LOG", tally);
    if (tally.lost + tally.broken + tally.doubled + tally.wrong >
        before.lost + before.broken + before.doubled + before.wrong) {
      ++off_rounds;
    }
    // The last line of the round and DOOR.SYS agree.
    if (tally.done > before.done && ReadFile(base / "DOOR.SYS") != Drop(Caller(round, 0), "20")) {
      ++tally.wrong;
    }
  }
  std::printf("[figures] two FUSE mounts (bindfs), four doors on one node two per mount, %d "
              "rounds: %s; %d rounds off\n",
              rounds, tally.Text().c_str(), off_rounds);
  EXPECT_TRUE(tally.Clean()) << tally.Text();
  EXPECT_EQ(tally.lost, 0) << "a door ended done without its line";
}

}  // namespace
}  // namespace yg::reliability
