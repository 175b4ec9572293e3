// The platform on Linux and other POSIX hosts: drive C: is the host root,
// host failures map onto DOS conditions, the screen is an ANSI terminal.
#ifndef YEARGATE_PLATFORM_POSIX_POSIX_HOST_H_
#define YEARGATE_PLATFORM_POSIX_POSIX_HOST_H_

#include <memory>
#include <string>

#include "platform/dos_files.h"

namespace yg {

struct PosixTerminal;  // posix_terminal.h

class PosixHost : public DosFiles {
 public:
  PosixHost();
  ~PosixHost() override;

  DosVersion Version() override { return {5, 0}; }
  DosDate Today() override;
  bool BreakCheck() override { return break_check_; }
  void SetBreakCheck(bool on) override { break_check_ = on; }
  bool IsConsole(int std_handle) override;
  void WriteStdout(std::string_view bytes) override;
  void FlushKeyboard() override;
  void ReadKey() override;

  VideoInfo VideoStart() override;
  void VideoClear(int top, int bottom, uint8_t attr) override;
  void VideoScrollUp(int top, int bottom, uint8_t attr) override;
  void VideoPut(int row, int col, std::string_view chars, uint8_t attr) override;
  void VideoSetCursor(int row, int col) override;
  void VideoShowCursor(bool visible) override;
  void VideoFlush() override;
  void Bell() override;

  // File services: the DOS file core over posix_files.cc.

 private:
  bool break_check_ = true;
  std::unique_ptr<PosixTerminal> terminal_;
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_POSIX_POSIX_HOST_H_
