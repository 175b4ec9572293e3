/*
 * Runs the door between two snapshots of the drop file and applies the level when it differs.
 * RunApply drives this: ApplyLevel reads and checks the configuration, RunPlan runs the planned
 * commands in order, and ToolFailure turns each result into text. Failures travel upward as
 * strings, empty meaning success, and RunApply reports them. Once the door has started, its exit
 * code is returned whatever happens to the level.
 */
#include "apply/apply_run.h"

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "apply/apply_file.h"
#include "apply/apply_inputs.h"
#include "apply/system_log.h"

namespace yg {

namespace {

constexpr int kDoorNotStarted = 255;  // the door's own code for an internal error

// Successes go to the log alone; errors also go to standard error, with the same replacement of
// control characters.
void Report(LogLevel level, const std::string& message) {
  WriteSystemLog(level, message);
  if (level == LogLevel::kError) {
    std::fprintf(stderr, "yeargate-apply: %s\n", SystemLogText(message).c_str());
    std::fflush(stderr);
  }
}

// Leading blank lines and indentation are skipped: "\r\n  bad user\r\nusage" gives "bad user".
// Text of blanks alone gives nothing, so ToolFailure does not take it for an error.
std::string FirstLine(const std::string& text) {
  size_t start = text.find_first_not_of("\r\n \t");
  if (start == std::string::npos) return {};
  size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Who(const ApplyConfig* config, const CallerRecord& caller) {
  if (config != nullptr && config->package == ApplyPackage::kEnigma) {
    return "login name \"" + caller.alias + "\"";
  }
  return "user " + caller.user_number;
}

}  // namespace

std::string ToolFailure(const ToolArgv& argv, const ToolResult& result) {
  // Either branch yields a temporary string, which the reference keeps alive to the end of the
  // function. The test keeps front() off an empty array.
  const std::string& tool = argv.empty() ? std::string() : argv.front();
  std::string said = FirstLine(result.err);
  std::string tail = said.empty() ? "" : ": " + said;
  switch (result.end) {
    case ToolResult::End::kNotStarted:
      return tool + " cannot be run: " + result.start_error;
    case ToolResult::End::kTimedOut:
      return tool + " did not finish in " + std::to_string(kToolTimeLimit.count() / 1000) +
             " s and was killed" + tail;
    case ToolResult::End::kSignalled:
      return tool + " was ended by signal " + std::to_string(result.code) + tail;
    case ToolResult::End::kExited:
      if (result.code != 0) return tool + " exited with " + std::to_string(result.code) + tail;
      // Exit code 0 is not enough: text on standard error makes the run a failure, so a tool that
      // prints warnings there stops the plan.
      if (!said.empty()) return tool + " exited with 0 but reported errors" + tail;
      return {};
  }
  return {};
}

namespace {

// Builds the commands and runs them in turn, the first failure ending it.
std::string RunPlan(const ApplyConfig& config, const CallerRecord& caller) {
  ApplyPlan plan = BuildApplyPlan(config, caller);
  // A plan that cannot be built fails before any command has run.
  if (!plan.failure.empty()) return plan.failure;
  for (size_t i = 0; i < plan.commands.size(); ++i) {
    const ToolArgv& argv = plan.commands[i];
    std::string failure = ToolFailure(argv, RunTool(argv));
    if (failure.empty()) continue;
    // Earlier calls are not undone, so the message tells how far the change got. When the second
    // of three fails, i is 1 and it reads "1 of its 3 calls had succeeded", with that last good
    // command.
    if (i > 0) {
      failure += " (" + std::to_string(i) + " of its " + std::to_string(plan.commands.size()) +
                 " calls had succeeded: " + ShowCommand(plan.commands[i - 1]) + ")";
    }
    return failure;
  }
  std::string done;
  for (const ToolArgv& argv : plan.commands) done += (done.empty() ? "" : "; ") + ShowCommand(argv);
  Report(LogLevel::kInfo, "level " + caller.level + " applied to " + Who(&config, caller) +
                              ": " + done);
  return {};
}

}  // namespace

// All checks come before RunPlan, so a bad file, an unsuitable caller or a missing script leaves
// the user record untouched.
std::string ApplyLevel(const CallerRecord& caller) {
  ApplySource source = ReadApplySource();
  if (source.state == ApplySource::State::kMissing) {
    return "no " + std::string(kApplyFileName) + " (" + source.path + ")";
  }
  if (source.state == ApplySource::State::kRefused) {
    return std::string(kApplyFileName) + " (" + source.path + ") " + source.problem;
  }
  ApplyFileParse parse = ParseApplyFile(source.bytes);
  if (!parse.config) {
    // Only the first problem is quoted, the rest counted: three problems give "and 2 more".
    std::string failure = parse.problems.front();
    if (parse.problems.size() > 1) {
      failure += " (and " + std::to_string(parse.problems.size() - 1) +
                 " more: yeargate-check lists them)";
    }
    return failure;
  }
  const ApplyConfig& config = *parse.config;
  if (auto problem = CallerProblem(config, caller)) return *problem;
  std::string script;
  if (config.package == ApplyPackage::kSynchronetJsexec) {
    // jsexec runs in its ctrl directory: the script is named absolutely.
    std::error_code error;
    std::filesystem::path path = config.script.empty() ? DefaultSynchronetScript() : config.script;
    // A relative script is resolved against this program's working directory. The error code
    // overloads turn a failure here into the missing script message instead of an exception.
    path = std::filesystem::absolute(path, error).lexically_normal();
    if (!std::filesystem::is_regular_file(path, error)) {
      return "the Synchronet script " + path.string() + " is missing";
    }
    // The parsed config is const, so a copy carries the absolute path to the plan.
    ApplyConfig named = config;
    named.script = path.string();
    return RunPlan(named, caller);
  }
  return RunPlan(config, caller);
}

int RunApply(const std::vector<std::string>& args) {
  std::string dir = ProgramDirectory();
  if (dir.empty()) {
    Report(LogLevel::kError, "cannot tell its own directory, where the door is: nothing run");
    return kDoorNotStarted;
  }
  std::string door = JoinPath(dir, DoorProgramName());
  DropSnapshot before;
  try {
    // Must come before the door runs: this is the only record of the old level.
    before = ReadDropSnapshot();
  } catch (const std::exception&) {
    // Unread: the door still runs, and nothing is applied.
  }
  DoorRun run = RunDoor(door, args);
#ifdef SIGPIPE
  // From here on a reader gone from standard error ends nothing.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (!run.started) {
    Report(LogLevel::kError, "the door " + door + " cannot be run: " + run.error);
    return kDoorNotStarted;
  }
  // A door that failed, or no earlier level to compare with, means nothing is applied.
  if (run.exit_code != 0 || !before.read) return run.exit_code;
  try {
    DropSnapshot after = ReadDropSnapshot();
    // Compared as text. A door that sets the level the caller already had causes no tool run.
    if (!after.read || after.caller.level == before.caller.level) return run.exit_code;
    // The later snapshot is passed on, so the user number and alias are those the file holds after
    // the door.
    std::string failure = ApplyLevel(after.caller);
    if (!failure.empty()) {
      Report(LogLevel::kError, "level " + after.caller.level + " for user " +
                                   after.caller.user_number + " (" + after.caller.alias +
                                   ") not applied: " + failure);
    }
  } catch (const std::exception& e) {
    // Caught here so that a failure after the door has ended cannot replace its exit code.
    Report(LogLevel::kError, std::string("level not applied: ") + e.what());
  }
  return run.exit_code;
}

}  // namespace yg
