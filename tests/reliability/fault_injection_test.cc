// The built door over real files with every one of its file-system calls
// failing in turn, with each error that fits the call; the disk filling up at
// every write; and the process killed before and after every call.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "adversary.h"
#include "e2e_support.h"
#include "fuzz/door_harness.h"
#include "reliability/bbs_fixture.h"
#include "reliability/door_process.h"

namespace yg::reliability {
namespace {

struct Call {
  long number = 0;
  std::string op;
  std::string detail;
};

// The errors each kind of call can meet on a real system.
std::vector<std::string> ErrorsFor(const std::string& op) {
  static const std::map<std::string, std::vector<std::string>> errors = {
      {"open", {"EACCES", "EROFS", "EIO", "ENOSPC", "EMFILE"}},
      {"close", {"EIO"}},
      {"read", {"EIO"}},
      {"write", {"ENOSPC", "EIO", "EDQUOT"}},
      {"lseek", {"EIO"}},
      {"ftruncate", {"EIO", "EROFS"}},
      {"fsync", {"EIO", "EROFS", "ENOSPC"}},
      {"fstat", {"EIO", "EACCES"}},
      {"fchmod", {"EIO", "EPERM", "EROFS"}},
      {"fchown", {"EIO", "EPERM", "EROFS"}},
      {"readlink", {"EIO", "EACCES"}},
      {"stat", {"EACCES", "EIO"}},
      {"lstat", {"EACCES", "EIO"}},
      {"lock", {"ENOLCK", "EAGAIN", "EIO"}},
      {"fcntl", {"EINVAL", "EMFILE"}},  // EMFILE: a directory handle's duplicate
      {"rename", {"EACCES", "EROFS", "EIO", "ENOSPC"}},
      {"unlink", {"EACCES", "EROFS", "EIO"}},
      {"access", {"EACCES", "EROFS", "EIO"}},
      {"getcwd", {"EACCES", "ENOENT"}},
      {"opendir", {"EACCES", "EIO", "ENOMEM", "EMFILE"}},
      {"readdir", {"EIO"}},
  };
  auto it = errors.find(op);
  return it == errors.end() ? std::vector<std::string>{} : it->second;
}

class FaultInjection : public ::testing::TestWithParam<BbsKind> {
 protected:
  void SetUp() override {
    bbs_ = MakeBbs(dir_.path(), GetParam());
    bbs_.Reset();
    std::filesystem::path log = dir_.path().parent_path() /
                                (dir_.path().filename().string() + "-calls.txt");
    Environment env = ShimEnvironment(kDate);
    env["YG_SHIM_LOG"] = log.string();
    DoorExit clean = RunDoorProcess(bbs_.root, env);
    ASSERT_EQ(clean.exit_code, 0);
    ASSERT_EQ(clean.out, fuzz::kBannerText);
    ASSERT_TRUE(bbs_.FilesAreNew());
    ASSERT_EQ(bbs_.FilesFault(), "");
    std::istringstream lines(ReadFile(log));
    std::filesystem::remove(log);
    for (std::string line; std::getline(lines, line);) {
      Call call;
      std::istringstream fields(line);
      fields >> call.number >> call.op;
      std::getline(fields, call.detail);
      calls_.push_back(call);
      // The configuration is read last of all in its phase.
      if (call.op == "read" && (call.detail.ends_with("YEARGATE.CFG") ||
                                 call.detail.ends_with("yeargate.cfg"))) {
        config_end_ = call.number;
      }
    }
    ASSERT_GT(config_end_, 0);
  }

  Environment At(long n, const std::string& action, const std::string& error = "") const {
    Environment env = ShimEnvironment(kDate);
    env["YG_SHIM_AT"] = std::to_string(n);
    env["YG_SHIM_ACTION"] = action;
    if (!error.empty()) env["YG_SHIM_ERRNO"] = error;
    return env;
  }

