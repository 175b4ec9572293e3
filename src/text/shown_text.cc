#include "text/shown_text.h"

#include <cstdint>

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

void AppendEscaped(std::string& out, unsigned char c) {
  constexpr char kHexDigits[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHexDigits[c >> 4];
  out += kHexDigits[c & 15];
}

// The length of the well-formed UTF-8 sequence at `at` (shortest form, no
// surrogate, at most U+10FFFF) and its character; 0 where there is none.
size_t Utf8Sequence(std::string_view s, size_t at, uint32_t& code) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(at);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > s.size()) return 0;
  code = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Characters that show nothing of their own, or end a line, where a name
// would hide them.
bool Unseen(uint32_t code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0xAD || (code >= 0x200B && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) ||
         code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB) || (code >= 0xE0000 && code <= 0xE007F);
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

std::string QuoteHostPath(std::string_view path, bool utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < path.size();) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c >= 0x80 && utf8) {
      uint32_t code = 0;
      size_t length = Utf8Sequence(path, i, code);
      if (length == 0 || Unseen(code)) {
        // A malformed byte alone; a hidden character all of it.
        for (size_t k = 0; k < (length == 0 ? 1 : length); ++k) {
          AppendEscaped(out, static_cast<unsigned char>(path[i + k]));
        }
        i += length == 0 ? 1 : length;
      } else {
        out.append(path.substr(i, length));
        i += length;
      }
      continue;
    }
    bool escape_start = c == '\\' && i + 1 < path.size() && path[i + 1] == 'x';
    if (c < 0x20 || c == 0x7F || c == '"' || escape_start) {
      AppendEscaped(out, c);
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

}  // namespace yg
