// Bytes shown to people: in a report, a warning or the system log, a text
// from a file is written so that every byte can be told and none can drive
// a terminal or split a line.
#ifndef YEARGATE_TEXT_SHOWN_TEXT_H_
#define YEARGATE_TEXT_SHOWN_TEXT_H_

#include <string>
#include <string_view>

namespace yg {

// A text value between double quotes. Bytes outside printable ASCII, the
// double quote itself and a backslash that starts "\x" are written \xHH, so
// DOS paths keep their plain backslashes.
std::string ShowText(std::string_view text);

// A line that holds words of its own and texts shown by ShowText, made safe
// whole: the same \xHH for bytes outside printable ASCII, every other byte
// (a quote, a backslash: the escapes already in it) as it is.
std::string ShowLine(std::string_view line);

}  // namespace yg

#endif  // YEARGATE_TEXT_SHOWN_TEXT_H_
