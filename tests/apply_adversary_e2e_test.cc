// yeargate-apply against an account that works against it: one that may
// write the BBS's directories or add files to a shared door directory
// (nobody here, as in docs/reliability.md). The built programs on real
// files; the suite runs as root, as a BBS often runs yeargate-apply.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adversary.h"
#include "e2e_support.h"

namespace yg::e2e {
namespace {

namespace fs = std::filesystem;

// Records each call's arguments, NUL after each, one file a call, in the
// directory CALLS names (fixed in the stand-in's text: its environment is
// not the test's).
std::string Recorder(const fs::path& calls) {
  return "#!/bin/sh\n"
         "calls='" + calls.string() + "'\n"
         "n=$(ls \"$calls\" | wc -l)\n"
         "printf '%s\\0' \"$@\" > \"$calls/call$n\"\n";
}

std::vector<std::vector<std::string>> Calls(const fs::path& calls) {
  std::vector<std::vector<std::string>> all;
  for (size_t n = 0; fs::exists(calls / ("call" + std::to_string(n))); ++n) {
    all.push_back(SplitNul(ReadFile(calls / ("call" + std::to_string(n)))));
  }
  return all;
}

void Own(const fs::path& path, int uid, int gid) {
  ASSERT_EQ(::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0)
      << path;
}

void Mode(const fs::path& path, unsigned mode) {
  fs::permissions(path, static_cast<fs::perms>(mode));
}

std::string DropWith(const std::string& user, const std::string& alias, const std::string& level) {
  std::vector<std::string> lines = DropLines();
  lines[14] = level;
  lines[25] = user;
  lines[35] = alias;
  return JoinLines(lines);
}

// PassLevel 20, FailLevel 10, adults from 18.
std::string Config(const fs::path& drop_dir) {
  return JoinLines({drop_dir.string(), "reserved", "0", "0", "18", "20", "10"});
}

// A door directory (0755, root's) with its configuration and a stand-in
// tool under tools/, recording under calls/; DOOR.SYS in node/.
struct Board {
  TempDir dir;
  fs::path door = dir / "door", node = dir / "node", tools = dir / "tools",
           calls = dir / "calls", tool = tools / "setlevel";
  explicit Board(const std::string& tool_tail = "exit 0\n") {
    Mode(dir.path(), 0755);
    for (const fs::path& p : {door, node, tools, calls}) fs::create_directories(p);
    WriteFile(door / "YEARGATE.CFG", Config(node));
    WriteFile(node / "DOOR.SYS", DropWith("14", "JANE", "10"));
    WriteFile(tool, Recorder(calls) + tool_tail);
    Mode(tool, 0755);
    WriteApply("package = command\ntool = " + tool.string() +
               "\nargs = --user=%user_number% --alias=%alias% --level=%level%\n");
  }
  void WriteApply(const std::string& text) const { WriteFile(door / "YEARGATE.APPLY", text); }
  RunResult Apply(const fs::path& err, const fs::path& syslog = {}) const {
    RunOptions options;
    options.program = "yeargate-apply";
    options.stderr_file = err;
    options.syslog_file = syslog.string();
    return e2e::Run(door, options);
  }
};

RunResult RunCheck(const fs::path& dir) {
  RunOptions options;
  options.program = "yeargate-check";
  return e2e::Run(dir, options);
}

const std::vector<std::string> kJanesCall{"--user=14", "--alias=JANE", "--level=20"};

// The node directory is exchanged, over and over, for a link to another
// node whose DOOR.SYS names user 1 at level 99, by an account whose group
// may write the directory that holds both. Whatever the timing, the tool
// gets the values the door itself read and wrote, or nothing.
TEST(ApplyAdversary, ANodeExchangedAroundTheDoorNeverChangesWhatTheToolGets) {
  Board b;
  const fs::path bbs = b.dir / "bbs", node = bbs / "node1", other = bbs / "node2",
                 swap = bbs / "swap";
  fs::create_directories(node);
  fs::create_directories(other);
  Own(bbs, 0, kSwapGroup);
  Mode(bbs, 0775);
  WriteFile(b.door / "YEARGATE.CFG", Config(node));
  const std::string other_drop = DropWith("1", "ADVERSARY", "99");
  WriteFile(other / "DOOR.SYS", other_drop);
  Adversary swapper(SwapWithLink(node, swap, "node2"), kNobody, kSwapGroup);
  // Under load the swapper can win every one of the first runs; the runs
  // go on (boundedly) until the door has set the level at least once, so
  // that the tool's side is always seen under attack.
  constexpr int kRuns = 20, kMostRuns = 200;
  int set = 0;
  for (int i = 0; i < kRuns || (set == 0 && i < kMostRuns); ++i) {
    swapper.Pause();
    Unswap(node, swap);
    WriteFile(node / "DOOR.SYS", DropWith("14", "JANE", "10"));
    WriteFile(other / "DOOR.SYS", other_drop);
    fs::remove_all(b.calls);
    fs::create_directories(b.calls);
    swapper.Resume();
    RunResult run = b.Apply(b.dir / "stderr");
    swapper.Pause();
    Unswap(node, swap);
    std::vector<std::vector<std::string>> calls = Calls(b.calls);
    const bool door_set = ReadFile(node / "DOOR.SYS") == DropWith("14", "JANE", "20");
    set += door_set ? 1 : 0;
    EXPECT_EQ(calls.size(), door_set ? 1u : 0u) << "run " << i << ": " << run.out;
    for (const auto& call : calls) EXPECT_EQ(call, kJanesCall) << "run " << i;
    EXPECT_EQ(ReadFile(other / "DOOR.SYS"), other_drop) << "run " << i;
  }
  EXPECT_GT(swapper.Count(), 0);
  EXPECT_GT(set, 0);
}

// YEARGATE.APPLY, or the tool it names, that another account could have
// written: nothing runs, one line says why, the door's result stands, and
// yeargate-check warns, naming the file and the bit or owner at fault.
TEST(ApplyAdversary, AFileAnotherAccountCouldWriteIsNotObeyed) {
  struct Case {
    std::string name;
    std::function<void(Board&, const fs::path& evil)> plant;
    std::string says;
  };
  const std::vector<Case> cases{
      {"planted by nobody in a sticky directory its group may write",
       [](Board& b, const fs::path& evil) {
         Own(b.door, 0, kNobody);
         Mode(b.door, 01775);
         b.WriteApply("package = command\ntool = " + evil.string() + "\nargs = %level%\n");
         Own(b.door / "YEARGATE.APPLY", kNobody, kNobody);
       },
       "YEARGATE.APPLY: @D@/YEARGATE.APPLY is owned by uid 65534"},
      {"in a directory everyone may write",
       [](Board& b, const fs::path& evil) {
         Mode(b.door, 0777);
         b.WriteApply("package = command\ntool = " + evil.string() + "\nargs = %level%\n");
       },
       "YEARGATE.APPLY: @D@ is writable by others (mode 0777)"},
      {"a tool named without its path, found in the working directory",
       [](Board& b, const fs::path& evil) {
         fs::copy_file(evil, b.door / "wwivutil");
         b.WriteApply("package = wwiv\ntool = wwivutil\nbbs = /tmp\nlevel.20 = 3\n");
       },
       "tool: wwivutil is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    // The adversary's own program, in a directory of its own.
    const fs::path mine = b.dir / "nobody", evil = mine / "evil", ran = b.dir / "EVIL-RAN";
    fs::create_directories(mine);
    WriteFile(evil, "#!/bin/sh\ntouch '" + ran.string() + "'\n");
    Mode(evil, 0755);
    Own(mine, kNobody, kNobody);
    Own(evil, kNobody, kNobody);
    c.plant(b, evil);
    fs::path err = b.dir / "stderr", syslog = b.dir / "syslog";
    RunResult run = b.Apply(err, syslog);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kBanner);  // the door's run as ever
    EXPECT_EQ(ReadFile(b.node / "DOOR.SYS"), DropWith("14", "JANE", "20"));
    EXPECT_FALSE(fs::exists(ran));
    EXPECT_TRUE(Calls(b.calls).empty());
    std::string says = c.says;
    if (size_t at = says.find("@D@"); at != std::string::npos) says.replace(at, 3, b.door.string());
    std::string line = ReadFile(err);
    EXPECT_EQ(line.rfind("yeargate-apply: level 20 for ", 0), 0u) << line;
    EXPECT_NE(line.find(says), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_NE(ReadFile(syslog).find(says), std::string::npos) << ReadFile(syslog);
    RunResult check = RunCheck(b.door);
    EXPECT_NE(check.out.find("warning: " + says), std::string::npos) << check.out;
  }
}

// A descriptor this program was handed without close-on-exec (here a
// secret file), and the BBS's environment, never reach the tool.
TEST(ApplyAdversary, TheToolGetsNoDescriptorAndNoEnvironmentOfTheBbs) {
  TempDir scratch;
  Board b("env > '" + (scratch / "env").string() + "'\nexec ls -l /proc/self/fd > '" +
          (scratch / "fds").string() + "'\n");
  const fs::path secret = b.dir / "secret";
  WriteFile(secret, "the shadow file\n");
  int fd = ::open(secret.c_str(), O_RDONLY);  // no O_CLOEXEC: the child inherits it
  ASSERT_GE(fd, 3);
  ::setenv("YEARGATE_BBS_SECRET", "caller socket 7", 1);
  RunResult run = b.Apply(b.dir / "stderr");
  ::unsetenv("YEARGATE_BBS_SECRET");
  ::close(fd);
  ASSERT_EQ(Calls(b.calls).size(), 1u) << ReadFile(b.dir / "stderr");
  std::string fds = ReadFile(scratch / "fds");
  EXPECT_EQ(fds.find(secret.string()), std::string::npos) << fds;
  // 0, 1, 2 and the listing's own hold on /proc, nothing else.
  std::istringstream lines(fds);
  std::string line;
  while (std::getline(lines, line)) {
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    std::string number = line.substr(line.rfind(' ', arrow - 1) + 1, arrow - line.rfind(' ', arrow - 1) - 1);
    if (number == "0" || number == "1" || number == "2") continue;
    EXPECT_EQ(line.substr(arrow + 4, 6), "/proc/") << fds;
  }
  std::string env = ReadFile(scratch / "env");
  EXPECT_EQ(env.find("YEARGATE_BBS_SECRET"), std::string::npos) << env;
  EXPECT_EQ(env.find("LD_PRELOAD"), std::string::npos) << env;
  EXPECT_EQ(env.find("YEARGATE_ACCOUNT_FD"), std::string::npos) << env;
  EXPECT_NE(env.find("PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\n"),
            std::string::npos)
      << env;
}

bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  if (!(stat >> pid_text >> name >> state)) return false;
  return state != "Z";
}

// A tool that leaves a daemon behind (setsid, then a fork whose parent
// ends): nothing it started is left running once yeargate-apply is done.
TEST(ApplyAdversary, ADaemonTheToolLeavesDoesNotOutliveIt) {
  TempDir scratch;
  const fs::path pid_file = scratch / "pid";
  Board b("setsid sh -c 'sleep 60 & echo $! > " + pid_file.string() +
          "' </dev/null >/dev/null 2>&1 &\n"
          "i=0; while [ ! -s '" + pid_file.string() + "' ] && [ $i -lt 500 ]; do "
          "sleep 0.01; i=$((i+1)); done\nexit 0\n");
  RunResult run = b.Apply(b.dir / "stderr");
  EXPECT_EQ(ReadFile(b.dir / "stderr"), "");
  ASSERT_EQ(Calls(b.calls).size(), 1u);
  pid_t pid = std::atoi(ReadFile(pid_file).c_str());
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 200 && Alive(pid); ++i) ::usleep(10000);
  EXPECT_FALSE(Alive(pid)) << "the daemon " << pid << " still runs";
  if (Alive(pid)) ::kill(pid, SIGKILL);
}

// yeargate-apply killed after the door set the level and before the tool
// could apply it: the change was logged and recorded first; yeargate-check
// shows it; the next run in that directory applies it.
TEST(ApplyAdversary, AKillBetweenTheDoorAndTheToolLosesNothing) {
  TempDir scratch;
  const fs::path marker = scratch / "killed";
  // The first time, the tool kills yeargate-apply before it does anything.
  Board b("exit 0\n");
  std::string tool = "#!/bin/sh\n[ -e '" + marker.string() + "' ] || { touch '" +
                     marker.string() + "'; kill -KILL $PPID; exit 0; }\n" + Recorder(b.calls);
  WriteFile(b.tool, tool);
  fs::path syslog = b.dir / "syslog";
  RunResult first = b.Apply(b.dir / "stderr", syslog);
  EXPECT_EQ(first.exit_code, 128 + SIGKILL);
  EXPECT_EQ(ReadFile(b.node / "DOOR.SYS"), DropWith("14", "JANE", "20"));
  EXPECT_TRUE(Calls(b.calls).empty());
  EXPECT_NE(ReadFile(syslog).find("level 20 set for user 14 (\"JANE\"), applying with"),
            std::string::npos)
      << ReadFile(syslog);
  RunResult check = RunCheck(b.door);
  EXPECT_NE(check.out.find("level \"20\" for user \"14\" (\"JANE\") was never applied"),
            std::string::npos)
      << check.out;

  // The next caller's level is right already: its run brings nothing of
  // its own, and applies what the first left.
  WriteFile(b.node / "DOOR.SYS", DropWith("15", "JOHN", "30"));
  RunResult second = b.Apply(b.dir / "stderr2", syslog);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(ReadFile(b.dir / "stderr2"), "");
  EXPECT_EQ(Calls(b.calls), std::vector<std::vector<std::string>>{kJanesCall});
  EXPECT_NE(ReadFile(syslog).find("an earlier run was stopped before it applied level 20 for "
                                  "user 14: applying it now"),
            std::string::npos)
      << ReadFile(syslog);
  for (const std::string& name : ListDir(b.door)) {
    EXPECT_EQ(name.find("PENDING"), std::string::npos) << name;
  }
}

// What yeargate-check says of a level with no level.N line ("nothing is
// applied") is what the run does: no tool, no standard error, and in the
// system log one line at level info, none at level err.
TEST(ApplyAdversary, AnUnlistedLevelIsOneInfoLine) {
  Board b;
  b.WriteApply("package = wwiv\ntool = " + b.tool.string() + "\nbbs = /tmp\nlevel.10 = 2\n");
  fs::path syslog = b.dir / "syslog";
  RunResult run = b.Apply(b.dir / "stderr", syslog);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFile(b.dir / "stderr"), "");
  EXPECT_TRUE(Calls(b.calls).empty());
  const std::string info = "syslog " + std::to_string(LOG_USER | LOG_INFO) +
                           " level 20 for user 14 (\"JANE\"): no level.20 line in "
                           "YEARGATE.APPLY, nothing applied\n";
  std::string lines = ReadFile(syslog);
  EXPECT_NE(lines.find(info), std::string::npos) << lines;
  EXPECT_EQ(lines.find("syslog " + std::to_string(LOG_USER | LOG_ERR)), std::string::npos) << lines;
}

// The door run with the variable naming something that is not a pipe (a
// file it was handed, standard output) writes nothing there: its screen
// and its files are as without it.
TEST(ApplyAdversary, AStrayVariableMakesTheDoorWriteIntoNoFile) {
  for (const char* target : {"file", "stdout"}) {
    SCOPED_TRACE(target);
    Board alone, stray;
    const fs::path file = stray.dir / "handed";
    WriteFile(file, "");
    int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 3);
    ::setenv("YEARGATE_ACCOUNT_FD", std::string(target) == "file" ? std::to_string(fd).c_str() : "1",
             1);
    RunResult with = e2e::Run(stray.door);
    ::unsetenv("YEARGATE_ACCOUNT_FD");
    ::close(fd);
    RunResult without = e2e::Run(alone.door);
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.exit_code, without.exit_code);
    EXPECT_EQ(ReadFile(file), "");
    EXPECT_EQ(ReadFile(stray.node / "DOOR.SYS"), ReadFile(alone.node / "DOOR.SYS"));
  }
}

}  // namespace
}  // namespace yg::e2e
