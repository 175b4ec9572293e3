#include "text/shown_text.h"

namespace yg {

namespace {

// `value`: a text shown whole, its quotes and a backslash before x escaped
// too; else a line whose values are shown already, whose escapes stay.
void Show(std::string_view text, bool value, std::string& out) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool escape_start = value && c == '\\' && i + 1 < text.size() && text[i + 1] == 'x';
    if (c < 0x20 || c >= 0x7F || (value && c == '"') || escape_start) {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string ShowText(std::string_view text) {
  std::string out = "\"";
  Show(text, true, out);
  out += '"';
  return out;
}

std::string ShowLine(std::string_view line) {
  std::string out;
  Show(line, false, out);
  return out;
}

}  // namespace yg
