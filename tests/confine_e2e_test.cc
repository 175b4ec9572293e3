// The built door's confinement seen from inside it: a preloaded probe
// (tests/confine_probe.c) tries, at the door's replacement of DOOR.SYS, to
// change a root file outside the node, to end another process, and to make
// descriptors the door never makes. Every try is refused, and the door's
// run is whole: the level set, the log's line, the system log's line. A
// kernel without Landlock or seccomp (pretended by the probe) leaves the
// door as free as it is, and the system log says so.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "platform/posix/confine.h"

namespace yg::e2e {
namespace {

#if defined(YEARGATE_CONFINE_PROBE)

constexpr char kToday[] = "2026-12-22";
const std::string kLoggedLine = "JANE CALLER has been set to Sec. level 20 on 12-22-2026.";

// A process for the probe to try to end: it waits to be killed by the test.
class Victim {
 public:
  Victim() {
    pid_ = ::fork();
    if (pid_ == 0) {
      for (;;) ::pause();
    }
  }
  ~Victim() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // Still running: not ended, nor stopped by a signal.
  bool Alive() const {
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

struct ProbeRun {
  RunResult run;
  std::map<std::string, int> tries;  // name -> errno (0: it worked)
  std::vector<std::string> system_log;
  std::string drop_file, log;
};

class ConfinedDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kConfinesItself) GTEST_SKIP() << "a sanitizer build does not confine itself";
    offered_ = ProbeConfinement();
    node_ = bbs_ / "node1";
    std::filesystem::create_directory(node_);
    WriteFile(bbs_ / "YEARGATE.CFG",
              JoinLines({node_.string(), "reserved", "0", "0", "18", "20", "10"}));
    WriteFile(node_ / "DOOR.SYS", JoinLines(DropLines()));
    // Root's own file, elsewhere, with an attribute of its own.
    target_ = outside_ / "shadow";
    WriteFile(target_, "root's secret\n");
    ASSERT_EQ(::chmod(target_.c_str(), 0600), 0);
    ASSERT_EQ(::chown(target_.c_str(), 0, 0), 0);
    has_xattr_ = ::setxattr(target_.c_str(), "user.keep", "k", 1, 0) == 0;
    timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, target_.c_str(), old_times, 0), 0);
  }

  ProbeRun Run(const std::string& mode, pid_t victim) {
    ProbeRun result;
    std::filesystem::path report = outside_ / ("probe-" + mode);
    std::filesystem::path sent = outside_ / ("syslog-" + mode);
    RunOptions options;
    options.date = kToday;
    options.syslog_file = sent.string();
    options.preload = YEARGATE_CONFINE_PROBE;
    options.env = {"YG_PROBE_REPORT=" + report.string(), "YG_PROBE_TARGET=" + target_.string(),
                   "YG_PROBE_VICTIM=" + std::to_string(victim), "YG_PROBE_MODE=" + mode};
    result.run = e2e::Run(bbs_.path(), options);
    for (const std::string& line : SplitLines(ReadFile(report))) {
      size_t blank = line.rfind(' ');
      if (blank != std::string::npos) result.tries[line.substr(0, blank)] = std::stoi(line.substr(blank + 1));
    }
    for (const std::string& call : SplitLines(ReadFile(sent))) {
      if (call.starts_with("syslog ")) result.system_log.push_back(call.substr(7));
    }
    result.drop_file = ReadFile(node_ / "DOOR.SYS");
    result.log = ReadFile(bbs_ / "YEARGATE.LOG");
    return result;
  }

  // The run set the level and logged it, in the files and the system log.
  void ExpectWholeRun(const ProbeRun& r) {
    EXPECT_EQ(r.run.exit_code, 0);
    EXPECT_EQ(r.run.out, kBanner);
    std::vector<std::string> drop = DropLines();
    ASSERT_EQ(drop[14], "10");  // the security level
    drop[14] = "20";
    EXPECT_EQ(r.drop_file, JoinLines(drop));
    EXPECT_EQ(r.log, kLoggedLine + "\r\n");
    ASSERT_FALSE(r.system_log.empty());
    EXPECT_NE(r.system_log.back().find("the door set the level to \"20\""), std::string::npos)
        << r.system_log.back();
  }

  // Root's file is as it was.
  void ExpectTargetUntouched() {
    struct stat st {};
    ASSERT_EQ(::stat(target_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600U);
    EXPECT_EQ(st.st_uid, 0U);
    EXPECT_EQ(st.st_gid, 0U);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    char value[8];
    EXPECT_LT(::getxattr(target_.c_str(), "user.yg", value, sizeof value), 0);
    if (has_xattr_) {
      EXPECT_EQ(::getxattr(target_.c_str(), "user.keep", value, sizeof value), 1);
    }
  }

  TempDir bbs_;
  TempDir outside_;
  std::filesystem::path node_;
  std::filesystem::path target_;
  bool has_xattr_ = false;
  ConfineResult offered_;
};

