#include "platform/posix/posix_terminal.h"

#include <cstring>
#include <string>

#include "platform/cp437.h"

namespace yg {

namespace {


// PC colour numbers in ANSI order.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void MoveTo(PosixTerminal& t, int row, int col) {
  t.out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

void UseAttribute(PosixTerminal& t, uint8_t attr) {
  if (t.current_attr == attr) return;
  t.out += AttributeSgr(attr);
  t.current_attr = attr;
}

void EnsureRegion(PosixTerminal& t) {
  if (t.region_set) return;
  // The text window, rows 1 to H-1, scrolls; the bottom row stays put.
  t.out += "\x1b[1;" + std::to_string(t.height - 1) + "r";
  t.region_set = true;
}

}  // namespace

std::string AttributeSgr(uint8_t attr) {
  int fg = attr & 15;
  int bg = (attr >> 4) & 7;
  std::string sgr = "\x1b[0;";
  sgr += std::to_string(fg >= 8 ? 90 + kAnsiColour[fg - 8] : 30 + kAnsiColour[fg]);
  sgr += ';';  // appended apart: GCC 12 -O3 warns falsely on ";" + string
  sgr += std::to_string(40 + kAnsiColour[bg]);
  if (attr & 0x80) sgr += ";5";
  sgr += "m";
  return sgr;
}

void AppendCp437(std::string& out, uint8_t byte, bool utf8) {
  if (!utf8) {
    // A control byte would act on the terminal: show it as a dot.
    out += (byte < 0x20 || byte == 0x7F) ? '.' : static_cast<char>(byte);
    return;
  }
  AppendUtf8(out, Cp437Glyph(byte));
}

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = nullptr;
  for (const char* candidate : {lc_all, lc_ctype, lang}) {
    if (candidate != nullptr && *candidate != '\0') {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) return false;
  std::string lower;
  for (const char* p = name; *p; ++p) {
    lower += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 32 : *p);
  }
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

void TerminalClear(PosixTerminal& t, int top, int bottom, uint8_t attr) {
  EnsureRegion(t);
  UseAttribute(t, attr);
  for (int row = top; row <= bottom; ++row) {
    MoveTo(t, row, 1);
    t.out += "\x1b[2K";
  }
}

void TerminalScrollUp(PosixTerminal& t, int top, int bottom, uint8_t attr) {
  EnsureRegion(t);
  UseAttribute(t, attr);
  if (top == 1 && bottom == t.height - 1) {
    t.out += "\x1b[S";
    return;
  }
  // Any other window: set it for this scroll only.
  t.out += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r\x1b[S";
  t.region_set = false;
  EnsureRegion(t);
}

void TerminalPut(PosixTerminal& t, int row, int col, std::string_view chars, uint8_t attr) {
  EnsureRegion(t);
  MoveTo(t, row, col);
  UseAttribute(t, attr);
  for (char ch : chars) AppendCp437(t.out, static_cast<uint8_t>(ch), t.utf8);
}

void TerminalSetCursor(PosixTerminal& t, int row, int col) {
  t.cursor_row = row;
  t.cursor_col = col;
  MoveTo(t, row, col);
}

void TerminalShowCursor(PosixTerminal& t, bool visible) {
  if (!visible) {
    t.out += "\x1b[?25l";
    return;
  }
  // Hand the terminal back: whole-screen scrolling, plain colours, the
  // cursor where the model left it.
  if (t.region_set) t.out += "\x1b[r";
  t.region_set = false;
  t.out += "\x1b[0m";
  t.current_attr = -1;
  MoveTo(t, t.cursor_row, t.cursor_col);
  t.out += "\x1b[?25h";
}

}  // namespace yg
