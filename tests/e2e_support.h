// Helpers for tests that run the built programs on real files.
#ifndef YEARGATE_TESTS_E2E_SUPPORT_H_
#define YEARGATE_TESTS_E2E_SUPPORT_H_

#include <filesystem>
#include <string>
#include <vector>

namespace yg::e2e {

// What the door shows, as a run's standard output holds it: the banner, then
// the lines of its ending.
inline const std::string kBanner = "Yeargate v1.00\r\nSecurity level by age, for DOOR.SYS\r\n";
inline const std::string kConfigMessage =
    kBanner +
    "Could not find YEARGATE.CFG. This file MUST be in the same\r\n"
    "directory as YEARGATE.EXE!\r\n";
inline const std::string kPassMessage =
    kBanner +
    "Could not find TRIBBS.SYS. Make sure your path information is\r\n"
    "correct in YEARGATE.CFG.\r\n";
inline const std::string kNotManaged = kBanner + "User is set at the correct security level\r\n";

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// e2e_fixtures.cc: the same on every host.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// A file's bytes; "<missing>" when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// The names in a directory, sorted.
std::vector<std::string> ListDir(const std::filesystem::path& dir);
// The 52 lines of a standard drop file for a caller born 05/12/70 at
// level 10.
std::vector<std::string> DropLines(const std::string& name = "JANE CALLER");
// The lines, each followed by `end`.
std::string JoinLines(const std::vector<std::string>& lines, const std::string& end = "\r\n");
// The lines of `text`, each without its LF; no empty last one for a final LF.
std::vector<std::string> SplitLines(const std::string& text);
// The NUL-ended strings of `bytes`, as printf '%s\0' writes them; a
// last one with no NUL after it is left out.
std::vector<std::string> SplitNul(const std::string& bytes);
// Makes `link` another name of the existing file `target`, as a sysop links
// a shared file into node directories: a symbolic link on POSIX, a hard
// link on Windows (where symbolic links need administrator rights).
void LinkFile(const std::filesystem::path& target, const std::filesystem::path& link);

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output
};

struct RunOptions {
  std::string date;  // "YYYY-MM-DD" fixes today's date with faketime
  std::vector<std::string> args;
  std::string program = "yeargate";  // or "yeargate-check"
  // POSIX, as root: run as this user and group, with no other groups
  // (setpriv). -1: as the test runs.
  int uid = -1;
  int gid = -1;
  // POSIX: standard error to this file (else the test's own).
  std::filesystem::path stderr_file{};
  // POSIX: the file that gets what the program sends to the system log, one
  // line per call (tests/syslog_shim.c); empty: those calls are dropped, so
  // that the suite never writes to the host's log.
  std::string syslog_file = {};
  // POSIX: a library preloaded after the others, and NAME=VALUE settings
  // for the run's environment.
  std::string preload = {};
  std::vector<std::string> env = {};
};

// Runs a built program in `cwd` with standard output redirected to a pipe
// and standard input from /dev/null.
RunResult Run(const std::filesystem::path& cwd, const RunOptions& options = {});
RunResult RunOn(const std::filesystem::path& cwd, const std::string& date);
// Runs the program once in each directory, the runs at the same time (none
// is waited for before all are under way); results in the order of `cwds`.
std::vector<RunResult> RunTogether(const std::vector<std::filesystem::path>& cwds,
                                   const RunOptions& options = {});

// The path of a built program.
std::string ProgramPath(const std::string& name);

// A copy of a built file (a program, a preloaded library) that every
// account can read and run, made once per test process: for runs as
// another user, whose build tree may be closed to it.
std::string RunnableCopy(const std::string& path);

}  // namespace yg::e2e

#endif  // YEARGATE_TESTS_E2E_SUPPORT_H_
