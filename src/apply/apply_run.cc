#include "apply/apply_run.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "apply/apply_decide.h"
#include "apply/apply_inputs.h"
#include "apply/apply_pending.h"
#include "door/door_account.h"
#include "platform/host.h"
#include "platform/system_log.h"
#include "text/shown_text.h"

namespace yg {

namespace {

constexpr int kDoorNotStarted = 255;  // the door's own code for an internal error

// The run's one way to the system log, connected once at its start; an
// error goes to standard error as well.
class Reporter {
 public:
  Reporter() : log_(MakeSystemLog(kApplyLogIdent)) {}
  // Values from outside are shown already; paths of the host's (the
  // door's, a tool's) may still hold bytes that are not printable ASCII.
  void Info(const std::string& line) { log_->Write(SystemLogLevel::kInfo, ShowLine(line)); }
  void Error(const std::string& line) {
    std::string shown = ShowLine(line);
    log_->Write(SystemLogLevel::kError, shown);
    std::fprintf(stderr, "yeargate-apply: %s\n", shown.c_str());
    std::fflush(stderr);
  }

 private:
  std::unique_ptr<SystemLog> log_;
};

// Leading blank lines and indentation are skipped: "\r\n  bad user\r\nusage" gives "bad user".
// Text of blanks alone gives nothing, so ToolFailure does not take it for an error.
std::string FirstLine(const std::string& text) {
  size_t start = text.find_first_not_of("\r\n \t");
  if (start == std::string::npos) return {};
  size_t end = text.find_first_of("\r\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A number or a level as it stands when it is plain, else shown.
std::string Plain(const std::string& text) {
  bool plain = !text.empty() && text.size() <= 40;
  for (char c : text) plain = plain && c > ' ' && c < 0x7F && c != '"';
  return plain ? text : ShownValue(text, 40);
}

std::string Who(const ApplyConfig* config, const CallerRecord& caller) {
  if (config != nullptr && config->package == ApplyPackage::kEnigma) {
    return "login name " + ShownValue(caller.alias) + " (user " + Plain(caller.user_number) + ")";
  }
  return "user " + Plain(caller.user_number) + " (" + ShownValue(caller.alias) + ")";
}

std::string Commands(const std::vector<ToolArgv>& commands) {
  std::string done;
  for (const ToolArgv& argv : commands) done += (done.empty() ? "" : "; ") + ShowCommand(argv);
  return ShownValue(done, 400);
}

CallerRecord CallerOf(const DoorAccountValues& values) {
  CallerRecord caller;
  caller.level = values.new_level;
  // A number, whatever blanks a BBS puts around it.
  std::string number = values.user_number;
  number.erase(0, number.find_first_not_of(" \t"));
  number.erase(number.find_last_not_of(" \t") + 1);
  caller.user_number = number;
  caller.alias = values.alias;
  caller.name = values.name;
  return caller;
}

// Applies the level of `caller`; `record` (this run's own change) makes a
// pending record for the time the tools run.
void Apply(Reporter& report, const CallerRecord& caller, const DoorAccountValues* record,
           HostFiles& files, const std::string& dir) {
  ApplyDecision decision = DecideApply(ReadApplySource(), DefaultSynchronetScript(), caller);
  const ApplyConfig* known = decision.config ? &*decision.config : nullptr;
  auto fail = [&](const std::string& failure) {
    report.Error("level " + Plain(caller.level) + " for " + Who(known, caller) +
                 " not applied: " + failure);
  };
  switch (decision.kind) {
    case ApplyDecision::Kind::kFailure:
      return fail(decision.why);
    case ApplyDecision::Kind::kNothing:
      // The sysop's choice, as yeargate-check shows it: no failure.
      report.Info("level " + Plain(caller.level) + " for " + Who(known, caller) + ": " +
                  decision.why + ", nothing applied");
      return;
    case ApplyDecision::Kind::kRun:
      break;
  }
  const ApplyConfig& config = *decision.config;
  const ApplyPlan& plan = decision.plan;
  const std::vector<std::string> env = ToolEnvironment(config);

  // The change is told, and recorded, before any tool runs: a kill from
  // here on loses nothing.
  report.Info("level " + Plain(caller.level) + " set for " + Who(known, caller) +
              ", applying with " + Commands(plan.commands));
  std::optional<PendingRecord> pending;
  if (record != nullptr && !dir.empty()) {
    std::string fault;
    pending = WritePendingRecord(files, dir, *record, fault);
    if (!pending) report.Info("no pending record: " + std::string(kPendingPrefix) + "* " + fault);
  }
  for (size_t i = 0; i < plan.commands.size(); ++i) {
    const ToolArgv& argv = plan.commands[i];
    std::string failure = ToolFailure(argv, RunTool(argv, env));
    if (failure.empty()) continue;
    if (i > 0) {
      failure += " (" + std::to_string(i) + " of its " + std::to_string(plan.commands.size()) +
                 " calls had succeeded: " + ShownValue(ShowCommand(plan.commands[i - 1])) + ")";
    }
    fail(failure);
    if (pending) pending->Remove();
    return;
  }
  report.Info("level " + Plain(caller.level) + " applied to " + Who(known, caller) + ": " +
              Commands(plan.commands));
  if (pending) pending->Remove();
}

}  // namespace

std::string ShownValue(std::string_view text, size_t limit) {
  if (text.size() <= limit) return ShowText(text);
  return ShowText(text.substr(0, limit)) + "...";
}

std::string ToolFailure(const ToolArgv& argv, const ToolResult& result) {
  const std::string& tool = argv.empty() ? std::string() : argv.front();
  std::string said = FirstLine(result.err);
  // Some tools (wwivutil) tell their errors on standard output.
  if (said.empty() && !(result.end == ToolResult::End::kExited && result.code == 0)) {
    said = FirstLine(result.out);
  }
  std::string tail = said.empty() ? "" : ": " + ShownValue(said);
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
      if (!said.empty()) return tool + " exited with 0 but reported errors" + tail;
      return {};
  }
  return {};
}

std::vector<std::string> ToolEnvironment(const ApplyConfig& config) {
  std::vector<std::string> env;
  auto set = [&env](const std::string& name, const std::string& value) {
    for (std::string& entry : env) {
      if (entry.compare(0, name.size() + 1, name + "=") == 0) {
        entry = name + "=" + value;
        return;
      }
    }
    env.push_back(name + "=" + value);
  };
  std::string value;
  for (const std::string& name : ToolEnvironmentNames()) {
    if (EnvironmentValue(name, value)) set(name, value);
  }
  set("PATH", ToolSearchPath());
  for (const std::string& item : config.env) {
    size_t equals = item.find('=');
    if (equals != std::string::npos) {
      set(item.substr(0, equals), item.substr(equals + 1));
    } else if (EnvironmentValue(item, value)) {
      set(item, value);
    }
  }
  return env;
}

int RunApply(const std::vector<std::string>& args) {
  Reporter report;
  std::string dir = ProgramDirectory();
  if (dir.empty()) {
    report.Error("cannot tell its own directory, where the door is: nothing run");
    return kDoorNotStarted;
  }
  std::string door = JoinPath(dir, DoorProgramName());
  DoorRun run = RunDoor(door, args);
  // From here on a reader gone from standard error ends nothing.
  IgnoreBrokenPipes();
  if (!run.started) {
    report.Error("the door " + door + " cannot be run: " + run.error);
    return kDoorNotStarted;
  }
  std::unique_ptr<HostFiles> files = MakeHostFiles();
  const std::string here = WorkingDirectoryPath(*files);
  // What an earlier run here left unfinished goes first: this run's change
  // is the newer one.
  if (!here.empty()) {
    for (FoundPending& found : FindPendingRecords(*files, here, true)) {
      if (found.live) continue;
      std::string shown = ShownValue(files->Shown(found.path), 300);
      if (!found.values) {
        report.Error("the pending record " + shown + " " + found.fault +
                     ": the change it records is not applied (yeargate-check shows it)");
        continue;
      }
      CallerRecord caller = CallerOf(*found.values);
      report.Info("an earlier run was stopped before it applied level " + Plain(caller.level) +
                  " for user " + Plain(caller.user_number) + ": applying it now (" + shown + ")");
      Apply(report, caller, nullptr, *files, here);
      found.held.Remove();
    }
  }
  // The door's own word on what it did; nothing else is taken for it.
  std::optional<DoorAccountValues> account = ParseDoorAccount(run.account);
  if (!account || account->old_level == account->new_level) return run.exit_code;
  Apply(report, CallerOf(*account), &*account, *files, here);
  return run.exit_code;
}

}  // namespace yg
