// yeargate-apply's run: the door beside it with the BBS's arguments, then,
// when the door tells (door/door_account.h) that it set a new level, that
// level put into the BBS's user record by the tool YEARGATE.APPLY names. It
// writes no file of the door's; its own are the pending records.
#ifndef YEARGATE_APPLY_APPLY_RUN_H_
#define YEARGATE_APPLY_APPLY_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "apply/apply_command.h"
#include "apply/apply_file.h"
#include "platform/process.h"

namespace yg {

// The ident of its lines in the system log.
inline constexpr char kApplyLogIdent[] = "yeargate-apply";

// Runs the door and applies its level; returns the door's exit code
// whatever the tool does (255 when the door cannot be started).
int RunApply(const std::vector<std::string>& args);

// A text from outside (a caller's value, a tool's words) as a line shows
// it: the one escaper of the system log (text/shown_text.h), cut at `limit`
// bytes with "..." after the closing quote.
std::string ShownValue(std::string_view text, size_t limit = 200);

// What a tool's run that did not succeed comes to, for the failure line;
// empty for a success (exit 0, nothing on standard error). What the tool
// said is the first line on standard error, else on standard output.
std::string ToolFailure(const ToolArgv& argv, const ToolResult& result);

// The environment a tool gets: the host's few names (ToolEnvironmentNames)
// where this program has them, PATH (ToolSearchPath), then the file's env
// entries, which override.
std::vector<std::string> ToolEnvironment(const ApplyConfig& config);

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_RUN_H_
