// yeargate-check --json: the reports of a call as one JSON document, for
// programs. Its fields are described in yeargate-check(1) and kept stable.
#ifndef YEARGATE_CHECK_CHECK_JSON_H_
#define YEARGATE_CHECK_CHECK_JSON_H_

#include <string>
#include <string_view>
#include <vector>

#include "check/check_run.h"

namespace yg {

// Bytes of the DOS code page (code page 437) as UTF-8: each byte its own
// character, 00h to 7Fh as ASCII (control bytes included), so nothing is
// lost and the bytes can be had back.
std::string DosTextAsUtf8(std::string_view bytes);

// A host's path or the check's own words as UTF-8. POSIX: valid UTF-8 as it
// is, every other byte as the four characters \xHH, and a backslash that
// starts "\x" as \x5C, as the report shows texts; nothing is lost. Windows:
// the shown paths are code page 437 bytes (DosTextAsUtf8).
std::string HostTextAsUtf8(std::string_view bytes);

// The document, with the worst exit status of the call; ends in a newline.
std::string FormatJson(const std::vector<CheckedDirectory>& directories, int exit_status,
                       std::string_view version);

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_JSON_H_
