#include "platform/win32/win32_cp437.h"

#include <windows.h>

namespace yg {

namespace {

constexpr UINT kDosCodePage = 437;

std::wstring Widen(std::string_view bytes, DWORD flags) {
  if (bytes.empty()) return {};
  int size = static_cast<int>(bytes.size());
  std::wstring out(bytes.size(), L'\0');
  // Every CP437 byte is one UTF-16 unit.
  int n = ::MultiByteToWideChar(kDosCodePage, flags, bytes.data(), size, out.data(), size);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace

std::string DosBytesFromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  int size = static_cast<int>(wide.size());
  int n = ::WideCharToMultiByte(kDosCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr,
                                0, "?", nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) {
    ::WideCharToMultiByte(kDosCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), size, out.data(), n,
                          "?", nullptr);
  }
  return out;
}

std::wstring WideFromDosBytes(std::string_view bytes) { return Widen(bytes, MB_PRECOMPOSED); }

std::wstring GlyphsFromDosBytes(std::string_view bytes) {
  std::wstring out = Widen(bytes, MB_USEGLYPHCHARS);
  // NUL shows as a blank cell, as on the PC.
  for (wchar_t& c : out) {
    if (c == L'\0') c = L' ';
  }
  return out;
}

}  // namespace yg
