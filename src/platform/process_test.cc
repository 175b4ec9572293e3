/*
 * Checks the quoting of a Windows command line as plain text on every host, then starts real
 * programs through RunTool and RunDoor and compares what comes back. The process tests differ by
 * host: Windows runs a helper program that records what it was given, POSIX runs /bin/sh with a
 * short script. Where arguments or an environment must arrive unchanged, the started program
 * writes them to a file, each ended by a NUL, and ReadArgs splits that file again. The fixtures
 * own these files and remove them after each test.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include "e2e_support.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace yg {
namespace {

struct QuoteCase {
  std::vector<std::string> argv;
  std::string line;
};

class WindowsQuoting : public testing::TestWithParam<QuoteCase> {};

// Each case as the C runtime splits it back into the same arguments.
TEST_P(WindowsQuoting, SplitsBackIntoTheSameArguments) {
  EXPECT_EQ(WindowsCommandLine(GetParam().argv), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsQuoting,
    testing::Values(
        QuoteCase{{"C:\\BBS\\jsexec.exe", "-cC:\\sbbs\\ctrl\\", "7"},
                  "\"C:\\BBS\\jsexec.exe\" -cC:\\sbbs\\ctrl\\ 7"},
        QuoteCase{{"C:\\Program Files\\n.exe", ""}, "\"C:\\Program Files\\n.exe\" \"\""},
        QuoteCase{{"t", "a b"}, "\"t\" \"a b\""},
        QuoteCase{{"t", "say \"hi\""}, "\"t\" \"say \\\"hi\\\"\""},
        QuoteCase{{"t", "C:\\dir with blank\\"}, "\"t\" \"C:\\dir with blank\\\\\""},
        QuoteCase{{"t", "a\\\\\"b"}, "\"t\" \"a\\\\\\\\\\\"b\""},
        QuoteCase{{"t", "a\\b"}, "\"t\" a\\b"},
        QuoteCase{{"t", "x;y&z|$(id)"}, "\"t\" x;y&z|$(id)"},
        QuoteCase{{"t", "line\nnext"}, "\"t\" \"line\nnext\""}));

// A string is kept only once its NUL is read, so two NULs in a row give an empty argument and a
// tail without one is dropped. A file that cannot be opened gives an empty list.
std::vector<std::string> ReadArgs(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::vector<std::string> args;
  std::string all = bytes.str(), arg;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += c;
    }
  }
  return args;
}

#ifdef _WIN32

// Under Wine as on Windows: a real program started by CreateProcessW, its C
// runtime splitting the command line back into arguments.
class ToolProcessWin32 : public testing::Test {
 protected:
  void SetUp() override {
    // The name is the same for every test, so a record left by an earlier run is removed first and
    // cannot pass for a new one.
    record_ = std::filesystem::temp_directory_path() / "yeargate-stand-in.args";
    std::filesystem::remove(record_);
  }
  void TearDown() override { std::filesystem::remove(record_); }
  ToolResult Run(std::vector<std::string> args,
                 std::chrono::milliseconds limit = kToolTimeLimit) {
    // The record's path goes ahead of the test's own arguments, and the environment handed over is
    // empty.
    std::vector<std::string> argv{e2e::ProgramPath("yeargate_apply_stand_in"), record_.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, {}, limit);
  }
  std::filesystem::path record_;
};

TEST_F(ToolProcessWin32, EveryArgumentArrivesAsItStands) {
  std::vector<std::string> args{"a b", "it's \"quoted\"", "x; del *.*; $(id) & | ^ %PATH%",
                                "C:\\dir with blank\\", "a\\\\\"b", "", "-c C:\\sbbs\\ctrl\\"};
  ToolResult r = Run(args);
  ASSERT_EQ(r.end, ToolResult::End::kExited) << r.start_error;
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadArgs(record_), args);
}

TEST_F(ToolProcessWin32, FailureAndStandardErrorAreKept) {
  ToolResult r = Run({"--fail"});
  EXPECT_EQ(r.end, ToolResult::End::kExited);
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("no such user"), std::string::npos);
}

TEST_F(ToolProcessWin32, AHangingToolIsKilledAtTheLimit) {
  ToolResult r = Run({"--hang"}, std::chrono::milliseconds(500));
  EXPECT_EQ(r.end, ToolResult::End::kTimedOut);
}

TEST_F(ToolProcessWin32, TheToolGetsOnlyTheEnvironmentItIsGiven) {
  // Set in this program's own environment, so that it would show in the record if the tool
  // inherited anything.
  SetEnvironmentVariableW(L"YEARGATE_BBS_SECRET", L"caller socket 7");
  std::string root;
  ASSERT_TRUE(EnvironmentValue("SystemRoot", root));
  std::vector<std::string> argv{e2e::ProgramPath("yeargate_apply_stand_in"), record_.string(),
                                "--env"};
  ToolResult r = RunTool(argv, {"SystemRoot=" + root, "ONLY=1"});
  // Unset before the ASSERT below, which leaves the test at once when it fails.
  SetEnvironmentVariableW(L"YEARGATE_BBS_SECRET", nullptr);
  ASSERT_EQ(r.end, ToolResult::End::kExited) << r.start_error;
  std::vector<std::string> env = ReadArgs(record_);
  EXPECT_NE(std::find(env.begin(), env.end(), "ONLY=1"), env.end());
  for (const std::string& entry : env) EXPECT_EQ(entry.find("YEARGATE_BBS_SECRET"), std::string::npos);
}

TEST_F(ToolProcessWin32, TheDoorsAccountComesBackOnItsOwnPipe) {
  DoorRun run = RunDoor(e2e::ProgramPath("yeargate_apply_stand_in"), {record_.string(), "--tell"});
  ASSERT_TRUE(run.started) << run.error;
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.account, "told");
}

// Windows runs a batch file through cmd.exe, which reads the line by rules of its own, so the
// quoting of WindowsCommandLine would not hold there. Both extensions are tried, one in capitals.
TEST_F(ToolProcessWin32, BatchFilesAndMissingToolsAreNotStarted) {
  EXPECT_EQ(RunTool({"C:\\bbs\\setlevel.BAT", "x"}, {}).end, ToolResult::End::kNotStarted);
  EXPECT_EQ(RunTool({"C:\\bbs\\setlevel.cmd", "x"}, {}).end, ToolResult::End::kNotStarted);
  ToolResult r = RunTool({"C:\\no\\such\\tool.exe"}, {});
  EXPECT_EQ(r.end, ToolResult::End::kNotStarted);
  EXPECT_NE(r.start_error, "");
}

#else

class ToolProcess : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time in different
    // processes out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() /
           ("yeargate-tool-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  ToolResult Sh(const std::string& script, std::vector<std::string> args = {},
                std::chrono::milliseconds limit = kToolTimeLimit) {
    // After -c and the script, sh takes the next word as $0; the extra "sh" fills that place, so
    // args begin at $1 and "$@" is exactly args.
    std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, {}, limit);
  }
  std::filesystem::path dir_;
};

TEST_F(ToolProcess, EveryArgumentArrivesAsItStands) {
  std::vector<std::string> args{"a b", "it's \"quoted\"", "x; rm -rf /; $(id) `id` && |",
                                "line\nnext", "", "*", "~root", "$HOME"};
  std::string out = (dir_ / "args").string();
  // printf repeats its format for each argument, which puts a NUL after every one, the empty one
  // included.
  ToolResult r = Sh("printf '%s\\0' \"$@\" > '" + out + "'", args);
  ASSERT_EQ(r.end, ToolResult::End::kExited) << r.start_error;
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadArgs(out), args);
}

TEST_F(ToolProcess, ExitCodeAndBothStreamsAreKept) {
  ToolResult r = Sh("echo out; echo err >&2; exit 3");
  EXPECT_EQ(r.end, ToolResult::End::kExited);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST_F(ToolProcess, InputIsTheNullDevice) {
  // cat meets the end of input at once on the null device; on an inherited terminal it would wait
  // until the limit.
  ToolResult r = Sh("cat; echo done");
  EXPECT_EQ(r.end, ToolResult::End::kExited);
  EXPECT_EQ(r.out, "done\n");
}

TEST_F(ToolProcess, OutputIsKeptUpToItsLimitAndReadToTheEnd) {
  // A million bytes is far past the 65536 kept. If reading stopped there, head would block on a
  // full pipe; the normal exit and the "end" show that the rest was drained.
  ToolResult r = Sh("head -c 1000000 /dev/zero; echo end >&2");
  EXPECT_EQ(r.end, ToolResult::End::kExited);
  EXPECT_EQ(r.out.size(), kToolOutputLimit);
  EXPECT_EQ(r.err, "end\n");
}

TEST_F(ToolProcess, AMissingProgramIsNotStarted) {
  ToolResult r = RunTool({(dir_ / "no-such-tool").string(), "x"}, {});
  EXPECT_EQ(r.end, ToolResult::End::kNotStarted);
  EXPECT_NE(r.start_error, "");
}

TEST_F(ToolProcess, ASignalIsTold) {
  ToolResult r = Sh("kill -TERM $$");
  EXPECT_EQ(r.end, ToolResult::End::kSignalled);
  EXPECT_EQ(r.code, SIGTERM);
}

TEST_F(ToolProcess, AHangingToolIsKilledWithWhatItStarted) {
  std::string pid_file = (dir_ / "pid").string();
  // $! is the background sleep's process id, written down before the shell waits in its own sleep,
  // so the test can look for that child after the kill.
  ToolResult r = Sh("sleep 60 & echo $! > '" + pid_file + "'; sleep 60", {},
                    std::chrono::milliseconds(300));
  EXPECT_EQ(r.end, ToolResult::End::kTimedOut);
  std::ifstream in(pid_file);
  // Stays 0 if the shell was killed before it wrote the file, which the ASSERT below catches.
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  // Killed: gone, or a zombie where nothing reaps orphans (a container).
  auto alive = [pid] {
    // The third word of this file is the state. Splitting at blanks works because the name, such
    // as (sleep), holds none.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    if (!(stat >> pid_text >> name >> state)) return false;
    return state != "Z";
  };
  // A killed process may take a moment to go, so this looks up to 200 times, 10 ms apart: about
  // two seconds.
  for (int i = 0; i < 200 && alive(); ++i) ::usleep(10000);
  EXPECT_FALSE(alive());
}

TEST_F(ToolProcess, AToolThatLeavesAChildHoldingItsOutputIsKilledAtTheLimit) {
  // The shell exits with 0 at once, but the sleep has inherited its output pipes and keeps them
  // open. The run counts as ended only when those close too, hence kTimedOut and not kExited.
  ToolResult r = Sh("sleep 60 & exit 0", {}, std::chrono::milliseconds(300));
  EXPECT_EQ(r.end, ToolResult::End::kTimedOut);
}

TEST_F(ToolProcess, TheDoorKeepsThisProgramsStreamsAndItsExitCode) {
  DoorRun run = RunDoor("/bin/sh", {"-c", "exit 7"});
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 7);
  run = RunDoor("/bin/sh", {"-c", "kill -KILL $$"});
  // SIGKILL is 9, so the code is 137.
  EXPECT_EQ(run.exit_code, 128 + SIGKILL);
  run = RunDoor((dir_ / "no-door").string(), {});
  EXPECT_FALSE(run.started);
  EXPECT_NE(run.error, "");
}

TEST_F(ToolProcess, TheDoorsAccountComesBackOnItsOwnPipe) {
  // The door writes on the descriptor the variable names; a tool it
  // started would not get the variable at all.
  DoorRun run = RunDoor("/bin/sh", {"-c", "printf told >&$YEARGATE_ACCOUNT_FD; exit 3"});
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, 3);
  EXPECT_EQ(run.account, "told");
  ToolResult r = Sh("echo \"[$YEARGATE_ACCOUNT_FD]\"");
  EXPECT_EQ(r.out, "[]\n");
}

TEST_F(ToolProcess, ProgramDirectoryIsTheTestsOwn) {
  std::string dir = ProgramDirectory();
  ASSERT_NE(dir, "");
  // Holds only while the test program's file is called yeargate_tests.
  EXPECT_TRUE(std::filesystem::exists(JoinPath(dir, "yeargate_tests")));
}

#endif

}  // namespace
}  // namespace yg
