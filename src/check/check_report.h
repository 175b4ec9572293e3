// yeargate-check's report for people: short, aligned, one fact per line.
#ifndef YEARGATE_CHECK_CHECK_REPORT_H_
#define YEARGATE_CHECK_CHECK_REPORT_H_

#include <string>
#include <string_view>
#include <vector>

#include "check/check_run.h"
#include "check/config_lint.h"
#include "text/shown_text.h"

namespace yg {

// A number as stored: its shortest form, and its exact value when that
// differs (`single`: the value is a single-precision number).
std::string ShowNumber(double value, bool single = true);

// The whole report; `colour` adds ANSI colours for a terminal. The
// configuration's warnings (config_lint.h) follow the check's own.
std::string FormatReport(const CheckReport& report, bool colour,
                         const std::vector<ConfigWarning>& config_warnings = {});

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_REPORT_H_
