// The commands that apply a level to the BBS's user record, built from
// YEARGATE.APPLY and the caller's drop file: pure functions, nothing run.
// Every value from the drop file is one argument of its own; nothing here
// is ever handed to a shell.
#ifndef YEARGATE_APPLY_APPLY_COMMAND_H_
#define YEARGATE_APPLY_APPLY_COMMAND_H_

#include <optional>
#include <string>
#include <vector>

#include "apply/apply_file.h"
#include "door/door_account.h"

namespace yg {

// What the door told of the caller it set a new level for.
struct CallerRecord {
  std::string level;        // line 15, as the door wrote it
  std::string user_number;  // line 26
  std::string alias;        // line 36, as the BBS wrote it (ENiGMA's login name)
  std::string name;         // line 10
};


// One program run: argv[0] is the program's path, as the file gives it.
using ToolArgv = std::vector<std::string>;

struct ApplyPlan {
  std::vector<ToolArgv> commands;  // run in order, each only if the one before succeeded
  std::string failure;             // why nothing is run; empty when `commands` holds the plan
};

// Why the caller's values cannot be passed to this package's tool, or
// nothing when they can: a user number that is not a number, a login name
// that is empty or would read as an option, a NUL byte.
std::optional<std::string> CallerProblem(const ApplyConfig& config, const CallerRecord& caller);

// The commands for the caller's level. `script` is the Synchronet script's
// path when the file names none (synchronet-jsexec only).
ApplyPlan BuildApplyPlan(const ApplyConfig& config, const CallerRecord& caller,
                         const std::string& script = {});

// The value that replaces %level% and what a level is applied as: the map's
// entry, else the level itself for command and synchronet-jsexec; nothing
// for the others.
std::optional<std::string> AppliedValue(const ApplyConfig& config, const std::string& level);

// ENiGMA joins the configuration directory to "config.hjson" as text: it
// must end in a separator.
std::string WithTrailingSeparator(const std::string& dir);

// An argument list as a sysop would type it in a POSIX shell, for messages
// and the check's report only: never run.
std::string ShowCommand(const ToolArgv& argv);

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_COMMAND_H_
