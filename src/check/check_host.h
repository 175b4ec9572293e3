// The host the check runs on, with what the check asks of it beyond the
// DOS services. MakeCheckHost is one line per host (posix_check_host.cc,
// win32_check_host.cc); both hosts answer the same three questions.
#ifndef YEARGATE_CHECK_CHECK_HOST_H_
#define YEARGATE_CHECK_CHECK_HOST_H_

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
  check.platform = std::move(host);
  return check;
}

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_HOST_H_
