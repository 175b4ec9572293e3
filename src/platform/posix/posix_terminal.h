// Draws the screen model on an ANSI/VT terminal: the text window is the
// scroll region, attributes become the 16 PC colours, CP437 becomes Unicode
// on a UTF-8 terminal.
#ifndef YEARGATE_PLATFORM_POSIX_POSIX_TERMINAL_H_
#define YEARGATE_PLATFORM_POSIX_POSIX_TERMINAL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace yg {

struct PosixTerminal {
  std::string out;  // escape sequences waiting to be written
  bool utf8 = false;
  int width = 80;
  int height = 25;
  int cursor_row = 1;
  int cursor_col = 1;
  int current_attr = -1;  // attribute the terminal is set to, -1 unknown
  bool region_set = false;
};

// The SGR sequence that shows a PC attribute byte.
std::string AttributeSgr(uint8_t attr);
// One CP437 byte as the terminal should get it.
void AppendCp437(std::string& out, uint8_t byte, bool utf8);
// Whether the locale environment names UTF-8.
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

void TerminalClear(PosixTerminal& t, int top, int bottom, uint8_t attr);
void TerminalScrollUp(PosixTerminal& t, int top, int bottom, uint8_t attr);
void TerminalPut(PosixTerminal& t, int row, int col, std::string_view chars, uint8_t attr);
void TerminalSetCursor(PosixTerminal& t, int row, int col);
void TerminalShowCursor(PosixTerminal& t, bool visible);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_POSIX_POSIX_TERMINAL_H_
