/*
 * Serves the program's console calls through Win32: standard handles for output and keys, a held
 * Win32Console for the screen. The Video calls pass their arguments straight on with that one
 * console_, which VideoStart hands to ConsoleStart along with the output handle. Creating the
 * object changes the calling thread's error mode and destroying it puts the old mode back, so both
 * belong on the same thread.
 */
#include "platform/win32/win32_host.h"

#include <windows.h>

#include "platform/win32/win32_console.h"

namespace yg {

namespace {

// 0 picks input and any other number output. The handle is looked up again on each call and
// belongs to the process, so callers don't close it.
HANDLE StdHandle(int std_handle) {
  return ::GetStdHandle(std_handle == 0 ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
}

// These keys send key-down records of their own. ReadKey passes over them, so pressing Shift on
// the way to a capital doesn't end the wait.
bool IsModifierKey(WORD key) {
  switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_CAPITAL: case VK_NUMLOCK:
    case VK_SCROLL: case VK_LWIN: case VK_RWIN:
      return true;
    default:
      return false;
  }
}

class Win32Host : public HostConsole {
 public:
  Win32Host() {
    // Device failures come back as errors, never as the system's own prompt,
    // as the door answers DOS's critical-error call itself.
    DWORD saved = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &saved);
    saved_error_mode_ = saved;
  }
  ~Win32Host() override { ::SetThreadErrorMode(saved_error_mode_, nullptr); }
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  DosDate Today() override;
  bool IsConsole(int std_handle) override;
  void WriteStdout(std::string_view bytes) override;
  void FlushKeyboard() override { ::FlushConsoleInputBuffer(StdHandle(0)); }
  void ReadKey() override;

  VideoInfo VideoStart() override { return ConsoleStart(console_, StdHandle(1)); }
  void VideoClear(int top, int bottom, uint8_t attr) override {
    ConsoleClear(console_, top, bottom, attr);
  }
  void VideoScrollUp(int top, int bottom, uint8_t attr) override {
    ConsoleScrollUp(console_, top, bottom, attr);
  }
  void VideoPut(int row, int col, std::string_view chars, uint8_t attr) override {
    ConsolePut(console_, row, col, chars, attr);
  }
  void VideoSetCursor(int row, int col) override { ConsoleSetCursor(console_, row, col); }
  void VideoShowCursor(bool visible) override { ConsoleShowCursor(console_, visible); }
  void VideoFlush() override {}
  void Bell() override {
    DWORD n = 0;
    // The bell moves no cursor; the console sounds it.
    ::WriteConsoleW(console_.out, L"\a", 1, &n, nullptr);
  }

 private:
  unsigned long saved_error_mode_ = 0;
  Win32Console console_;
};

DosDate Win32Host::Today() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

// GetConsoleMode succeeds on console handles and fails on a file or pipe, so redirection reads as
// false.
bool Win32Host::IsConsole(int std_handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(StdHandle(std_handle), &mode) != FALSE;
}

void Win32Host::WriteStdout(std::string_view bytes) {
  HANDLE out = StdHandle(1);
  // WriteFile may take fewer bytes than it was offered, so the part taken is dropped and the rest
  // offered again. Stopping when put is 0 keeps a stalled handle from looping forever.
  while (!bytes.empty()) {
    DWORD put = 0;
    if (!::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) ||
        put == 0) {
      return;  // errors on standard output are ignored
    }
    bytes.remove_prefix(put);
  }
}

void Win32Host::ReadKey() {
  HANDLE in = StdHandle(0);
  DWORD saved = 0;
  bool console = ::GetConsoleMode(in, &saved) != FALSE;
  // No echo, no line editing, and Ctrl-C is a key like any other.
  if (console) {
    ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                     ENABLE_ECHO_INPUT));
  }
  // Records are taken one at a time, so those queued behind the accepted key stay for the next
  // read. Key releases, mouse and resize records are passed over.
  for (;;) {
    INPUT_RECORD record;
    DWORD n = 0;
    // When input is not a console this read fails, and the wait ends at once without a key.
    if (!::ReadConsoleInputW(in, &record, 1, &n) || n == 0) break;
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    if (key.bKeyDown && !IsModifierKey(key.wVirtualKeyCode)) break;
  }
  // The mode is put back only if it was read; otherwise saved is still 0 and is no real mode.
  if (console) ::SetConsoleMode(in, saved);
}

}  // namespace

std::unique_ptr<HostConsole> MakeWin32Console() { return std::make_unique<Win32Host>(); }

}  // namespace yg
