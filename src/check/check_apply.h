// What yeargate-apply would do for the caller the check has read: the
// commands of YEARGATE.APPLY with this caller's values, and whether they
// would run after the door.
#ifndef YEARGATE_CHECK_CHECK_APPLY_H_
#define YEARGATE_CHECK_CHECK_APPLY_H_

#include <string>
#include <vector>

#include "check/check_run.h"

namespace yg {

// The lines of the report's YEARGATE.APPLY section, "warning: " before each
// problem: yeargate-apply's own (apply/apply_describe.h), with every command
// shown for this caller where the report holds one, and what the run would
// decide for this caller (DescribeApplyFor, the run's own decision). No
// lines where yeargate-apply has nothing to tell.
std::vector<std::string> ApplyLinesFor(const CheckReport& report);

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_APPLY_H_
