// The Windows host's file primitives: the host's own drive letters and
// current directories, paths in the "\\?\" long form, Win32 error numbers
// (DOS's own) mapped to DOS conditions.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_FILES_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host_files.h"

namespace yg {

// The DOS condition of a Win32 error number. The numbers up to 88 are DOS's
// own; 19 to 31 are the critical errors (code + 19). A sharing or lock
// violation is access denied with that extended error, as DOS reports it;
// a full disk here is one that leaves no room for a directory entry (82): a
// write turns it into a short write itself.
HostResult FailureFromWin32(unsigned long err);

// Where the symbolic link or junction at `link` (a "\\?\" path) leads, read
// from its reparse data (FSCTL_GET_REPARSE_POINT): a "\\?\" path with "."
// and ".." applied as Windows applies them, lexically. Empty when the data
// names no path this host can open (another kind of reparse point, a
// target in the NT namespace only).
std::wstring ReparseTarget(const std::wstring& link, const uint8_t* data, size_t size);

std::unique_ptr<HostFiles> MakeWin32Files();

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_FILES_H_
