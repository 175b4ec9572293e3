// Drawing on a real console. Wine's console gives nothing back to read, so
// this test only draws: scripts/test-windows.sh runs it on Wine's console in
// tmux with YEARGATE_CONSOLE_PATTERN set, waits for the file "drawn" in the
// current directory, reads the screen back and then makes the file
// "release", which ends the test.
#include "platform/win32/win32_console.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace yg {
namespace {

TEST(Win32Console, DrawsTheScreenPattern) {
  if (std::getenv("YEARGATE_CONSOLE_PATTERN") == nullptr) {
    GTEST_SKIP() << "drawn only for the screen check of scripts/test-windows.sh";
  }
  HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  Win32Console c;
  VideoInfo screen = ConsoleStart(c, out);
  ASSERT_EQ(screen.width, 80);
  ASSERT_EQ(screen.height, 25);
  ConsoleShowCursor(c, false);
  ConsoleClear(c, 1, 25, 0x07);
  ConsolePut(c, 25, 1, "BOTTOM", 0x4F);
  // Thirty lines through the text window: the last 24 stay, row 25 is kept.
  for (int i = 1; i <= 30; ++i) {
    int row = i;
    if (i > 24) {
      ConsoleScrollUp(c, 1, 24, 0x1E);
      row = 24;
    }
    ConsolePut(c, row, 1, "line " + std::to_string(i) + " \x01\xdb", 0x0B);
  }
  ConsolePut(c, 1, 79, "XYZ", 0x0B);  // cut at the right edge
  ConsoleSetCursor(c, 10, 5);
  ConsoleShowCursor(c, true);

  // The screen stays as drawn until it has been read.
  std::ofstream("drawn") << "drawn\n";
  for (int i = 0; i < 300 && !std::filesystem::exists("release"); ++i) ::Sleep(100);
  EXPECT_TRUE(std::filesystem::exists("release"));
  ::CloseHandle(out);
}

}  // namespace
}  // namespace yg
