// State of the Win32 file services: the DOS handles the door holds and the
// extended error of the last failed call.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_FILES_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_FILES_H_

#include <cstdint>
#include <map>

#include "platform/platform.h"

namespace yg {

struct Win32OpenFile {
  void* handle = nullptr;  // HANDLE
  uint8_t drive = 0;       // of a disk file, 0 for A:
  bool disk = true;        // a disk file, not a device or pipe
  bool writable = false;
  bool raw = false;        // raw mode asked for on a character device
};

struct Win32Files {
  Win32Files() = default;
  ~Win32Files();  // closes every handle still open
  Win32Files(const Win32Files&) = delete;
  Win32Files& operator=(const Win32Files&) = delete;

  std::map<Handle, Win32OpenFile> handles;
  uint16_t last_error = 0;
};

// A host failure as DOS shows it: the status of the call and the extended
// error (function 59h) it leaves behind.
struct Win32Failure {
  DosStatus status;
  uint16_t extended = 0;
};

// The DOS condition of a Win32 error number. The numbers up to 88 are DOS's
// own; 19 to 31 are the critical errors (code + 19). A sharing or lock
// violation is access denied with that extended error, as DOS reports it;
// a full disk here is one that leaves no room for a directory entry (82): a
// write turns it into a short write itself.
Win32Failure FailureFromWin32(unsigned long err);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_FILES_H_
