// The platform on Windows: the DOS file core over the Win32 file
// primitives (win32_files.h), the console API with the PC attribute byte as
// it is.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_HOST_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_HOST_H_

#include <memory>
#include <string>

#include "platform/dos_files.h"

namespace yg {

struct Win32Console;  // win32_console.h

class Win32Host : public DosFiles {
 public:
  Win32Host();
  ~Win32Host() override;
  Win32Host(const Win32Host&) = delete;
  Win32Host& operator=(const Win32Host&) = delete;

  DosVersion Version() override { return {5, 0}; }
  DosDate Today() override;
  bool BreakCheck() override { return break_check_; }
  void SetBreakCheck(bool on) override { break_check_ = on; }
  bool IsConsole(int std_handle) override;
  void WriteStdout(std::string_view bytes) override;
  void FlushKeyboard() override;
  void ReadKey() override;

  // The console: win32_console.cc.
  VideoInfo VideoStart() override;
  void VideoClear(int top, int bottom, uint8_t attr) override;
  void VideoScrollUp(int top, int bottom, uint8_t attr) override;
  void VideoPut(int row, int col, std::string_view chars, uint8_t attr) override;
  void VideoSetCursor(int row, int col) override;
  void VideoShowCursor(bool visible) override;
  void VideoFlush() override {}
  void Bell() override;

  // File services: the DOS file core over win32_files.cc.

 private:
  bool break_check_ = true;
  unsigned long saved_error_mode_ = 0;
  std::unique_ptr<Win32Console> console_;
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_HOST_H_