  // Empty when a run with a failure ended as it may.
  std::string Judge(const Call& call, const DoorExit& exit) const {
    if (exit.signal != 0) return "killed by signal " + std::to_string(exit.signal);
    fuzz::Screen screen = fuzz::ReadScreen(exit.out);
    if (screen.ending == fuzz::Ending::kOther) return "screen \"" + fuzz::Escaped(exit.out) + "\"";
    if (exit.exit_code != (screen.reports > 0 ? 255 : 0)) {
      return "exit code " + std::to_string(exit.exit_code);
    }
    std::string files = bbs_.FilesFault();
    if (!files.empty()) return files;
    // The log tells the truth: DOOR.SYS changed exactly when the log gained
    // its line, and the failure message only with both as they were.
    bool drop_new = ReadFile(bbs_.node / "DOOR.SYS") == bbs_.new_drop;
    bool log_new = ReadFile(bbs_.root / "YEARGATE.LOG") == bbs_.new_log;
    if (drop_new != log_new) {
      return drop_new ? "DOOR.SYS replaced without the log line" : "a log line, DOOR.SYS as it was";
    }
    if (screen.ending != fuzz::Ending::kDone && drop_new) {
      return "the files changed, yet the run did not end normally";
    }
    // Nothing left behind but a DOORFILE.TMP the door never opened.
    if (std::filesystem::exists(bbs_.node / "DOORFILE.TMP") &&
        !(call.op == "open" && call.detail.ends_with("DOORFILE.TMP"))) {
      return "DOORFILE.TMP left behind";
    }
    bool config_phase = call.number <= config_end_;
    switch (screen.ending) {
      case fuzz::Ending::kConfig:
        if (!config_phase) return "the configuration message in the door pass";
        if (ReadFile(bbs_.node / "DOOR.SYS") != bbs_.drop ||
            ReadFile(bbs_.root / "YEARGATE.LOG") != bbs_.log ||
            std::filesystem::exists(bbs_.node / "DOORFILE.TMP")) {
          return "files touched before the configuration was read";
        }
        return {};
      case fuzz::Ending::kPass:
        if (config_phase) return "the door-pass message in the configuration phase";
        return {};
      case fuzz::Ending::kDone:
        // The failure did not matter: the run must have done all its work.
        if (!bbs_.FilesAreNew()) return "a normal end without the new files";
        return {};
      default:
        return "the not-managed message";
    }
  }

  // What must hold of a run whatever other processes did meanwhile, which
  // decides how many calls it makes and which comes N-th: the files whole,
  // the other node untouched, DOOR.SYS replaced only with its log line (and,
  // but for a killed run, the line only with the replacement), a normal end
  // only with both, the configuration message only with neither.
  std::string JudgeUnderAttack(const DoorExit& exit) const {
    std::string files = bbs_.FilesFault();
    if (!files.empty()) return files;
    bool drop_new = ReadFile(bbs_.node / "DOOR.SYS") == bbs_.new_drop;
    bool log_new = ReadFile(bbs_.root / "YEARGATE.LOG") == bbs_.new_log;
    if (drop_new && !log_new) return "DOOR.SYS replaced without the log line";
    if (exit.signal == SIGKILL) return {};
    if (exit.signal != 0) return "killed by signal " + std::to_string(exit.signal);
    fuzz::Screen screen = fuzz::ReadScreen(exit.out);
    if (screen.ending == fuzz::Ending::kOther || screen.ending == fuzz::Ending::kNotManaged) {
      return "screen \"" + fuzz::Escaped(exit.out) + "\"";
    }
    if (exit.exit_code != (screen.reports > 0 ? 255 : 0)) {
      return "exit code " + std::to_string(exit.exit_code);
    }
    if (log_new && !drop_new) return "a log line, DOOR.SYS as it was";
    if (screen.ending == fuzz::Ending::kDone) return drop_new ? "" : "a normal end, nothing done";
    if (drop_new) return "the files changed, yet the run did not end normally";
    return {};
  }

  static void Figure(const std::string& text) {
    std::printf("[figures] %s (%s files)\n", text.c_str(), BbsKindName(GetParam()));
    std::fflush(stdout);
  }

