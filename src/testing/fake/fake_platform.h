// An in-memory platform for tests: settable date and DOS version, captured
// standard output, an in-memory disk under the same DOS file core as every
// host, and failures injectable at any DOS call.
#ifndef YEARGATE_TESTING_FAKE_FAKE_PLATFORM_H_
#define YEARGATE_TESTING_FAKE_FAKE_PLATFORM_H_

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/no_write_files.h"

namespace yg {

struct FakeDisk;               // fake_disk.h
enum class FakeOp : uint8_t;  // fake_disk.h

class FakePlatform : public DosFiles {
 public:
  FakePlatform();
  ~FakePlatform() override;

  // Settable state.
  DosVersion version{5, 0};
  DosDate date{1996, 3, 15};
  bool stdin_console = false;
  bool stdout_console = false;
  bool break_check = true;
  VideoInfo video;  // what VideoStart reports

  // Observed state.
  std::string stdout_bytes;
  int keys_read = 0;
  int keyboard_flushes = 0;
  int bells = 0;
  int date_reads = 0;
  bool cursor_visible = true;
  std::vector<std::string> video_calls;  // one line per video call

  FakeDisk& disk() { return *disk_; }

  // A platform over this one's disk through the no-write view: what a run
  // on it writes is kept in memory and the disk stays as it is. The date
  // and the DOS version are this one's.
  std::unique_ptr<FakePlatform> NoWriteView(std::shared_ptr<ViewNotes> notes);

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
  void WriteStdout(std::string_view bytes) override { stdout_bytes.append(bytes); }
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

  // File services: the DOS file core over the in-memory disk, each call
  // logged and open to injected failures first (fake_files.cc).
  uint8_t CurrentDrive() override;
  DosStatus TestDrive(uint8_t drive) override;
  DosStatus CurrentDirectory(uint8_t drive, WorkingDirectory& dir) override;
  DosStatus Create(const FileName& name, uint8_t attributes, Handle& h) override;
  DosStatus CreateNew(const FileName& name, uint8_t attributes, Handle& h) override;
  DosStatus Open(const FileName& name, uint8_t access, Handle& h) override;
  DosStatus Close(Handle h) override;
  DosStatus Read(Handle h, uint8_t* buf, size_t count, size_t& done) override;
  DosStatus Write(Handle h, const uint8_t* buf, size_t count, size_t& done) override;
  DosStatus Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) override;
  DosStatus Delete(const FileName& name) override;
  DosStatus Rename(const FileName& old_name, const FileName& new_name) override;
  DosStatus FindFirst(const FileName& pattern, uint8_t mask, FindData& data) override;
  DosStatus FindNext(FindData& data) override;
  DosStatus DeviceInfo(Handle h, uint16_t& info) override;
  DosStatus SetDeviceInfo(Handle h, uint16_t info) override;
  uint16_t ExtendedError() override;
  void ResetDisks() override;
  DosStatus Commit(Handle h) override;
  DosStatus Lock(Handle h, int timeout_ms) override;
  DosStatus Unlock(Handle h) override;
  DosStatus Replace(const FileName& from, const FileName& to) override;
  DosStatus CreateFresh(const FileName& name, Handle like, Handle& h) override;
  DosStatus LockDirectory(const FileName& name, int timeout_ms, Handle& h) override;

 private:
  FakePlatform(std::shared_ptr<FakeDisk> disk, std::unique_ptr<HostFiles> files);
  struct Calls;  // logging and injection, fake_files.cc

  std::shared_ptr<FakeDisk> disk_;
  std::unique_ptr<Calls> calls_;
};

}  // namespace yg

#endif  // YEARGATE_TESTING_FAKE_FAKE_PLATFORM_H_
