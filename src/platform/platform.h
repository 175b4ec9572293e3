// The DOS services the door uses, one operation per service, with DOS-shaped
// results. Everything above this interface is host-neutral.
#ifndef YEARGATE_PLATFORM_PLATFORM_H_
#define YEARGATE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yg {

// DOS error codes the layer reports (function 59h numbering).
enum DosError : uint16_t {
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosNoHandles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInvalidAccess = 12,
  kDosInvalidDrive = 15,
  kDosNotSameDevice = 17,
  kDosNoMoreFiles = 18,
  kDosSharingViolation = 32,
  kDosLockViolation = 33,
  kDosFileExists = 80,
  kDosCannotMake = 82,
  // Not DOS's own: refusals of a host whose files other accounts may plant.
  kDosForeignLink = 0x100,  // a symbolic link of another account, not followed
  kDosNotRegular = 0x101,   // a device, FIFO or socket where a file is wanted
  kDosNameTooLong = 0x102,  // a spelling the host itself refuses as too long
};

// Critical-error codes (INT 24h numbering).
enum CriticalCode : uint16_t {
  kCritWriteProtected = 0,
  kCritUnknownUnit = 1,
  kCritNotReady = 2,
  kCritUnknownMedia = 7,
  kCritOutOfPaper = 9,
  kCritWriteFault = 10,
  kCritGeneralFailure = 12,
};

// Outcome of one DOS call: success, a DOS error, or a critical error that
// INT 24h would have reported (answered "fail" without a prompt).
struct DosStatus {
  enum class Kind : uint8_t { kOk, kError, kCritical };
  Kind kind = Kind::kOk;
  uint16_t code = 0;  // DOS error code, or critical-error code
  bool disk = true;   // critical errors: a disk failure, not a character device

  bool ok() const { return kind == Kind::kOk; }
  bool error(uint16_t c) const { return kind == Kind::kError && code == c; }
  bool critical() const { return kind == Kind::kCritical; }
  static DosStatus Ok() { return {}; }
  static DosStatus Error(uint16_t c) { return {Kind::kError, c, true}; }
  static DosStatus Critical(uint16_t c, bool disk = true) {
    return {Kind::kCritical, c, disk};
  }
};

using Handle = uint16_t;

struct DosVersion {
  uint8_t major = 5;
  uint8_t minor = 0;
};

struct DosDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};

enum class SeekFrom : uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

// Access byte of function 3Dh (compatibility sharing: high bits 0).
enum OpenAccess : uint8_t { kAccessRead = 0, kAccessWrite = 1, kAccessReadWrite = 2 };

// File attribute bits.
enum Attribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
};

// Device information word of function 4400h.
enum DeviceInfoBits : uint16_t {
  kDevIsCharDevice = 0x80,
  kDevRaw = 0x20,
};

// A file name as the door hands it to the file services: the canonical DOS
// name that channel records and the open-file checks use, and the host
// spelling of the same text, by which the host finds the file.
struct FileName {
  std::string canonical;  // "C:\BBS\DOOR.SYS"
  uint8_t drive = 2;      // 0 for A:
  // The parts from the drive's root as the host spells them: the working
  // directory's own for a relative name, then the parts as typed, with "."
  // and ".." applied. No empty parts.
  std::vector<std::string> parts;
  // How many leading parts are the working directory itself: that
  // directory exists as it is spelled and is never looked up.
  size_t settled = 0;
  // For a file other accounts may have planted. `regular_only`: a device,
  // FIFO or socket under the name is refused (kDosNotRegular) before it is
  // opened. `own_links_only`: a symbolic link in the last part is followed
  // only when it, and every link it leads to, belongs to the door's own
  // user or to root (kDosForeignLink otherwise).
  bool regular_only = false;
  bool own_links_only = false;
};

// One match of a directory search.
struct FoundEntry {
  std::string name;       // its DOS name (8.3 form, or BASE~1.EXT)
  std::string host_name;  // its name on the host
  uint8_t attributes = 0;
};

// Find first/next state (the DTA): the current match and those still to come.
struct FindData : FoundEntry {
  std::vector<FoundEntry> pending;  // further matches, in search order
  size_t next = 0;                  // index of the next one in `pending`
};

// The current directory of a drive in both forms.
struct WorkingDirectory {
  std::string dos;                // without the leading backslash, "" at the root
  std::vector<std::string> host;  // the host names of its parts from the root
};

// The screen as the video BIOS shows it: rows and columns from 1.
struct VideoInfo {
  int width = 80;
  int height = 25;
  int cursor_row = 1;
  int cursor_col = 1;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Start-up and date (30h, 2Ah, 33h).
  virtual DosVersion Version() = 0;
  virtual DosDate Today() = 0;
  virtual bool BreakCheck() = 0;
  virtual void SetBreakCheck(bool on) = 0;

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

