/*
 * Folds names into upper-case 8.3 spellings and matches them against DOS wildcards. PartKey
 * prepares one typed path part for EightThreeName, which either folds it or refuses it. DosForm
 * sends a host name the same way and falls back to ShortName's tilde form when it is refused.
 * MatchesPattern compares two names already folded. Nothing here keeps state or touches a disk.
 */
#include "platform/dos_names.h"

#include <algorithm>

namespace yg {
namespace {

// Folds ASCII letters only, so bytes from 0x80 up pass unchanged whatever the locale.
char Upper(unsigned char b) {
  return static_cast<char>(b >= 'a' && b <= 'z' ? b - ('a' - 'A') : b);
}

// A separator byte in a host name (a backslash on POSIX) is a byte of that
// name, never one of a DOS name.
bool IsSeparatorByte(unsigned char b) { return b == '\\' || b == '/'; }

// Bytes a short name keeps.
bool IsUsable(unsigned char b) {
  return !IsBadNameByte(b) && !IsPatternByte(b) && !IsSeparatorByte(b) && b != '.';
}

std::string UsablePrefix(std::string_view s, size_t limit) {
  std::string out;
  for (unsigned char b : s) {
    if (out.size() == limit) break;
    // Dropped bytes don't count towards the limit: "a.b" gives "AB".
    if (IsUsable(b)) out += Upper(b);
  }
  return out;
}

// One half of the 11-byte directory form: `*` becomes `?` to the end of the
// half, and the half is filled with blanks.
std::string FixedHalf(std::string_view half, size_t width) {
  std::string out;
  for (char c : half) {
    if (out.size() == width) break;
    if (c == '*') {
      out.append(width - out.size(), '?');
      break;
    }
    out += c;
  }
  out.append(width - out.size(), ' ');
  return out;
}

// "*.C" becomes eight question marks, "C" and two blanks, so it matches "FOO.C" but not "FOO.CPP".
std::string FixedForm(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  return FixedHalf(base, 8) + FixedHalf(ext, 3);
}

}  // namespace

bool IsPatternByte(unsigned char b) { return b == '*' || b == '?'; }

bool IsBadNameByte(unsigned char b) {
  if (b < 0x20) return true;
  switch (b) {
    case '"': case '+': case ',': case ':': case ';': case '<':
    case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

std::optional<std::string> EightThreeName(std::string_view name, bool allow_pattern) {
  if (name.empty() || name.front() == '.') return std::nullopt;
  std::string out;
  size_t base_len = 0;
  size_t ext_len = 0;
  bool in_ext = false;
  for (unsigned char b : name) {
    if (IsBadNameByte(b) || IsSeparatorByte(b) || (IsPatternByte(b) && !allow_pattern)) {
      return std::nullopt;
    }
    if (b == '.') {
      if (in_ext) return std::nullopt;
      in_ext = true;
      out += '.';
      continue;
    }
    // A ninth base byte opens the extension by itself: "longfilename" gives "LONGFILE.NAM". A real
    // dot after that counts as a second one, so "longfilename.txt" is refused.
    if (!in_ext && base_len == 8) {
      in_ext = true;
      out += '.';
    }
    if (in_ext) {
      if (ext_len < 3) out += Upper(b);
      // Counts the dropped bytes too; only zero matters at the end, where a bare trailing dot is
      // refused.
      ++ext_len;
    } else {
      out += Upper(b);
      ++base_len;
    }
  }
  if (in_ext && ext_len == 0) return std::nullopt;
  return out;
}

std::string ShortName(std::string_view host_name, unsigned number) {
  // Leading dots start no extension; the last other dot does.
  size_t start = host_name.find_first_not_of('.');
  std::string_view rest =
      start == std::string_view::npos ? std::string_view() : host_name.substr(start);
  size_t dot = rest.rfind('.');
  std::string_view base = rest.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);

  std::string digits = std::to_string(number);
  // The base gives way to a long number so that the whole stays eight bytes.
  size_t room = digits.size() + 1 >= 8 ? 0 : 8 - 1 - digits.size();
  // With number 12 the room is 5, so "report.final.docx" gives "REPOR~12.DOC".
  std::string out = UsablePrefix(base, std::min<size_t>(6, room));
  out += '~';
  out += digits;
  std::string extension = UsablePrefix(ext, 3);
  if (!extension.empty()) out += '.' + extension;
  return out;
}

std::optional<std::string> PartKey(std::string_view part, bool allow_pattern) {
  if (part == "." || part == "..") return std::nullopt;
  // One trailing dot means no extension, so "FOO." is looked up as "FOO"; "A.B." keeps its dot and
  // is refused.
  if (part.size() > 1 && part.back() == '.' && part.find('.') == part.size() - 1) {
    part.remove_suffix(1);
  }
  return EightThreeName(part, allow_pattern);
}

// Long names that merely truncate get no tilde: "readme.markdown" gives "README.MAR", while
// "a.b.c" gives "AB~1.C". Different host names can share a result.
std::string DosForm(std::string_view host_name) {
  std::optional<std::string> form = EightThreeName(host_name);
  return form ? std::move(*form) : ShortName(host_name, 1);
}

bool TypedInDosShape(std::string_view part) {
  std::optional<std::string> form = EightThreeName(part);
  if (!form || form->size() != part.size()) return false;
  // Equal length isn't enough: "longfilename" and "LONGFILE.NAM" both have twelve bytes and differ
  // at the ninth.
  for (size_t i = 0; i < part.size(); ++i) {
    if ((*form)[i] != Upper(static_cast<unsigned char>(part[i]))) return false;
  }
  return true;
}

bool MatchesPattern(std::string_view pattern, std::string_view dos_name) {
  std::string p = FixedForm(pattern);
  std::string n = FixedForm(dos_name);
  for (size_t i = 0; i < p.size(); ++i) {
    // The comparison is exact, so both sides must already be upper case. A question mark also
    // accepts a padding blank: "A?.TXT" matches "A.TXT".
    if (p[i] != '?' && p[i] != n[i]) return false;
  }
  return true;
}

}  // namespace yg
