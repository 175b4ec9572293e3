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

// A host path between double quotes, as a sysop would paste it: its bytes
// as they are but those that cannot be seen or would drive a terminal,
// which are written \xHH as ShowText writes them (control bytes, the double
// quote, a backslash that starts "\x"). With `utf8` a byte past ASCII is
// kept only in a well-formed UTF-8 sequence of a character that shows:
// malformed bytes, and characters without a glyph of their own that would
// hide in the name or break the line (a byte-order mark, zero-width and
// direction marks, line separators, C1 controls), are escaped too.
// Without it (a host whose paths are its code page) every byte past ASCII
// is a character and kept.
std::string QuoteHostPath(std::string_view path, bool utf8);

}  // namespace yg

#endif  // YEARGATE_TEXT_SHOWN_TEXT_H_