  // Drives and directories (19h, 36h, 47h). Drives count from 0 (A:).
  virtual uint8_t CurrentDrive() = 0;
  virtual DosStatus TestDrive(uint8_t drive) = 0;
  // The current directory of a drive: its DOS form is the DOS forms of the
  // host's parts, its host form the working directory itself.
  virtual DosStatus CurrentDirectory(uint8_t drive, WorkingDirectory& dir) = 0;
  // Whether the last part of `name` names an existing entry byte for byte
  // (the directories before it found as every name finds them). Asked only
  // for a part the 8.3 rules refuse; ok when it does.
  virtual DosStatus ExactEntryExists(const FileName& name) = 0;

  // Files. The host finds each by its spelling (FileName), never by the
  // canonical name alone.
  virtual DosStatus Create(const FileName& name, uint8_t attributes, Handle& h) = 0;
  // Create only a file that does not exist yet (5Bh): an existing one is left
  // as it is and the call fails with 80.
  virtual DosStatus CreateNew(const FileName& name, uint8_t attributes, Handle& h) = 0;
  virtual DosStatus Open(const FileName& name, uint8_t access, Handle& h) = 0;
  virtual DosStatus Close(Handle h) = 0;
  virtual DosStatus Read(Handle h, uint8_t* buf, size_t count, size_t& done) = 0;
  // A count of 0 cuts the file at the current position.
  virtual DosStatus Write(Handle h, const uint8_t* buf, size_t count, size_t& done) = 0;
  virtual DosStatus Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) = 0;
  virtual DosStatus Delete(const FileName& name) = 0;
  virtual DosStatus Rename(const FileName& old_name, const FileName& new_name) = 0;
  // Matches of a name, a pattern in its last part; attribute mask as
  // function 4Eh. A name without a pattern matches the one entry it finds.
  virtual DosStatus FindFirst(const FileName& pattern, uint8_t mask, FindData& data) = 0;
  virtual DosStatus FindNext(FindData& data) = 0;
  virtual DosStatus DeviceInfo(Handle h, uint16_t& info) = 0;
  virtual DosStatus SetDeviceInfo(Handle h, uint16_t info) = 0;
  // Extended error code (59h) of the last failed call.
  virtual uint16_t ExtendedError() = 0;
  virtual void ResetDisks() = 0;

  // Services the mended behaviours need.
  // Commit a file's data to stable storage (68h).
  virtual DosStatus Commit(Handle h) = 0;
  // Exclusive lock of the whole file, waiting up to `timeout_ms` for another
  // process; a lock still held then is a lock violation (33).
  virtual DosStatus Lock(Handle h, int timeout_ms) = 0;
  virtual DosStatus Unlock(Handle h) = 0;
  // Put `from` in the place of the existing `to` in one atomic step, keeping
  // the host name of `to`, and make the change durable.
  virtual DosStatus Replace(const FileName& from, const FileName& to) = 0;
  // Makes `name` a new, empty file open for reading and writing, never
  // through a link: an entry standing there (a file, a link, a link to
  // nothing) is removed first, the entry itself and never what it leads to,
  // as the cut of a create; a directory or read-only file there is refused
  // (5). The new file gets the mode, owner and group of the file open on
  // `like` (as far as the host lets the door set them) before anything is
  // written to it. This fallback is a plain create.
  virtual DosStatus CreateFresh(const FileName& name, Handle like, Handle& h) {
    (void)like;
    return Create(name, 0, h);
  }
  // A name the run will look for: a directory listed for another name keeps
  // what answers this one too. A host that lists nothing: nothing done.
  virtual void Expect(const FileName& name) { (void)name; }
  // Readies the lock of `h`, so that Lock later needs nothing outside the
  // files already open. Failing, Lock falls back to the file's own lock.
  virtual DosStatus PrepareLock(Handle h) {
    (void)h;
    return DosStatus::Ok();
  }
  // Restricts the process to the files beneath the directory whose lock it
  // holds, as far as the host can: what it already holds open stays usable.
  // A host that cannot: nothing done.
  virtual void Confine() {}
  // Takes the lock that one door at a time holds on the directory that
  // holds `name`, waiting up to `timeout_ms` for another door (then 33). It
  // is released when `h` is closed. `h` is 0 where the host has no such
  // lock (this fallback).
  virtual DosStatus LockDirectory(const FileName& name, int timeout_ms, Handle& h) {
    (void)name;
    (void)timeout_ms;
    h = 0;
    return DosStatus::Ok();
  }
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_PLATFORM_H_
