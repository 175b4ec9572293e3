// The host the check runs on, with what the check asks of it beyond the
// DOS services. MakeCheckHost is one line per host (posix_check_host.cc,
// win32_check_host.cc); both hosts answer the same three questions.
#ifndef YEARGATE_CHECK_CHECK_HOST_H_
#define YEARGATE_CHECK_CHECK_HOST_H_

#include <filesystem>
#include <memory>
#include <string>

#include "check/check_run.h"
#include "platform/platform.h"

namespace yg {

struct CheckHost {
  std::unique_ptr<Platform> platform;
  HostHooks hooks;  // bound to `platform`
};

CheckHost MakeCheckHost();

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

// A host of type `Host` (HostPathOf, ProbeWrite, ProbeDirectoryWrite) with
// the hooks bound to it.
template <typename Host>
CheckHost BindCheckHost() {
  auto host = std::make_unique<Host>();
  Host* h = host.get();
  CheckHost check;
  check.hooks.host_path = [h](const std::string& name) { return h->HostPathOf(name); };
  check.hooks.probe_write = [h](const std::string& name) { return h->ProbeWrite(name); };
  check.hooks.probe_directory = [h](const std::string& name) {
    return h->ProbeDirectoryWrite(name);
  };
  check.hooks.same_name_entries = [h](const std::string& name) {
    return CountCaseVariants(h->HostPathOf(name));
  };
  check.platform = std::move(host);
  return check;
}

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_HOST_H_
