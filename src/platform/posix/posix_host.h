// The console of Linux and other POSIX hosts: the local date, the standard
// handles, and the screen as an ANSI terminal (posix_terminal.h). Its files
// are posix_files.h under the DOS file core.
#ifndef YEARGATE_PLATFORM_POSIX_POSIX_HOST_H_
#define YEARGATE_PLATFORM_POSIX_POSIX_HOST_H_

#include <memory>

#include "platform/host_console.h"

namespace yg {

std::unique_ptr<HostConsole> MakePosixConsole();

}  // namespace yg

#endif  // YEARGATE_PLATFORM_POSIX_POSIX_HOST_H_
