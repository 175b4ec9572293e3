// The platform on Windows: the host's own drive letters and current
// directories, the Win32 file API with its error numbers (DOS's own), the
// console API with the PC attribute byte as it is.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_HOST_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_HOST_H_

#include <memory>
#include <string>

#include "platform/platform.h"

namespace yg {

struct Win32Files;    // win32_files.h
struct Win32Console;  // win32_console.h

class Win32Host : public Platform {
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

  // File services: win32_files.cc.
  uint8_t CurrentDrive() override;
  DosStatus TestDrive(uint8_t drive) override;
  DosStatus CurrentDirectory(uint8_t drive, std::string& dir) override;
  DosStatus Create(const std::string& name, uint8_t attributes, Handle& h) override;
  DosStatus CreateNew(const std::string& name, uint8_t attributes, Handle& h) override;
  DosStatus Open(const std::string& name, uint8_t access, Handle& h) override;
  DosStatus Close(Handle h) override;
  DosStatus Read(Handle h, uint8_t* buf, size_t count, size_t& done) override;
  DosStatus Write(Handle h, const uint8_t* buf, size_t count, size_t& done) override;
  DosStatus Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) override;
  DosStatus Delete(const std::string& name) override;
  DosStatus Rename(const std::string& old_name, const std::string& new_name) override;
  DosStatus FindFirst(const std::string& pattern, uint8_t mask, FindData& data) override;
  DosStatus FindNext(FindData& data) override;
  DosStatus DeviceInfo(Handle h, uint16_t& info) override;
  DosStatus SetDeviceInfo(Handle h, uint16_t info) override;
  uint16_t ExtendedError() override;
  void ResetDisks() override;
  DosStatus Commit(Handle h) override;
  DosStatus Lock(Handle h, int timeout_ms) override;
  DosStatus Unlock(Handle h) override;
  DosStatus Replace(const std::string& from, const std::string& to) override;

  // Not DOS services: what yeargate-check needs to explain a run without
  // changing anything. The host path a canonical name reaches (the entry it
  // opens, or the file a create would make), in DOS bytes; empty when a
  // directory on the way cannot be reached.
  std::string HostPathOf(const std::string& name);
  // What opening `name` for writing, or creating it when it is missing,
  // would meet: an existing file is opened for writing and closed unwritten.
  DosStatus ProbeWrite(const std::string& name);
  // Whether entries may be made in the directory that holds `name`: the
  // directory is opened with the right to add files.
  DosStatus ProbeDirectoryWrite(const std::string& name);

 private:
  bool break_check_ = true;
  unsigned long saved_error_mode_ = 0;
  std::unique_ptr<Win32Files> files_;
  std::unique_ptr<Win32Console> console_;
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_HOST_H_
