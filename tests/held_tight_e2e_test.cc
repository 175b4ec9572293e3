// The built door while other processes work against it on real files: its
// temporary file removed under it, its node directory swapped for a link to
// another node's, foreign links on the way to its log and configuration,
// locks held by accounts that may only read, a directory it may write but
// not list, and the order in which its log line and its replacement reach
// the disk. Races are loops with counts. Cases that need other accounts are
// skipped when the tests do not run as root.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adversary.h"
#include "e2e_support.h"

namespace yg::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kToday[] = "2026-12-22";
const std::string kLine = "JANE CALLER has been set to Sec. level 20 on 12-22-2026.\r\n";

bool Root() { return ::geteuid() == 0; }

#define NEEDS_ROOT()                                                               \
  if (!Root()) GTEST_SKIP() << "needs root: the door and its adversaries run as " \
                               "other accounts, and files are given to them"

std::string Drop(const std::string& level = "10") {
  std::vector<std::string> lines = DropLines();
  lines[14] = level;
  return JoinLines(lines);
}

void Own(const fs::path& path, int uid, int gid) {
  ASSERT_EQ(::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0) << path;
}

void Figure(const std::string& text) {
  std::printf("[figures] %s\n", text.c_str());
  std::fflush(stdout);
}

// A BBS: the door runs in `root` (YEARGATE.CFG, YEARGATE.LOG) for the
// drop file in root/node1, as the test's user or as `uid`, who then owns
// the BBS's files; `outside` is a directory the door has no business in.
struct Site {
  TempDir dir;
  fs::path root = dir / "bbs";
  fs::path node = root / "node1";
  fs::path outside = dir / "outside";
  int uid = -1;

  explicit Site(int door_uid = -1) : uid(door_uid) {
    fs::create_directories(node);
    fs::create_directories(outside);
    // Other accounts may pass through to their own files.
    fs::permissions(dir.path(), static_cast<fs::perms>(0711));
    WriteFile(root / "YEARGATE.CFG",
              JoinLines({node.string(), "reserved", "0", "0", "18", "20", "10"}));
    WriteFile(DropPath(), Drop());
    if (uid >= 0) {
      for (const fs::path& p : {root, node, root / "YEARGATE.CFG", DropPath()}) Own(p, uid, uid);
    }
  }
  fs::path DropPath() const { return node / "DOOR.SYS"; }
  fs::path LogPath() const { return root / "YEARGATE.LOG"; }
  RunResult Door() const {
    RunOptions options;
    options.date = kToday;
    options.uid = uid;
    options.gid = uid;
    return Run(root, options);
  }
};

// DOORFILE.TMP removed over and over while the door runs, as a sysop's
// clean-up job would: whatever the moment, the log holds the new line
// exactly when DOOR.SYS was replaced.
TEST(HeldTight, TemporaryFileRemovedUnderTheDoorNeverGivesAFalseLog) {
  // At least 200 runs in all: four ways as root, two otherwise.
  const int kRuns = Root() ? 60 : 100;
  struct Variant {
    const char* who;
    int uid;
    int pause_us;  // between the remover's tries: at once, or now and then
  };
  std::vector<Variant> variants = {{"the door as the tests run, removed at once", -1, 0},
                                   {"the door as the tests run, removed every 10 ms", -1, 10000}};
  if (Root()) {
    variants.push_back({"the door as nobody, removed at once", kNobody, 0});
    variants.push_back({"the door as nobody, removed every 10 ms", kNobody, 10000});
  }
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.who);
    Site site(variant.uid);
    int set = 0, refused = 0, faults = 0;
    Adversary remover(RemoveEntry(site.node / "DOORFILE.TMP", variant.pause_us));
    // A fast door leaves its file in place for a moment only: a remover that
    // pauses between tries may miss every one of the first runs, so the runs
    // go on, boundedly, until it has met the file once.
    const int most_runs = 20 * kRuns;
    int i = 0;
    for (; i < kRuns || (remover.Count() == 0 && i < most_runs); ++i) {
      const std::string log_before = ReadFile(site.LogPath());
      RunResult run = site.Door();
      Verdict v = Judge(run, {Drop(), ReadFile(site.DropPath()), Drop("20"), log_before,
                              ReadFile(site.LogPath()), kLine});
      if (!v.fault.empty()) {
        if (++faults <= 10) ADD_FAILURE() << "run " << i << ": " << v.fault;
      }
      (v.set ? set : refused) += 1;
      WriteFile(site.DropPath(), Drop());
    }
    remover.Pause();
    Figure(std::string("DOORFILE.TMP removed in a loop, ") + variant.who + ": " +
           std::to_string(i) + " runs, " + std::to_string(remover.Count()) +
           " removals; level set " + std::to_string(set) + ", refused " + std::to_string(refused) +
           ", runs whose log and DOOR.SYS disagree " + std::to_string(faults));
    EXPECT_EQ(faults, 0);
    EXPECT_GT(remover.Count(), 0) << "the remover never met the door's file";
  }
}

