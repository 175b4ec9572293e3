// Where this program's own file is, on Windows.
#include <windows.h>

#include "platform/process.h"
#include "platform/win32/win32_cp437.h"

namespace yg {

std::string ProgramDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A return equal to the buffer size means the path was cut, so only a smaller one is a full
    // length. The buffer doubles from 260; 33280 is the last size tried.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() > 32768) return {};
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return HostBytesFromWide(path.substr(0, slash));
}

}  // namespace yg
