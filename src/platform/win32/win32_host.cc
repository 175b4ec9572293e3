#include "platform/win32/win32_host.h"

#include <windows.h>

#include "platform/win32/win32_console.h"
#include "platform/win32/win32_files.h"

namespace yg {

namespace {

HANDLE StdHandle(int std_handle) {
  return ::GetStdHandle(std_handle == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

bool IsModifierKey(WORD key) {
  switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

Win32Host::Win32Host()
    : DosFiles(MakeWin32Files()), console_(std::make_unique<Win32Console>()) {
  // Device failures come back as errors, never as the system's own prompt,
  // as the door answers DOS's critical-error call itself.
  DWORD saved = 0;
  ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &saved);
  saved_error_mode_ = saved;
}

Win32Host::~Win32Host() { ::SetThreadErrorMode(saved_error_mode_, nullptr); }

DosDate Win32Host::Today() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

bool Win32Host::IsConsole(int std_handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(StdHandle(std_handle), &mode) != FALSE;
}

void Win32Host::WriteStdout(std::string_view bytes) {
  HANDLE out = StdHandle(1);
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put == 0) {
      return;  // errors on standard output are ignored
    }
    bytes.remove_prefix(put);
  }
}

void Win32Host::FlushKeyboard() { ::FlushConsoleInputBuffer(StdHandle(0)); }

void Win32Host::ReadKey() {
  HANDLE in = StdHandle(0);
  DWORD saved = 0;
  bool console = ::GetConsoleMode(in, &saved) != FALSE;
  // No echo, no line editing, and Ctrl-C is a key like any other.
  if (console) {
    ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                     ENABLE_ECHO_INPUT));
  }
  for (;;) {
    INPUT_RECORD record;
    DWORD n = 0;
    if (!::ReadConsoleInputW(in, &record, 1, &n) || n == 0) break;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (key.bKeyDown && !IsModifierKey(key.wVirtualKeyCode)) break;
  }
  if (console) ::SetConsoleMode(in, saved);
}

VideoInfo Win32Host::VideoStart() { return ConsoleStart(*console_, StdHandle(1)); }

void Win32Host::VideoClear(int top, int bottom, uint8_t attr) {
  ConsoleClear(*console_, top, bottom, attr);
}

void Win32Host::VideoScrollUp(int top, int bottom, uint8_t attr) {
  ConsoleScrollUp(*console_, top, bottom, attr);
}

void Win32Host::VideoPut(int row, int col, std::string_view chars, uint8_t attr) {
  ConsolePut(*console_, row, col, chars, attr);
}

void Win32Host::VideoSetCursor(int row, int col) { ConsoleSetCursor(*console_, row, col); }

void Win32Host::VideoShowCursor(bool visible) { ConsoleShowCursor(*console_, visible); }

void Win32Host::Bell() {
  DWORD n = 0;
  // The bell moves no cursor; the console sounds it.
  ::WriteConsoleW(console_->out, L"\a", 1, &n, nullptr);
}

}  // namespace yg