// The node directory exchanged with a link to another node's directory in a
// tight loop, by an account that may write the directory holding both:
// never a write to the other node. (1,000 runs in the reliability loops.)
TEST(HeldTight, NodeDirectorySwappedForALinkNeverWritesTheOtherNode) {
  NEEDS_ROOT();
  for (int door_uid : {-1, kStranger}) {
    SCOPED_TRACE(door_uid < 0 ? "the door as root" : "the door as another account");
    SwapFigures f = RunUnderNodeSwaps(150, door_uid);
    Figure(std::string("node directory swapped, the door as ") +
           (door_uid < 0 ? "root" : "another account") + ": " + Describe(f));
    for (const std::string& fault : f.faults) ADD_FAILURE() << fault;
    EXPECT_EQ(f.other_node_written, 0);
    EXPECT_EQ(f.fault_count, 0);
    EXPECT_GT(f.runs_swapped, 0) << "no swap was made while the door ran";
  }
}

// A link on the way to the log or the configuration that belongs to another
// account, in a directory part as well as in the last: refused, its target
// never touched. Links of root's and of the door's own user are followed.
TEST(HeldTight, ForeignDirectoryLinkOnTheWayIsRefused) {
  NEEDS_ROOT();
  struct Case {
    const char* what;
    bool log;           // the log's way, else the configuration's
    int door_uid;       // -1: root
    int link_owner;     // of the directory link under test
    bool sub_absolute;  // the entry's link is absolute, through outside/sub
    bool deeper;        // the link under test is sub/via, one level down
    bool followed;
  };
  const std::vector<Case> cases = {
      {"log -> sub/x, sub nobody's", true, -1, kNobody, false, false, false},
      {"log -> /outside/sub/x, sub nobody's", true, -1, kNobody, true, false, false},
      {"log -> sub/via/x, via nobody's", true, -1, kNobody, false, true, false},
      {"log -> sub/x, sub root's", true, -1, 0, false, false, true},
      {"log -> sub/x, sub another's, the door as nobody", true, kNobody, kStranger, false, false,
       false},
      {"log -> sub/x, sub the door's own", true, kNobody, kNobody, false, false, true},
      {"configuration -> sub/x, sub nobody's", false, -1, kNobody, false, false, false},
      {"configuration -> /outside/sub/x, sub nobody's", false, -1, kNobody, true, false, false},
      {"configuration -> sub/x, sub root's", false, -1, 0, false, false, true},
      {"configuration -> sub/x, sub another's, the door as nobody", false, kNobody, kStranger,
       false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site(c.door_uid);
    const int owner = c.door_uid < 0 ? 0 : c.door_uid;
    // The target: a file only its owner, the door's account, may write.
    fs::path real = site.outside / "real";
    fs::create_directories(real / "deep");
    Own(real, owner, owner);
    fs::path target = (c.deeper ? real / "deep" : real) / "x";
    const std::string bytes = c.log ? "the owner's own\r\n" : ReadFile(site.root / "YEARGATE.CFG");
    WriteFile(target, bytes);
    fs::permissions(target, static_cast<fs::perms>(0600));
    Own(target, owner, owner);
    // sub -> real, the link under test; in the deeper case sub is the
    // door's own and real/via -> real/deep is the one under test.
    fs::path sub = c.sub_absolute ? site.outside / "sub" : site.root / "sub";
    fs::create_directory_symlink(real, sub);
    Own(sub, c.deeper ? owner : c.link_owner, c.deeper ? owner : c.link_owner);
    std::string rest = "x";
    if (c.deeper) {
      fs::create_directory_symlink(real / "deep", real / "via");
      Own(real / "via", c.link_owner, c.link_owner);
      rest = "via/x";
    }
    fs::path entry = site.root / (c.log ? "YEARGATE.LOG" : "YEARGATE.CFG");
    fs::remove(entry);
    fs::create_symlink(c.sub_absolute ? (sub / rest).string() : "sub/" + rest, entry);
    Own(entry, owner, owner);  // the last part is the door's own: only the way is foreign

    RunResult run = site.Door();
    if (c.followed) {
      EXPECT_EQ(run.out, kBanner);
      EXPECT_EQ(ReadFile(site.DropPath()), Drop("20"));
      EXPECT_EQ(ReadFile(target), c.log ? bytes + kLine : bytes);
      continue;
    }
    EXPECT_EQ(run.out, c.log ? kPassMessage : kConfigMessage);
    EXPECT_EQ(ReadFile(target), bytes) << "the link's target was written";
    EXPECT_EQ(ReadFile(site.DropPath()), Drop()) << "DOOR.SYS touched";
    EXPECT_EQ(ListDir(site.node), std::vector<std::string>{"DOOR.SYS"});
    EXPECT_FALSE(fs::exists(target.string() + ".lock")) << "a lock file made beside the target";
  }
}

// An account that may only read holds an exclusive flock on the node
// directory and an OFD read lock on the log for as long as it likes: the
// door sets the level and logs it while both are held (the holder has taken
// them once and not again), so it never waited for either.
TEST(HeldTight, LocksAReaderCanTakeDelayNoDoor) {
  NEEDS_ROOT();
  struct Variant {
    const char* who;
    int door_uid;
    int holder;
  };
  const std::vector<Variant> variants = {
      {"the door as root, the holder nobody", -1, kNobody},
      {"the door as nobody, the holder another", kNobody, kStranger}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.who);
    Site site(v.door_uid);
    // An earlier run leaves the log, readable by all, and its lock file.
    ASSERT_EQ(site.Door().out, kBanner);
    WriteFile(site.DropPath(), Drop());
    const std::string log_before = ReadFile(site.LogPath());
    ASSERT_EQ(log_before, kLine);
    fs::permissions(site.LogPath(), static_cast<fs::perms>(0644));
    // The lock file the door's appends take is closed to the reader.
    EXPECT_EQ(OpenErrorAs(v.holder, v.holder, site.root / "YEARGATE.LOG.lock", O_RDONLY), EACCES);
    EXPECT_EQ(OpenErrorAs(v.holder, v.holder, site.root / "YEARGATE.LOG.lock", O_WRONLY), EACCES);

    Adversary holder(HoldLocks(site.node, site.LogPath()), v.holder, v.holder);
    holder.AwaitCount(1);
    RunResult run = site.Door();
    const long takings = holder.Count();
    // Still held now: the door has finished while they were.
    int probe = ::open(site.node.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the node's flock was not held";
    ::close(probe);
    int log = ::open(site.LogPath().c_str(), O_RDWR);
    ASSERT_GE(log, 0);
    struct flock ask = {};
    ask.l_type = F_WRLCK;
    ask.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(log, F_OFD_GETLK, &ask), 0);
    EXPECT_EQ(ask.l_type, F_RDLCK) << "the log's read lock was not held";
    ::close(log);
    EXPECT_EQ(takings, 1) << "the locks were let go and taken again during the run";

    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(ReadFile(site.DropPath()), Drop("20"));
    EXPECT_EQ(ReadFile(site.LogPath()), log_before + kLine);
  }
}

