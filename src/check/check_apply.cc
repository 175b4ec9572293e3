#include "check/check_apply.h"

#include <optional>
#include <utility>

#include "apply/apply_command.h"
#include "apply/apply_describe.h"
#include "apply/apply_file.h"
#include "apply/apply_inputs.h"
#include "door/drop_file_format.h"

namespace yg {

namespace {

std::string Trimmed(std::string text) {
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  return text;
}

// The caller as yeargate-apply reads it after the door: the level the door
// writes, the other lines as they stand.
std::optional<CallerRecord> CallerAfter(const CheckReport& r) {
  if (!r.caller || r.drop_lines.size() < static_cast<size_t>(kDropFileLines)) return std::nullopt;
  auto line = [&](int n) { return r.drop_lines[static_cast<size_t>(n - 1)]; };
  CallerRecord caller;
  caller.level = r.decision && r.decision->managed ? r.decision->level : r.caller->level;
  caller.user_number = Trimmed(line(kUserNumberLine));
  caller.alias = line(kAliasLine);
  caller.name = line(kNameLine);
  return caller;
}

// The placeholders the file's own lines show where no caller is known.
bool ShowsPlaceholders(const std::string& line) {
  return line.find("<user number, line ") != std::string::npos ||
         line.find("<login name, line ") != std::string::npos ||
         line.find("<name, line ") != std::string::npos;
}

}  // namespace

std::vector<std::string> ApplyLinesFor(const CheckReport& r) {
  // The file's own lines (and whatever else yeargate-apply keeps here), as
  // yeargate-apply tells them; this caller's values put in below.
  std::vector<std::string> lines = DescribeApply();
  if (lines.empty()) return lines;
  const ApplySource source = ReadApplySource();
  const std::string script = DefaultSynchronetScript();
  if (source.state != ApplySource::State::kRead) return lines;
  ApplyFileParse parse = ParseApplyFile(source.bytes);
  const std::optional<CallerRecord> after = CallerAfter(r);
  if (!parse.config || !after) return lines;
  const ApplyConfig& config = *parse.config;

  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (!ShowsPlaceholders(line)) {
      out.push_back(line);
      continue;
    }
    // The file's level lines again, each with this caller's values.
    if (!line.starts_with("level ")) continue;
    const std::string level = line.substr(6, line.find(':') - 6);
    CallerRecord at_level = *after;
    at_level.level = level;
    ApplyPlan plan = BuildApplyPlan(config, at_level, script);
    for (const ToolArgv& argv : plan.commands) {
      out.push_back("level " + level + ": " + ShowCommand(argv));
    }
  }

  // This caller, as the run would go: the run's own decision.
  if (r.verdict != Verdict::kLevelSet) {
    out.push_back("this caller: nothing is run: " +
                  std::string(r.verdict == Verdict::kNotManaged
                                  ? "the door leaves DOOR.SYS as it is"
                                  : "the door fails, and DOOR.SYS stays as it is"));
    return out;
  }
  for (std::string& line : DescribeApplyFor(source, script, *after, r.caller->level)) {
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace yg
