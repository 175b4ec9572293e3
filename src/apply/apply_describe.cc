/*
 * Builds the report lines that say what a run would apply, without running the planned commands.
 * One path walks the file: its state, its trust faults, its parse problems, checks on the programs
 * it names, then sample plans for the levels. The other puts one real caller to DecideApply and
 * words the answer. The overloads that take no source read the working directory and hand over to
 * these. The prefix "warning: " is the only mark of a problem, and ApplySection reads it back to
 * lay the lines out.
 */
#include "apply/apply_describe.h"

#include <filesystem>

#include <memory>

#include "apply/apply_command.h"
#include "apply/apply_decide.h"
#include "apply/apply_pending.h"
#include "apply/apply_trust.h"
#include "platform/host.h"
#include "platform/path_trust.h"
#include "text/shown_text.h"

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
  // The error_code overload reports a failure through the status instead of throwing. It follows
  // symbolic links, so a link to a regular file passes.
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  if (!std::filesystem::exists(status)) return what + " " + path + " is missing";
  if (!std::filesystem::is_regular_file(status)) return what + " " + path + " is not a file";
  if (run) {
    if (auto fault = RunFault(path)) return what + " " + *fault;
  }
  return {};
}

void DescribeLevels(const ApplyConfig& config, const std::string& script,
                    std::vector<std::string>& out) {
  for (const auto& [level, value] : config.levels) {
    ApplyPlan plan = BuildApplyPlan(config, ShownCaller(level), script);
    if (!plan.failure.empty()) {
      out.push_back("warning: level " + level + ": " + plan.failure);
      continue;
    }
    for (const ToolArgv& argv : plan.commands) {
      out.push_back("level " + level + ": " + ShowCommand(argv));
    }
  }
  // These two packages need a mapped value: a bare level is neither a list of groups nor a set
  // number, so there is no plan to show.
  if (config.package == ApplyPackage::kEnigma || config.package == ApplyPackage::kWwiv) {
    out.push_back("any other level: nothing is applied (not listed as level.N)");
    return;
  }
  // The level itself: a Synchronet one must be a level there, 0 to 99.
  const bool synchronet = config.package == ApplyPackage::kSynchronetJsexec;
  // Emptying the map in a copy makes every level an unlisted one. Without this, a file with
  // level.99 = 50 would show the mapped 50 as what other levels get.
  ApplyConfig unmapped = config;
  unmapped.levels.clear();
  ApplyPlan plan = BuildApplyPlan(unmapped, ShownCaller(synchronet ? "99" : "<level>"), script);
  // The plan was built with 99 because it has to be a valid level; the report shows "<level>" in
  // its place. This relies on the level being the last argument of the last command.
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
      return out;
    case ApplySource::State::kRefused:
      out.push_back("warning: " + std::string(kApplyFileName) + " (" + source.path + ") " +
                    source.problem + ": yeargate-apply applies nothing");
      return out;
    case ApplySource::State::kRead:
      break;
  }
  out.push_back("file " + source.path);
  // Trust faults do not end the report, unlike in DecideApply, so the parse problems are listed in
  // the same pass.
  for (const std::string& fault : ApplyFileTrustFaults(source)) {
    out.push_back("warning: " + fault + ": yeargate-apply runs nothing it names");
  }
  ApplyFileParse parse = ParseApplyFile(source.bytes);
  for (const std::string& problem : parse.problems) out.push_back("warning: " + problem);
  if (!parse.config) {
    out.push_back("yeargate-apply applies nothing until " + std::string(kApplyFileName) +
                  " is mended");
    return out;
  }
  const ApplyConfig& config = *parse.config;
  out.push_back("package " + std::string(PackageWord(config.package)) + ", tool " + config.tool);
  // Entries may be empty: ProgramProblem returns an empty string when it finds nothing wrong, and
  // the loop that prints them skips those.
  std::vector<std::string> problems;
  // With a node set, node is the program started and the tool is a file handed to it, so only node
  // has to pass RunFault. The Synchronet script is likewise only checked as a regular file.
  if (!config.node.empty()) {
    problems.push_back(ProgramProblem("node", config.node, true));
    problems.push_back(ProgramProblem("tool", config.tool, false));
  } else {
    problems.push_back(ProgramProblem("tool", config.tool, true));
  }
  if (config.package == ApplyPackage::kSynchronetJsexec) {
    problems.push_back(
        ProgramProblem("script", config.script.empty() ? script : config.script, false));
  }
  // A program that is missing is told once, above.
  for (const std::string& fault : ToolTrustFaults(config, script)) {
    // The match is on the wording of the fault, so rewording that text in ToolTrustFaults would
    // list a missing program twice.
    if (fault.find(" cannot be found: ") == std::string::npos) {
      problems.push_back(fault + ": yeargate-apply does not run it");
    }
  }
  if (!config.bbs.empty() && !std::filesystem::is_directory(config.bbs)) {
    problems.push_back("bbs " + config.bbs + " is not a directory");
  }
  for (const std::string& problem : problems) {
    if (!problem.empty()) out.push_back("warning: " + problem);
  }
  DescribeLevels(config, script, out);
  out.push_back("applied only when the door tells yeargate-apply it has changed line 15");
  return out;
}