// A drop-file directory the door may write but not list (0733, root's),
// the door as another account: the lock needs no listing, and where the
// door's own spelling finds the drop file the level is set. A drop file
// only a listing would find (another case) is refused with nothing changed.
TEST(HeldTight, DirectoryThatCanBeWrittenButNotListedWorks) {
  NEEDS_ROOT();
  struct Case {
    const char* drop_name;
    bool set;
  };
  // The spelling asked for (door.sys), then the DOS spelling every BBS
  // writes (DOOR.SYS), each tried once without a listing; any other
  // spelling cannot be found where the directory cannot be listed.
  for (const Case& c : {Case{"door.sys", true}, Case{"DOOR.SYS", true}, Case{"Door.Sys", false}}) {
    SCOPED_TRACE(c.drop_name);
    Site site(kNobody);
    const fs::path drop = site.node / c.drop_name;
    if (drop != site.DropPath()) fs::rename(site.DropPath(), drop);
    Own(site.node, 0, 0);
    fs::permissions(site.node, static_cast<fs::perms>(0733));
    ASSERT_EQ(OpenErrorAs(kNobody, kNobody, site.node, O_RDONLY | O_DIRECTORY), EACCES);
    RunResult run = site.Door();
    EXPECT_EQ(ListDir(site.node), std::vector<std::string>{c.drop_name});
    if (!c.set) {
      EXPECT_EQ(run.out, kPassMessage);
      EXPECT_EQ(ReadFile(drop), Drop());
      EXPECT_EQ(ReadFile(site.LogPath()), "<missing>");
      continue;
    }
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(ReadFile(drop), Drop("20"));
    EXPECT_EQ(ReadFile(site.LogPath()), kLine);
    struct stat st;
    ASSERT_EQ(::stat(drop.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kNobody));
  }
}

