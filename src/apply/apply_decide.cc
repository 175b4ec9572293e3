/*
 * Turns one caller's level change into a decision through a chain of checks, where the first that
 * fails ends it. The file's state and trust are settled before its bytes are parsed, and the
 * tool's trust before a plan is built. Nothing is run here: a kRun result only carries the
 * commands.
 */
#include "apply/apply_decide.h"

#include "apply/apply_trust.h"

namespace yg {

ApplyDecision DecideApply(const ApplySource& source, const std::string& script,
                          const CallerRecord& caller) {
  ApplyDecision decision;
  // Returns a copy of the whole decision, so a failure after the parse still carries `config`.
  auto fail = [&decision](std::string why) {
    decision.kind = ApplyDecision::Kind::kFailure;
    decision.why = std::move(why);
    return decision;
  };
  if (source.state == ApplySource::State::kMissing) {
    return fail("no " + std::string(kApplyFileName) + " (" + source.path + ")");
  }
  if (source.state == ApplySource::State::kRefused) {
    return fail(std::string(kApplyFileName) + " (" + source.path + ") " + source.problem);
  }
  std::vector<std::string> faults = ApplyFileTrustFaults(source);
  if (!faults.empty()) return fail(faults.front() + ": nothing it names is run");
  ApplyFileParse parse = ParseApplyFile(source.bytes);
  // `problems` has an entry whenever `config` is absent, so front() is valid; three problems read
  // "(and 2 more".
  if (!parse.config) {
    std::string why = parse.problems.front();
    if (parse.problems.size() > 1) {
      why += " (and " + std::to_string(parse.problems.size() - 1) +
             " more: yeargate-check lists them)";
    }
    return fail(why);
  }
  decision.config = std::move(parse.config);
  const ApplyConfig& config = *decision.config;
  // Asked before CallerProblem, so an unlisted level is kNothing even when the caller's other
  // values would fail.
  if (!AppliedValue(config, caller.level)) {
    decision.kind = ApplyDecision::Kind::kNothing;
    decision.why = "no level." + caller.level + " line in " + kApplyFileName;
    return decision;
  }
  if (auto problem = CallerProblem(config, caller)) return fail(*problem);
  faults = ToolTrustFaults(config, script);
  if (!faults.empty()) return fail(faults.front() + ": not run");
  decision.plan = BuildApplyPlan(config, caller, script);
  if (!decision.plan.failure.empty()) return fail(decision.plan.failure);
  decision.kind = ApplyDecision::Kind::kRun;
  return decision;
}

}  // namespace yg