std::vector<std::string> DescribePending(HostFiles& files, const std::string& dir) {
  std::vector<std::string> out;
  for (const FoundPending& found : FindPendingRecords(files, dir, false)) {
    std::string shown = ShowText(files.Shown(found.path));
    // Tested first, so a record that a running yeargate-apply holds is no warning, whatever it
    // contains.
    if (found.live) {
      out.push_back("pending " + shown + ": a yeargate-apply running now is applying it");
    } else if (!found.values) {
      out.push_back("warning: pending record " + shown + " " + found.fault +
                    ": yeargate-apply does not apply it; look at it, then remove it");
    } else {
      out.push_back("warning: pending " + shown + ": level " + ShowText(found.values->new_level) +
                    " for user " + ShowText(found.values->user_number) + " (" +
                    ShowText(found.values->alias) +
                    ") was never applied (a yeargate-apply was stopped): the next run here "
                    "applies it");
    }
  }
  return out;
}

std::vector<std::string> DescribeApply() {
  std::vector<std::string> out = DescribeApply(ReadApplySource(), DefaultSynchronetScript());
  std::unique_ptr<HostFiles> files = MakeHostFiles();
  std::string dir = WorkingDirectoryPath(*files);
  // With no path for the working directory the pending records are left out, but the lines about
  // the file still stand.
  if (!dir.empty()) {
    for (std::string& line : DescribePending(*files, dir)) out.push_back(std::move(line));
  }
  return out;
}

std::vector<std::string> DescribeApplyFor(const ApplySource& source, const std::string& script,
                                          const CallerRecord& caller,
                                          const std::string& old_level) {
  const std::string who = "this caller (user " + ShowText(caller.user_number) + ", " +
                          ShowText(caller.alias) + ")";
  // Tested before DecideApply, so an unchanged level gives no warning even when the file or the
  // caller's values are bad.
  if (caller.level == old_level) {
    return {who + ": the level stays " + ShowText(caller.level) + ": nothing is applied"};
  }
  ApplyDecision decision = DecideApply(source, script, caller);
  const std::string at = who + " at level " + ShowText(caller.level);
  switch (decision.kind) {
    case ApplyDecision::Kind::kNothing:
      return {at + ": nothing is applied (" + decision.why + "), and that is no error"};
    case ApplyDecision::Kind::kFailure:
      return {"warning: " + at + ": not applied: " + decision.why};
    case ApplyDecision::Kind::kRun:
      break;
  }
  std::vector<std::string> out;
  for (const ToolArgv& argv : decision.plan.commands) out.push_back(at + ": runs " + ShowCommand(argv));
  return out;
}

std::vector<std::string> DescribeApplyFor(const CallerRecord& caller,
                                          const std::string& old_level) {
  ApplySource source = ReadApplySource();
  // DecideApply counts a missing file as a failure, so it is caught here; otherwise a BBS that
  // does not use the file would get a warning for each caller.
  if (source.state == ApplySource::State::kMissing) return {};
  return DescribeApplyFor(source, DefaultSynchronetScript(), caller, old_level);
}

std::string ApplySection(const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  std::string out = "\nThe level in the BBS's user record (" + std::string(kApplyFileName) + ")\n";
  for (const std::string& line : lines) {
    // Warnings start at the margin and other lines are indented by two blanks. The 9 is the length
    // of "warning: " and must change with it.
    out += line.compare(0, 9, "warning: ") == 0 ? line : "  " + line;
    out += '\n';
  }
  return out;
}

}  // namespace yg
