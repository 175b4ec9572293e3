// yeargate-check's report for people: short, aligned, one fact per line.
#ifndef YEARGATE_CHECK_CHECK_REPORT_H_
#define YEARGATE_CHECK_CHECK_REPORT_H_

#include <string>
#include <string_view>

#include "check/check_run.h"

namespace yg {

// A text value between double quotes. Bytes outside printable ASCII, the
// double quote itself and a backslash that starts "\x" are written \xHH, so
// DOS paths keep their plain backslashes.
std::string ShowText(std::string_view text);

// A number as stored: its shortest form, and its exact value when that
// differs (`single`: the value is a single-precision number).
std::string ShowNumber(double value, bool single = true);

// The report's words, which --json gives as they are: a file's status, the
// name of its role, a failure's operation and why it fails, and the line
// the door logs when it sets a level.
std::string FileStatus(const FileFacts& file);
std::string_view RoleName(FileRole role);
std::string Operation(const CheckFailure& failure);
std::string Why(const CheckFailure& failure, const CheckReport& report);
Text LogLine(const CheckReport& report);

// The whole report; `colour` adds ANSI colours for a terminal.
std::string FormatReport(const CheckReport& report, bool colour);

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_REPORT_H_
