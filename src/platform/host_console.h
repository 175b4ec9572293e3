// What the door asks of its host beside the files: the DOS version, the
// date, the break flag, the standard handles and the screen. Each host
// supplies one (its make_host.cc); the files go through the DOS file core
// (dos_files.h) over the host's primitives (host_files.h).
#ifndef YEARGATE_PLATFORM_HOST_CONSOLE_H_
#define YEARGATE_PLATFORM_HOST_CONSOLE_H_

#include <cstdint>
#include <string_view>

namespace yg {

struct DosVersion {
  uint8_t major = 5;
  uint8_t minor = 0;
};

struct DosDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};

// The screen as the video BIOS shows it: rows and columns from 1.
struct VideoInfo {
  int width = 80;
  int height = 25;
  int cursor_row = 1;
  int cursor_col = 1;
};

class HostConsole {
 public:
  virtual ~HostConsole() = default;

  // Start-up and date (30h, 2Ah, 33h). Every host is DOS 5.0, and keeps the
  // break flag for the run only.
  virtual DosVersion Version() { return {5, 0}; }
  virtual DosDate Today() = 0;
  virtual bool BreakCheck() { return break_check_; }
  virtual void SetBreakCheck(bool on) { break_check_ = on; }

  // Standard handles: whether handle 0 or 1 is the console device (4400h).
  virtual bool IsConsole(int std_handle) = 0;
  // Raw bytes to standard output (40h on handle 1 / 06h); errors ignored.
  virtual void WriteStdout(std::string_view bytes) = 0;
  // Keyboard (0Ch with 07h): flush, then wait for one key without echo.
  virtual void FlushKeyboard() = 0;
  virtual void ReadKey() = 0;

  // Video BIOS stand-ins; used only when standard output is the console.
  virtual VideoInfo VideoStart() = 0;
  virtual void VideoClear(int top, int bottom, uint8_t attr) = 0;
  virtual void VideoScrollUp(int top, int bottom, uint8_t attr) = 0;
  virtual void VideoPut(int row, int col, std::string_view chars, uint8_t attr) = 0;
  virtual void VideoSetCursor(int row, int col) = 0;
  virtual void VideoShowCursor(bool visible) = 0;
  virtual void VideoFlush() = 0;
  virtual void Bell() = 0;

 private:
  bool break_check_ = true;
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_HOST_CONSOLE_H_
