// Running the door and the BBS's tools: a program path and an argument
// array, never a shell. A tool runs with no input, its output captured,
// within a time limit, and is killed (with whatever it started) when it
// overruns.
#ifndef YEARGATE_APPLY_TOOL_PROCESS_H_
#define YEARGATE_APPLY_TOOL_PROCESS_H_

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

// Runs argv[0] with the arguments argv[1...] as they stand; standard input
// is the null device.
ToolResult RunTool(const std::vector<std::string>& argv,
                   std::chrono::milliseconds limit = kToolTimeLimit);

struct DoorRun {
  bool started = false;
  int exit_code = 0;  // a POSIX death by signal N is 128 + N, as shells give it
  std::string error;  // why it did not start
};

// Runs `program` with `args`, this program's standard input, output and
// error, and waits for it however long it takes.
DoorRun RunDoor(const std::string& program, const std::vector<std::string>& args);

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

#endif  // YEARGATE_APPLY_TOOL_PROCESS_H_
