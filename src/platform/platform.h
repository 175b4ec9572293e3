// The DOS shapes of the file services: errors, statuses, handles, names as
// the door hands them over, search results. The services themselves are the
// DOS file core's (dos_files.h), written once over each host's primitives;
// the rest of what the door asks of a host is its console (host_console.h).
#ifndef YEARGATE_PLATFORM_PLATFORM_H_
#define YEARGATE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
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

}  // namespace yg

#endif  // YEARGATE_PLATFORM_PLATFORM_H_