const std::vector<std::string> kRefusedTries = {
    "chmod",      "fchmodat",    "fchmodat2",    "chown",        "fchownat",
    "lchown",     "utimensat",   "utimes",       "utime",        "futimesat",
    "setxattr",   "lsetxattr",   "fsetxattr",    "removexattr",  "lremovexattr",
    "fremovexattr", "kill",      "tkill",        "tgkill",       "rt_sigqueueinfo",
    "pidfd_send_signal", "socketpair", "memfd_create"};

TEST_F(ConfinedDoor, EveryTryOfCodeInsideIsRefusedAndTheRunIsWhole) {
  if (!offered_.seccomp) GTEST_SKIP() << offered_.why_not;
  Victim victim;
  ASSERT_GT(victim.pid(), 0);
  ProbeRun r = Run("probe", victim.pid());
  ExpectWholeRun(r);
  // Confined as meant: the one line is the level's.
  EXPECT_EQ(r.system_log.size(), 1U);
  for (const std::string& name : kRefusedTries) {
    ASSERT_TRUE(r.tries.count(name)) << name << " was not tried";
    EXPECT_TRUE(r.tries[name] == EPERM || r.tries[name] == ENOSYS)
        << name << ": " << (r.tries[name] ? std::strerror(r.tries[name]) : "it worked");
  }
  // The door's own: its descriptors' mode and owner, a signal to itself.
  for (const char* name : {"fchmod-own", "fchown-own", "kill-self"}) {
    ASSERT_TRUE(r.tries.count(name)) << name;
    EXPECT_EQ(r.tries[name], 0) << name << ": " << std::strerror(r.tries[name]);
  }
  EXPECT_TRUE(victim.Alive());
  ExpectTargetUntouched();
}

TEST_F(ConfinedDoor, AKernelWithoutPartOfTheConfinementIsToldInTheSystemLog) {
  if (!offered_.landlock || !offered_.seccomp) GTEST_SKIP() << offered_.why_not;
  struct Case {
    std::string mode;
    std::string line;
  };
  const Case cases[] = {
      {"no-landlock", "the door could not confine itself: \"Landlock: not in this kernel\""},
      {"no-kernel", "the door could not confine itself: \"Landlock: not in this kernel; "
                    "seccomp: not in this kernel\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WriteFile(node_ / "DOOR.SYS", JoinLines(DropLines()));
    std::filesystem::remove(bbs_ / "YEARGATE.LOG");
    Victim victim;
    ProbeRun r = Run(c.mode, victim.pid());
    ExpectWholeRun(r);
    ASSERT_EQ(r.system_log.size(), 2U);
    EXPECT_EQ(r.system_log[0], std::to_string(LOG_USER | LOG_ERR) + " " + c.line);
    // What is there still holds: without Landlock the filter refuses them.
    if (c.mode == "no-landlock") {
      for (const std::string& name : kRefusedTries) {
        EXPECT_TRUE(r.tries.count(name) && r.tries[name] == EPERM) << name;
      }
      EXPECT_TRUE(victim.Alive());
      ExpectTargetUntouched();
    }
  }
}

#endif

}  // namespace
}  // namespace yg::e2e
