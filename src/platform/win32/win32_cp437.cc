/*
 * Converts between UTF-16 and CP437 bytes in two ways: reversibly, for names that must reach
 * Windows again, and for display, where loss is accepted. In the reversible form a unit without a
 * CP437 byte is written as five bytes, so U+0141 becomes 01h 10h 11h 14h 11h, and
 * WideFromHostBytes puts the unit together again. The work is done on single UTF-16 units, so a
 * surrogate pair takes two escapes.
 */
#include "platform/win32/win32_cp437.h"

#include <windows.h>

namespace yg {

namespace {

constexpr UINT kDosCodePage = 437;
constexpr char kEscape = '\x01';
constexpr unsigned char kNibble = 0x10;  // 10h + a hex digit
constexpr size_t kEscapedSize = 5;

std::wstring Widen(std::string_view bytes, DWORD flags) {
  // MultiByteToWideChar fails on a length of 0.
  if (bytes.empty()) return {};
  int size = static_cast<int>(bytes.size());
  std::wstring out(bytes.size(), L'\0');
  // Every CP437 byte is one UTF-16 unit.
  int n = ::MultiByteToWideChar(kDosCodePage, flags, bytes.data(), size, out.data(), size);
  // A failed conversion gives an empty string.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The CP437 byte of one unit, if CP437 has it and it is no control character.
bool DosByte(wchar_t c, char& byte) {
  if (c < 0x20) return false;
  if (c < 0x80) {
    byte = static_cast<char>(c);
    return true;
  }
  BOOL defaulted = FALSE;
  // Without WC_NO_BEST_FIT_CHARS a look-alike could stand in for the character, and the name would
  // not come back the same.
  int n = ::WideCharToMultiByte(kDosCodePage, WC_NO_BEST_FIT_CHARS, &c, 1, &byte, 1, nullptr,
                                &defaulted);
  return n == 1 && !defaulted;
}

bool IsEscaped(std::string_view bytes, size_t i) {
  // A 01h with fewer than four bytes after it is a plain byte.
  if (bytes[i] != kEscape || bytes.size() - i < kEscapedSize) return false;
  for (size_t k = 1; k < kEscapedSize; ++k) {
    auto b = static_cast<unsigned char>(bytes[i + k]);
    if (b < kNibble || b > kNibble + 0x0F) return false;
  }
  return true;
}

}  // namespace

std::string HostBytesFromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    char byte = 0;
    if (DosByte(c, byte)) {
      out += byte;
      continue;
    }
    out += kEscape;
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += static_cast<char>(kNibble + ((static_cast<unsigned>(c) >> shift) & 0x0F));
    }
  }
  return out;
}

std::wstring WideFromHostBytes(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  size_t run = 0;  // start of the plain bytes not yet widened
  for (size_t i = 0; i < bytes.size();) {
    if (!IsEscaped(bytes, i)) {
      ++i;
      continue;
    }
    // The plain bytes before the escape go out first, to keep the order; between two adjacent
    // escapes there are none.
    out += Widen(bytes.substr(run, i - run), MB_PRECOMPOSED);
    unsigned unit = 0;
    for (size_t k = 1; k < kEscapedSize; ++k) {
      unit = unit << 4 | (static_cast<unsigned char>(bytes[i + k]) - kNibble);
    }
    out += static_cast<wchar_t>(unit);
    i += kEscapedSize;
    run = i;
  }
  out += Widen(bytes.substr(run), MB_PRECOMPOSED);
  return out;
}

std::string ShownBytesFromWide(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t c : wide) {
    char byte = '?';
    out += DosByte(c, byte) ? byte : '?';
  }
  return out;
}

std::wstring GlyphsFromDosBytes(std::string_view bytes) {
  // MB_USEGLYPHCHARS gives control bytes their pictures: 01h becomes U+263A.
  std::wstring out = Widen(bytes, MB_USEGLYPHCHARS);
  // NUL shows as a blank cell, as on the PC.
  for (wchar_t& c : out) {
    if (c == L'\0') c = L' ';
  }
  return out;
}

}  // namespace yg
