/*
 * Reports in words what a YEARGATE.APPLY would lead to, without running a tool. DescribeApply
 * parses the source's bytes, checks on disk that the programs and the directory are there, and has
 * DescribeLevels list the commands. Those come from BuildApplyPlan, the function that plans for a
 * real caller, filled with labels in place of the caller's values. ApplySection then lays the
 * lines out, telling problems from the rest by their "warning: " prefix.
 */
#include "apply/apply_describe.h"

#include <filesystem>

#include "apply/apply_command.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace yg {

namespace {

// Stand-ins for the caller's values, shown where the drop file's text goes.
CallerRecord ShownCaller(const std::string& level) {
  CallerRecord caller;
  caller.level = level;
  caller.user_number = "<user number, line 26>";
  caller.alias = "<login name, line 36>";
  caller.name = "<name, line 10>";
  return caller;
}

// Why a program the file names cannot be run, if it cannot.
std::string ProgramProblem(const std::string& what, const std::string& path, bool run) {
  std::error_code error;
  // With an error code given, a path that cannot be looked up does not throw; it comes back as a
  // status the next lines report. Links are followed, so a link to a regular file counts as one.
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return what + " " + path + " is missing";
  if (!std::filesystem::is_regular_file(status)) return what + " " + path + " is not a file";
#ifndef _WIN32
  // Only a program started directly needs execute permission; a script handed to an interpreter
  // does not, and `run` is false for it.
  if (run && ::access(path.c_str(), X_OK) != 0) {
    return what + " " + path + " cannot be run by this user (not executable)";
  }
#else
  (void)run;
#endif
  // Empty means no problem. DescribeApply collects these results as they come and drops the empty
  // ones when it prints.
  return {};
}

void DescribeLevels(const ApplyConfig& config, const std::string& script,
                    std::vector<std::string>& out) {
  for (const auto& [level, value] : config.levels) {
    ApplyPlan plan = BuildApplyPlan(config, ShownCaller(level), script);
    // One level without a plan gets its warning and the loop goes on, so the other levels are
    // still shown.
    if (!plan.failure.empty()) {
      out.push_back("warning: level " + level + ": " + plan.failure);
      continue;
    }
    for (const ToolArgv& argv : plan.commands) {
      out.push_back("level " + level + ": " + ShowCommand(argv));
    }
  }
  // AppliedValue gives these two packages nothing for an unlisted level, so there is no command to
  // show.
  if (config.package == ApplyPackage::kEnigma || config.package == ApplyPackage::kWwiv) {
    out.push_back("any other level: nothing is applied (not listed as level.N)");
    return;
  }
  // The level itself: a Synchronet one must be a level there, 0 to 99.
  const bool synchronet = config.package == ApplyPackage::kSynchronetJsexec;
  ApplyConfig unmapped = config;
  // With no map entries left, AppliedValue falls back to the level itself, which is what an
  // unlisted level gets.
  unmapped.levels.clear();
  // "<level>" would fail the 0 to 99 test in BuildApplyPlan, so the Synchronet plan is built with
  // "99" and its last argument, the value, is replaced by the label afterwards.
  ApplyPlan plan = BuildApplyPlan(unmapped, ShownCaller(synchronet ? "99" : "<level>"), script);
  if (synchronet && !plan.commands.empty()) plan.commands.back().back() = "<level>";
  for (const ToolArgv& argv : plan.commands) {
    out.push_back(std::string("any other level") + (synchronet ? " (0 to 99)" : "") + ": " +
                  ShowCommand(argv));
  }
}

}  // namespace

std::vector<std::string> DescribeApply(const ApplySource& source, const std::string& script) {
  std::vector<std::string> out;
  switch (source.state) {
    case ApplySource::State::kMissing:
      // No file means no lines, and ApplySection turns no lines into no section.
      return out;
    case ApplySource::State::kRefused:
      out.push_back("warning: " + std::string(kApplyFileName) + " (" + source.path + ") " +
                    source.problem + ": yeargate-apply applies nothing");
      return out;
    case ApplySource::State::kRead:
      break;
  }
  out.push_back("file " + source.path);
  ApplyFileParse parse = ParseApplyFile(source.bytes);
  for (const std::string& problem : parse.problems) out.push_back("warning: " + problem);
  // The parser gives a config only when it found no problem, so at least one warning has been
  // added by now.
  if (!parse.config) {
    out.push_back("yeargate-apply applies nothing until " + std::string(kApplyFileName) +
                  " is mended");
    return out;
  }
  const ApplyConfig& config = *parse.config;
  out.push_back("package " + std::string(PackageWord(config.package)) + ", tool " + config.tool);
  std::vector<std::string> problems;
  // With a node program set, that is what gets started and the tool is a file it reads, so only
  // node is tested for being executable.
  if (!config.node.empty()) {
    problems.push_back(ProgramProblem("node", config.node, true));
    problems.push_back(ProgramProblem("tool", config.tool, false));
  } else {
    problems.push_back(ProgramProblem("tool", config.tool, true));
  }
  if (config.package == ApplyPackage::kSynchronetJsexec) {
    // Picks the script as BuildApplyPlan does: the file's own first, else the one passed in.
    problems.push_back(
        ProgramProblem("script", config.script.empty() ? script : config.script, false));
  }
  // The parser leaves `bbs` empty for the command package, which has no directory to check.
  if (!config.bbs.empty() && !std::filesystem::is_directory(config.bbs)) {
    problems.push_back("bbs " + config.bbs + " is not a directory");
  }
  for (const std::string& problem : problems) {
    if (!problem.empty()) out.push_back("warning: " + problem);
  }
  DescribeLevels(config, script, out);
  out.push_back("applied only when the door exits with 0 and has changed line 15");
  return out;
}

std::vector<std::string> DescribeApply() {
  return DescribeApply(ReadApplySource(), DefaultSynchronetScript());
}

std::string ApplySection(const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  std::string out = "\nThe level in the BBS's user record (" + std::string(kApplyFileName) + ")\n";
  for (const std::string& line : lines) {
    // Nine is the length of "warning: ". Warnings start at the margin and other lines are indented
    // by two blanks.
    out += line.compare(0, 9, "warning: ") == 0 ? line : "  " + line;
    out += '\n';
  }
  return out;
}

}  // namespace yg
