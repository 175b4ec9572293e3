// The host the check runs on, with what the check asks of it beyond the
// DOS services: the DOS file core answers those for every host.
#ifndef YEARGATE_CHECK_CHECK_HOST_H_
#define YEARGATE_CHECK_CHECK_HOST_H_

#include <filesystem>
#include <memory>
#include <string>

#include "check/check_run.h"
#include "platform/dos_files.h"

namespace yg {

struct CheckHost {
  std::unique_ptr<Platform> platform;
  HostHooks hooks;  // bound to `platform`
};

// The hooks bound to a host's file core.
CheckHost BindCheckHost(std::unique_ptr<DosFiles> host);

// Entries of a host path's directory whose names equal its last part but
// for letter case, itself included; 0 for an empty path.
inline int CountCaseVariants(const std::string& host_path) {
  if (host_path.empty()) return 0;
  auto lower = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  std::filesystem::path path(host_path);
  std::string want = lower(path.filename().string());
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it(path.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    if (lower(it->path().filename().string()) == want) ++count;
  }
  return count;
}

// The host the program was built for (platform/host.h), bound.
CheckHost MakeCheckHost();

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_HOST_H_
