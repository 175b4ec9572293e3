// The parent's channel on Windows: an inherited pipe's handle.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/parent_channel.h"

namespace yg {

namespace {

class Win32ParentChannel final : public ParentChannel {
 public:
  explicit Win32ParentChannel(HANDLE h) : h_(h) {}
  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
      DWORD done = 0;
      if (!WriteFile(h_, bytes.data(), chunk, &done, nullptr) || done == 0) return false;
      bytes.remove_prefix(done);
    }
    return true;
  }

 private:
  HANDLE h_;
};

}  // namespace

std::unique_ptr<ParentChannel> OpenParentChannel(const char* variable) {
  wchar_t text[32];
  std::wstring name(variable, variable + std::char_traits<char>::length(variable));
  DWORD n = GetEnvironmentVariableW(name.c_str(), text, 32);
  if (n == 0 || n >= 32 || text[0] < L'0' || text[0] > L'9') return nullptr;
  wchar_t* end = nullptr;
  unsigned long long value = std::wcstoull(text, &end, 10);
  if (*end != L'\0' || value == 0) return nullptr;
  HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  for (DWORD std_handle : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    if (GetStdHandle(std_handle) == h) return nullptr;
  }
  if (GetFileType(h) != FILE_TYPE_PIPE) return nullptr;
  return std::make_unique<Win32ParentChannel>(h);
}

}  // namespace yg
