// State of the POSIX file services: the DOS handles the door holds and the
// extended error of the last failed call.
#ifndef YEARGATE_PLATFORM_POSIX_POSIX_FILES_H_
#define YEARGATE_PLATFORM_POSIX_POSIX_FILES_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/dos_names.h"

namespace yg {

struct PosixOpenFile {
  int fd = -1;
  bool raw = false;      // raw mode asked for on a character device
  bool regular = false;    // a regular file, known from the open
  bool character = false;  // a character device, FIFO or socket: DOS's character device
};

struct PosixFiles {
  PosixFiles() = default;
  ~PosixFiles();  // closes every descriptor still open
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  std::map<Handle, PosixOpenFile> handles;
  uint16_t last_error = 0;
  // DOS views of the host directories read so far in the run, by host path.
  // The door's own creates, deletes and renames drop the views they change.
  std::map<std::string, std::vector<DosEntry>> views;
  std::vector<DosEntry> unlisted_view;  // of a directory that could not be read
};

// A host failure as DOS shows it: the status of the call and the extended
// error (function 59h) it leaves behind.
struct HostFailure {
  DosStatus status;
  uint16_t extended = 0;
};

// The DOS condition of an errno value. A full disk here is one that leaves no
// room for a directory entry (82); a write turns it into a short write itself.
HostFailure FailureFromErrno(int err);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_POSIX_POSIX_FILES_H_
