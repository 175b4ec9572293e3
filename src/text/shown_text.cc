/*
 * Turns bytes into a quoted, printable form in one pass, looking at most one byte ahead.
 */
#include "text/shown_text.h"

namespace yg {

std::string ShowText(std::string_view text) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so 0x81 is 129 and picks digits 8 and 1, not a negative index.
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool escape_start = c == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
    if (c < 0x20 || c >= 0x7F || c == '"' || escape_start) {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace yg
