// Running other programs: the door under yeargate-apply, and the BBS's
// tools. A program path and an argument array, never a shell. A tool starts
// clean (standard input the null device, its output captured, no other
// descriptor or handle of this program's, only the environment it is
// given) and ends whole: at its end, or at the time limit, whatever it
// started is killed with it, on POSIX also what left its process group
// (setsid), on Windows everything in its job object.
#ifndef YEARGATE_PLATFORM_PROCESS_H_
#define YEARGATE_PLATFORM_PROCESS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace yg {

inline constexpr std::chrono::milliseconds kToolTimeLimit{10000};
// What is kept of each output stream; the rest is read and dropped.
inline constexpr size_t kToolOutputLimit = size_t{64} << 10;

struct ToolResult {
  enum class End : uint8_t {
    kExited,      // `code` is the exit code
    kSignalled,   // `code` is the signal (POSIX)
    kTimedOut,    // killed at the limit
    kNotStarted,  // `start_error` says why
  };
  End end = End::kNotStarted;
  int code = 0;
  std::string start_error;
  std::string out;  // standard output, at most kToolOutputLimit bytes
  std::string err;  // standard error, the same
};

// Runs argv[0] (an absolute path: no search path is used) with the
// arguments argv[1...] as they stand and exactly the environment `env`
// ("NAME=value" each); standard input is the null device.
ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds limit = kToolTimeLimit);

// The names of this program's environment a tool gets by default, where
// they are set: the locale, the time zone, the account's home and name,
// and what the host itself needs to start a program (Windows: SystemRoot
// and its like). PATH is not among them: see ToolSearchPath.
const std::vector<std::string>& ToolEnvironmentNames();
// The PATH a tool gets unless its configuration gives one: the system's
// own directories, none another account could write.
std::string ToolSearchPath();
// The value of a variable of this program's environment, if set.
bool EnvironmentValue(const std::string& name, std::string& value);

// The variable that names the door's account channel to the door.
inline constexpr char kDoorAccountVariable[] = "YEARGATE_ACCOUNT_FD";
// What the door may tell on it; the rest is read and dropped.
inline constexpr size_t kDoorAccountLimit = size_t{1} << 20;

struct DoorRun {
  bool started = false;
  int exit_code = 0;  // a POSIX death by signal N is 128 + N, as shells give it
  std::string error;  // why it did not start
  // What the door wrote on the channel that only this program holds (a
  // pipe, named to the door by kDoorAccountVariable): empty when it told
  // nothing.
  std::string account;
};

// Runs `program` with `args`, this program's standard input, output,
// error and environment (but for kDoorAccountVariable, which names the
// account channel) and waits for it however long it takes.
DoorRun RunDoor(const std::string& program, const std::vector<std::string>& args);

// From here on a reader gone from a stream this program writes ends
// nothing (SIGPIPE ignored on POSIX; nothing to do on Windows).
void IgnoreBrokenPipes();

// The directory this running program's file is in, with no trailing
// separator; empty when the host will not say.
std::string ProgramDirectory();

// The name of the door's program beside this one: "yeargate" or
// "yeargate.exe".
std::string DoorProgramName();

// Joins a directory and a name with the host's separator.
std::string JoinPath(const std::string& dir, const std::string& name);

// A command line Windows programs split back into exactly `argv` (the
// rules of CommandLineToArgvW and the C runtime): each argument quoted
// where it holds a blank, a tab, a newline or a quote, or is empty, with
// backslashes doubled only before a quote. argv[0] is only ever quoted.
std::string WindowsCommandLine(const std::vector<std::string>& argv);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_PROCESS_H_
