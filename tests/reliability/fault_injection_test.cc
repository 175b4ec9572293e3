// The built door over real files with every one of its file-system calls
// failing in turn, with each error that fits the call; the disk filling up at
// every write; and the process killed before and after every call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

  static void Figure(const std::string& text) {
    std::printf("[figures] %s (%s files)\n", text.c_str(), BbsKindName(GetParam()));
    std::fflush(stdout);
  }

  e2e::TempDir dir_;
  BbsFiles bbs_;
  std::vector<Call> calls_;
  long config_end_ = 0;
};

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

INSTANTIATE_TEST_SUITE_P(AllFiles, FaultInjection, ::testing::ValuesIn(kBbsKinds),
                         [](const auto& kind) { return std::string(BbsKindName(kind.param)); });

}  // namespace
}  // namespace yg::reliability