// The calls of a run as strace shows them, one a line, each descriptor with
// its path (-y).
std::vector<std::string> Traced(const fs::path& cwd, const fs::path& out) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // A sanitizer build's leak check cannot run under a tracer.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::string door = ProgramPath("yeargate");
    std::vector<std::string> argv = {
        "strace", "-f",
        "-qq",    "-y",
        "-o",     out.string(),
        "-e",     "trace=openat,write,fsync,fdatasync,rename,renameat,renameat2",
        door};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<std::string> lines;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return lines;
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StraceRuns() {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    ::execlp("strace", "strace", "-qq", "-o", "/dev/null", "true", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first line at or after `from` that holds every one of `parts`; the
// number of lines when none does.
size_t Find(const std::vector<std::string>& lines, const std::vector<std::string>& parts,
            size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i) {
    bool all = true;
    for (const std::string& p : parts) all = all && lines[i].find(p) != std::string::npos;
    if (all) return i;
  }
  return lines.size();
}

// The log's line reaches the disk, and a log made by the run its directory
// entry, before DOORFILE.TMP is renamed over DOOR.SYS: after a power cut a
// replaced DOOR.SYS always has its line.
TEST(HeldTight, LogLineOnTheDiskBeforeTheReplacement) {
  if (!StraceRuns()) GTEST_SKIP() << "strace is not installed or may not trace here";
  for (bool log_exists : {true, false}) {
    SCOPED_TRACE(log_exists ? "the log there already" : "the log made by the run");
    Site site;
    if (log_exists) WriteFile(site.LogPath(), "EARLIER CALLER has been set to Sec. level 10.\r\n");
    std::vector<std::string> trace = Traced(site.root, site.dir / "trace.txt");
    ASSERT_FALSE(trace.empty()) << "the traced run failed";
    ASSERT_EQ(ReadFile(site.DropPath()), Drop("20"));
    const size_t rename = Find(trace, {"rename", "DOORFILE.TMP", "DOOR.SYS"});
    ASSERT_LT(rename, trace.size()) << "no rename of DOORFILE.TMP";
    const size_t write = Find(trace, {"write(", "/YEARGATE.LOG>", "has been set to"});
    ASSERT_LT(write, rename) << "the log's line not written before the rename";
    size_t synced = Find(trace, {"fsync(", "/YEARGATE.LOG>"}, write);
    synced = std::min(synced, Find(trace, {"fdatasync(", "/YEARGATE.LOG>"}, write));
    EXPECT_LT(synced, rename) << "the log's line not flushed before the rename";
    if (!log_exists) {
      // The log's directory, flushed after the log was made and before the rename.
      const size_t made = Find(trace, {"openat(", "YEARGATE.LOG\"", "O_CREAT"});
      ASSERT_LT(made, trace.size());
      const std::string dir = "<" + fs::canonical(site.root).string() + ">)";
      EXPECT_LT(Find(trace, {"fsync(", dir}, made), rename)
          << "the directory of the new log not flushed before the rename";
    }
  }
}

}  // namespace
}  // namespace yg::e2e

#endif  // _WIN32
