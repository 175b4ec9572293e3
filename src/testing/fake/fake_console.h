// The console of the in-memory host: a settable date, DOS version and
// standard handles, and what the door showed, captured.
#ifndef YEARGATE_TESTING_FAKE_FAKE_CONSOLE_H_
#define YEARGATE_TESTING_FAKE_FAKE_CONSOLE_H_

#include <string>
#include <vector>

#include "platform/host_console.h"

namespace yg {

class FakeConsole : public HostConsole {
 public:
  // Settable state.
  DosVersion version{5, 0};
  DosDate date{1996, 3, 15};
  bool stdin_console = false;
  bool stdout_console = false;
  bool break_check = true;
  VideoInfo video;  // what VideoStart reports

  // Observed state.
  std::string stdout_bytes;
  int stdout_writes = 0;  // calls of WriteStdout
  int keys_read = 0;
  int keyboard_flushes = 0;
  int bells = 0;
  int date_reads = 0;
  bool cursor_visible = true;
  std::vector<std::string> video_calls;  // one line per video call

  DosVersion Version() override { return version; }
  DosDate Today() override {
    ++date_reads;
    return date;
  }
  bool BreakCheck() override { return break_check; }
  void SetBreakCheck(bool on) override { break_check = on; }
  bool IsConsole(int std_handle) override {
    return std_handle == 0 ? stdin_console : stdout_console;
  }
  void WriteStdout(std::string_view bytes) override {
    stdout_bytes.append(bytes);
    ++stdout_writes;
  }
  void FlushKeyboard() override { ++keyboard_flushes; }
  void ReadKey() override { ++keys_read; }

  VideoInfo VideoStart() override { return video; }
  void VideoClear(int top, int bottom, uint8_t attr) override;
  void VideoScrollUp(int top, int bottom, uint8_t attr) override;
  void VideoPut(int row, int col, std::string_view chars, uint8_t attr) override;
  void VideoSetCursor(int row, int col) override;
  void VideoShowCursor(bool visible) override { cursor_visible = visible; }
  void VideoFlush() override {}
  void Bell() override { ++bells; }
};

}  // namespace yg

#endif  // YEARGATE_TESTING_FAKE_FAKE_CONSOLE_H_
