// What yeargate-apply does for one caller whose level the door set, decided
// before anything runs: from YEARGATE.APPLY as read, the rules its files are
// held to and the caller's values. The run carries the decision out;
// yeargate-check shows the same decision, so the two always agree.
#ifndef YEARGATE_APPLY_APPLY_DECIDE_H_
#define YEARGATE_APPLY_APPLY_DECIDE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "apply/apply_command.h"
#include "apply/apply_file.h"
#include "apply/apply_inputs.h"

namespace yg {

struct ApplyDecision {
  enum class Kind : uint8_t {
    kRun,      // `plan` holds the commands
    kNothing,  // the sysop's choice (no level.N line where only listed levels apply): no failure
    kFailure,  // nothing runs, and that is a failure: `why`
  };
  Kind kind = Kind::kFailure;
  std::string why;                    // kNothing, kFailure: for people, one line
  std::optional<ApplyConfig> config;  // once the file is read whole and without problems
  ApplyPlan plan;                     // kRun
};

// `script`: the installed Synchronet script, for a file that names none.
ApplyDecision DecideApply(const ApplySource& source, const std::string& script,
                          const CallerRecord& caller);

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_DECIDE_H_
