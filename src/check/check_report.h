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

// A DOS name as DOS shows it: backslashes for separators, bytes outside
// printable ASCII as \xHH (as ShowText does), without quotes.
std::string ShowDosName(std::string_view name);

// A host path as the report shows it: control bytes and a backslash that
// starts "\x" as \xHH, every other byte as it is (a UTF-8 name shows as
// itself).
std::string ShowHostPath(std::string_view path);

// What stands in the way of DropFileDir's directory, in a sentence.
std::string DirectoryTroubleWords(const DirectoryTrouble& trouble);
// Where DropFileDir is a DOS drive path (C:\BBS\NODE1) on a host whose
// paths start at "/": what it names there and what to write instead, to
// follow the words above; empty otherwise.
std::string DosPathHint(const CheckReport& report);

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
// The account the check looked as: its name and numbers, --as, root.
std::string AccountWords(const CheckReport& report);

// The whole report; `colour` adds ANSI colours for a terminal. The
// configuration's warnings (config_lint.h) follow the check's own.
std::string FormatReport(const CheckReport& report, bool colour,
                         const std::vector<ConfigWarning>& config_warnings = {});

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_REPORT_H_
