/*
 * Draws on the window part of a console screen buffer: rows and columns counted from 1 are shifted
 * by the window's place before they reach the console. ConsoleStart has to come first, since it
 * records the handle, the window's place and size and the cursor as found; the other functions
 * only read that state. Text passes through GlyphsFromDosBytes and goes out as cells that carry
 * their attribute, so drawing it does not move the cursor.
 */
#include "platform/win32/win32_console.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/win32_cp437.h"

namespace yg {

namespace {

SHORT X(const Win32Console& c, int col) { return static_cast<SHORT>(c.left + col - 1); }
// With top at 100, row 25 is buffer row 124.
SHORT Y(const Win32Console& c, int row) { return static_cast<SHORT>(c.top + row - 1); }

}  // namespace

VideoInfo ConsoleStart(Win32Console& c, void* out) {
  c.out = out;
  CONSOLE_SCREEN_BUFFER_INFO info;
  // On failure the size and place already in `c` stand, and cursor_saved is not set, without which
  // ConsoleShowCursor does nothing.
  if (!::GetConsoleScreenBufferInfo(out, &info)) return {c.width, c.height, 1, 1};
  c.left = info.srWindow.Left;
  c.top = info.srWindow.Top;
  // The window's edges are inclusive: 0 to 79 is 80 columns.
  c.width = std::max(info.srWindow.Right - info.srWindow.Left + 1, 1);
  // At least 2 rows, so that a text window of rows 1 to H-1 is not empty.
  c.height = std::max(info.srWindow.Bottom - info.srWindow.Top + 1, 2);
  CONSOLE_CURSOR_INFO cursor;
  if (::GetConsoleCursorInfo(out, &cursor)) {
    c.cursor_saved = true;
    // Some consoles report no usable size; a size must be 1 to 100.
    c.cursor_size = cursor.dwSize >= 1 && cursor.dwSize <= 100 ? cursor.dwSize : 25;
    c.cursor_visible = cursor.bVisible != FALSE;
  }
  int row = std::clamp(info.dwCursorPosition.Y - c.top + 1, 1, c.height);
  int col = std::clamp(info.dwCursorPosition.X - c.left + 1, 1, c.width);
  return {c.width, c.height, row, col};
}

void ConsoleClear(const Win32Console& c, int top, int bottom, uint8_t attr) {
  for (int row = top; row <= bottom; ++row) {
    COORD at = {X(c, 1), Y(c, row)};
    DWORD n = 0;
    ::FillConsoleOutputCharacterW(c.out, L' ', static_cast<DWORD>(c.width), at, &n);
    ::FillConsoleOutputAttribute(c.out, attr, static_cast<DWORD>(c.width), at, &n);
  }
}

void ConsoleScrollUp(const Win32Console& c, int top, int bottom, uint8_t attr) {
  // A single row has nothing to move up and is only blanked.
  if (bottom <= top) {
    ConsoleClear(c, top, bottom, attr);
    return;
  }
  // Rows top+1 to bottom move up one, within rows top to bottom; the row
  // left open is blank.
  SMALL_RECT moved = {X(c, 1), Y(c, top + 1), X(c, c.width), Y(c, bottom)};
  SMALL_RECT window = {X(c, 1), Y(c, top), X(c, c.width), Y(c, bottom)};
  CHAR_INFO fill;
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = attr;
  ::ScrollConsoleScreenBufferW(c.out, &moved, &window, COORD{X(c, 1), Y(c, top)}, &fill);
}

void ConsolePut(const Win32Console& c, int row, int col, std::string_view chars, uint8_t attr) {
  if (row < 1 || row > c.height || col < 1 || col > c.width) return;
  // Cut at the window's edge, since the buffer may be wider: from column 79 of 80, two characters
  // stay.
  chars = chars.substr(0, static_cast<size_t>(c.width - col + 1));
  if (chars.empty()) return;
  std::wstring glyphs = GlyphsFromDosBytes(chars);
  std::vector<CHAR_INFO> cells(glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    cells[i].Char.UnicodeChar = glyphs[i];
    cells[i].Attributes = attr;
  }
  COORD size = {static_cast<SHORT>(cells.size()), 1};
  SMALL_RECT area = {X(c, col), Y(c, row), static_cast<SHORT>(X(c, col) + cells.size() - 1),
                     Y(c, row)};
  ::WriteConsoleOutputW(c.out, cells.data(), size, COORD{0, 0}, &area);
}

void ConsoleSetCursor(const Win32Console& c, int row, int col) {
  ::SetConsoleCursorPosition(c.out, COORD{X(c, col), Y(c, row)});
}

void ConsoleShowCursor(const Win32Console& c, bool visible) {
  if (!c.cursor_saved) return;
  CONSOLE_CURSOR_INFO cursor;
  cursor.dwSize = c.cursor_size;
  // A cursor that was found hidden stays hidden even when showing is asked for.
  cursor.bVisible = visible && c.cursor_visible ? TRUE : FALSE;
  ::SetConsoleCursorInfo(c.out, &cursor);
}

}  // namespace yg