  e2e::TempDir dir_;
  BbsFiles bbs_;
  std::vector<Call> calls_;
  long config_end_ = 0;
};

bool IsLog(const std::string& detail) {
  return detail.ends_with("YEARGATE.LOG") || detail.ends_with("yeargate.log");
}

// Whether call `n` of a run was one on the log after its line was flushed:
// the line being taken back, or put back after a failed flush.
bool TakeBackFailed(const std::vector<Call>& made, long n) {
  bool flushed = false;
  for (const Call& c : made) {
    if (c.number == n) return flushed && IsLog(c.detail) && c.op != "fsync";
    if (c.op == "fsync" && IsLog(c.detail)) flushed = true;
  }
  return false;
}

std::string Describe(const Call& call, const std::string& how) {
  return "call " + std::to_string(call.number) + " " + call.op + call.detail + " (" + how + ")";
}

TEST_P(FaultInjection, EveryCallFailsInTurnWithEachErrorThatFitsIt) {
  int runs = 0, tolerated = 0, reports = 0;
  std::map<std::string, int> by_ending;
  std::vector<std::string> faults;
  std::vector<std::string> tolerated_calls;
  for (const Call& call : calls_) {
    for (const std::string& error : ErrorsFor(call.op)) {
      bbs_.Reset();
      DoorExit exit = RunDoorProcess(bbs_.root, At(call.number, "fail", error));
      ++runs;
      std::string fault = Judge(call, exit);
      if (!fault.empty()) faults.push_back(Describe(call, error) + ": " + fault);
      fuzz::Screen screen = fuzz::ReadScreen(exit.out);
      reports += screen.reports;
      const char* names[] = {"normal end", "not managed", "configuration", "door pass", "other"};
      ++by_ending[names[static_cast<int>(screen.ending)]];
      if (screen.ending == fuzz::Ending::kDone) {
        ++tolerated;
        tolerated_calls.push_back(call.op + " " + error);
        if (std::getenv("YG_SHOW_TOLERATED") != nullptr) {
          std::printf("tolerated: %s\n", Describe(call, error).c_str());
        }
      }
    }
  }
  std::string endings;
  for (const auto& [name, count] : by_ending) endings += " " + name + " " + std::to_string(count) + ",";
  Figure("fault injection: " + std::to_string(calls_.size()) + " calls in a clean run, " +
         std::to_string(runs) + " runs with one call failing;" + endings + " untrapped reports " +
         std::to_string(reports));
  std::map<std::string, int> kinds;
  for (const std::string& t : tolerated_calls) ++kinds[t];
  std::string list;
  for (const auto& [kind, count] : kinds) list += " " + kind + " x" + std::to_string(count) + ",";
  if (tolerated > 0) Figure("fault injection: failures the run did not need to see:" + list);
  for (size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
  EXPECT_TRUE(faults.empty()) << faults.size() << " runs ended wrongly";
}

TEST_P(FaultInjection, TheDiskFillsUpAtEveryWrite) {
  int runs = 0, reports = 0;
  std::vector<std::string> faults;
  for (const Call& call : calls_) {
    if (call.op != "write") continue;
    bbs_.Reset();
    DoorExit exit = RunDoorProcess(bbs_.root, At(call.number, "full"));
    ++runs;
    std::string fault = Judge(call, exit);
    if (!fault.empty()) faults.push_back(Describe(call, "disk full") + ": " + fault);
    reports += fuzz::ReadScreen(exit.out).reports;
  }
  Figure("disk full: " + std::to_string(runs) + " runs, the disk filling up at each write; " +
         "untrapped reports " + std::to_string(reports));
  for (size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
  EXPECT_GT(runs, 0);
  EXPECT_TRUE(faults.empty());
}

TEST_P(FaultInjection, KilledBeforeOrAfterEveryCall) {
  int runs = 0, old_files = 0, new_files = 0;
  std::vector<std::string> faults;
  for (const Call& call : calls_) {
    for (const char* action : {"kill", "kill-after"}) {
      bbs_.Reset();
      DoorExit exit = RunDoorProcess(bbs_.root, At(call.number, action));
      ++runs;
      if (exit.signal != 9) {
        faults.push_back(Describe(call, action) + ": not killed");
        continue;
      }
      std::string fault = bbs_.FilesFault();
      if (!fault.empty()) faults.push_back(Describe(call, action) + ": " + fault);
      (ReadFile(bbs_.node / "DOOR.SYS") == bbs_.new_drop ? new_files : old_files) += 1;
    }
  }
  Figure("crash points: " + std::to_string(runs) + " runs killed before or after each of " +
         std::to_string(calls_.size()) + " calls; DOOR.SYS old " + std::to_string(old_files) +
         ", new " + std::to_string(new_files) + ", never missing or partial");
  for (size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
  EXPECT_TRUE(faults.empty());
}

// The loops above while other processes work against the door: its
// DOORFILE.TMP removed every 20 ms (a sysop's clean-up job, as root); node1
// exchanged for a moment, every 0.2 ms, with a link to node2 by an account
// that may write the BBS directory (nobody, through the directory's group);
// an exclusive flock on node1 and an OFD read lock on the log held by nobody,
// taken again whenever those are new files. Every call N of the quiet run
// fails in turn with each error that fits it, and the door is killed before
// and after it; the runs are judged by what must hold whatever happens.
TEST_P(FaultInjection, UnderAttackEveryCallFailsOrIsKilledInTurn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the adversaries run as another account";
  bbs_.other_node = true;
  ASSERT_EQ(::chown(bbs_.root.c_str(), 0, e2e::kSwapGroup), 0);
  ASSERT_EQ(::chmod(bbs_.root.c_str(), 0775), 0);
  const std::filesystem::path swap = bbs_.root / "swap";
  e2e::Adversary remover(e2e::RemoveEntry(bbs_.node / "DOORFILE.TMP", 20000));
  e2e::Adversary swapper(e2e::SwapWithLink(bbs_.node, swap, "node2", 200), e2e::kNobody,
                         e2e::kSwapGroup);
  // Let go every 20 ms: a door that falls back to a lock of the log itself
  // (its lock file failed) waits for it, and that wait is counted.
  e2e::Adversary holder(e2e::HoldLocks(bbs_.node, bbs_.root / "YEARGATE.LOG", 20000),
                        e2e::kNobody, e2e::kNobody);
  e2e::Adversary* all[] = {&remover, &swapper, &holder};
  auto pause = [&] {
    for (e2e::Adversary* a : all) a->Pause();
    e2e::Unswap(bbs_.node, swap);
  };
  int runs = 0, killed = 0, done = 0, refused = 0, waited = 0, take_back_failed = 0;
  std::vector<std::string> faults;
  const std::filesystem::path calls_log =
      dir_.path().parent_path() / (dir_.path().filename().string() + "-attacked.txt");
  for (const Call& call : calls_) {
    std::vector<std::pair<std::string, std::string>> ways;
    for (const std::string& error : ErrorsFor(call.op)) ways.push_back({"fail", error});
    ways.push_back({"kill", ""});
    ways.push_back({"kill-after", ""});
    for (const auto& [action, error] : ways) {
      pause();
      bbs_.Reset();
      for (e2e::Adversary* a : all) a->Resume();
      Environment env = At(call.number, action, error);
      env["YG_SHIM_LOG"] = calls_log.string();
      std::filesystem::remove(calls_log);
      DoorExit exit = RunDoorProcess(bbs_.root, env);
      pause();
      ++runs;
      if (exit.signal == SIGKILL) {
        ++killed;
      } else if (fuzz::ReadScreen(exit.out).ending == fuzz::Ending::kDone) {
        ++done;
      } else {
        ++refused;
      }
      std::string fault = JudgeUnderAttack(exit);
      // Which calls the run made: the log's own lock tried again and again
      // is a wait for the reader's lock. A failure injected into the taking
      // back of the line, after a replacement the adversaries made the door
      // refuse, leaves the line (or part of a Ctrl-Z log's tail): two
      // failures at once, the second the disk's, which no door can undo.
      std::vector<Call> made;
      std::istringstream lines(ReadFile(calls_log));
      int log_locks = 0;
      for (std::string line; std::getline(lines, line);) {
        Call c;
        std::istringstream fields(line);
        fields >> c.number >> c.op;
        std::getline(fields, c.detail);
        if (c.op == "lock" && IsLog(c.detail)) ++log_locks;
        made.push_back(c);
      }
      if (log_locks > 2) ++waited;
      if ((fault == "a log line, DOOR.SYS as it was" ||
           fault == "the log is neither old nor one line on; ") &&
          action == "fail" && TakeBackFailed(made, call.number)) {
        ++take_back_failed;
        fault.clear();
        if (exit.signal != 0 || fuzz::ReadScreen(exit.out).ending != fuzz::Ending::kPass) {
          fault = "the take-back failed, yet no door-pass message";
        }
      }
      if (!fault.empty()) faults.push_back(Describe(call, action + " " + error) + ": " + fault);
    }
  }
  Figure("under attack: " + std::to_string(runs) + " runs (each call of " +
         std::to_string(calls_.size()) + " failing with each error, or killed before or after "
         "it); killed " + std::to_string(killed) + ", normal end " + std::to_string(done) +
         ", handler " + std::to_string(refused) + "; DOORFILE.TMP removed " +
         std::to_string(remover.Count()) + " times, node1 swapped " +
         std::to_string(swapper.Count()) + " times, the foreign locks taken " +
         std::to_string(holder.Count()) + " times; runs that waited for the reader's lock " +
         std::to_string(waited) + ", runs whose failure struck the taking back of the line " +
         std::to_string(take_back_failed) + "; faults " + std::to_string(faults.size()));
  std::filesystem::remove(calls_log);
  for (size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
  EXPECT_TRUE(faults.empty());
}

INSTANTIATE_TEST_SUITE_P(AllFiles, FaultInjection, ::testing::ValuesIn(kBbsKinds),
                         [](const auto& kind) { return std::string(BbsKindName(kind.param)); });

}  // namespace
}  // namespace yg::reliability
