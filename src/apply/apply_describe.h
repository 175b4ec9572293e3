// What yeargate-apply would do in the working directory, for yeargate-check:
// the commands each level brings, and every problem in YEARGATE.APPLY.
#ifndef YEARGATE_APPLY_APPLY_DESCRIBE_H_
#define YEARGATE_APPLY_APPLY_DESCRIBE_H_

#include <string>
#include <vector>

#include "apply/apply_file.h"
#include "apply/apply_inputs.h"

namespace yg {

// Lines for people; "warning: " starts each problem. `script` is the
// Synchronet script used when the file names none.
std::vector<std::string> DescribeApply(const ApplySource& source, const std::string& script);

// The pending records in `dir` (apply/apply_pending.h), each a line; a
// change never applied is a warning.
std::vector<std::string> DescribePending(HostFiles& files, const std::string& dir);

// The same for YEARGATE.APPLY and the pending records in the working
// directory; no lines when there are none.
std::vector<std::string> DescribeApply();

// What yeargate-apply would do for this caller once the door sets
// `caller.level` (from `old_level`): the run's own decision (DecideApply),
// as lines; "warning: " starts a failure. A level the door leaves as it was
// brings nothing.
std::vector<std::string> DescribeApplyFor(const ApplySource& source, const std::string& script,
                                          const CallerRecord& caller,
                                          const std::string& old_level);
// The same with YEARGATE.APPLY in the working directory; no lines when there
// is none.
std::vector<std::string> DescribeApplyFor(const CallerRecord& caller,
                                          const std::string& old_level);

// The lines as a section of yeargate-check's report; empty for no lines.
std::string ApplySection(const std::vector<std::string>& lines);

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_DESCRIBE_H_
