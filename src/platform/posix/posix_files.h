// The POSIX host's file primitives: host paths from "/", errno mapped to DOS.
#ifndef YEARGATE_PLATFORM_POSIX_POSIX_FILES_H_
#define YEARGATE_PLATFORM_POSIX_POSIX_FILES_H_

#include <memory>

#include "platform/host_files.h"

namespace yg {

// The DOS condition of an errno value. A full disk here is one that leaves no
// room for a directory entry (82); a write turns it into a short write itself.
HostResult FailureFromErrno(int err);

std::unique_ptr<HostFiles> MakePosixFiles();

}  // namespace yg

#endif  // YEARGATE_PLATFORM_POSIX_POSIX_FILES_H_
