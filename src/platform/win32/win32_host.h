// The console of Windows: the local date, the standard handles, and the
// console API with the PC attribute byte as it is (win32_console.h). Its
// files are win32_files.h under the DOS file core.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_HOST_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_HOST_H_

#include <memory>

#include "platform/host_console.h"

namespace yg {

// While it lives, device failures come back to the thread as errors, never
// as the system's own prompt: it is made before the run's files.
std::unique_ptr<HostConsole> MakeWin32Console();

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_HOST_H_
