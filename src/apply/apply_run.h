// yeargate-apply's run: the door beside it with the BBS's arguments, then,
// when the door set a new level, that level put into the BBS's user record
// by the tool YEARGATE.APPLY names. It writes no file of the door's.
#ifndef YEARGATE_APPLY_APPLY_RUN_H_
#define YEARGATE_APPLY_APPLY_RUN_H_

#include <string>
#include <vector>

#include "apply/apply_command.h"
#include "apply/tool_process.h"

namespace yg {

// Runs the door and applies its level; returns the door's exit code
// whatever the tool does (255 when the door cannot be started).
int RunApply(const std::vector<std::string>& args);

// Applies the level of `caller`; returns the failure, naming what failed,
// or an empty text. Writes nothing but the tools' own work.
std::string ApplyLevel(const CallerRecord& caller);

// What a tool's run that did not succeed comes to, for the failure line;
// empty for a success (exit 0, nothing on standard error).
std::string ToolFailure(const ToolArgv& argv, const ToolResult& result);

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_RUN_H_
