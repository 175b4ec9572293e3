// Draws the screen model on a Windows console screen buffer through the
// console API: the door's screen is the console window, the attribute byte
// is the console's own, the text window scrolls over rows 1 to H-1.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_CONSOLE_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_CONSOLE_H_

#include <cstdint>
#include <string_view>

#include "platform/host_console.h"

namespace yg {

struct Win32Console {
  void* out = nullptr;  // HANDLE of the screen buffer
  int left = 0;         // the window's place in the buffer
  int top = 0;
  int width = 80;
  int height = 25;
  bool cursor_saved = false;  // the cursor as it was found, to give back
  unsigned long cursor_size = 25;
  bool cursor_visible = true;
};

// Takes the window of the screen buffer `out` as the screen; the cursor's
// place in it (rows and columns from 1, kept inside the window).
VideoInfo ConsoleStart(Win32Console& c, void* out);
void ConsoleClear(const Win32Console& c, int top, int bottom, uint8_t attr);
void ConsoleScrollUp(const Win32Console& c, int top, int bottom, uint8_t attr);
void ConsolePut(const Win32Console& c, int row, int col, std::string_view chars, uint8_t attr);
void ConsoleSetCursor(const Win32Console& c, int row, int col);
// Hiding keeps the cursor's size; showing gives back the cursor found.
void ConsoleShowCursor(const Win32Console& c, bool visible);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_CONSOLE_H_
