#include <memory>
#include <string>

#include "check/check_host.h"
#include "platform/posix/posix_host.h"

namespace yg {

CheckHost MakeCheckHost() {
  auto host = std::make_unique<PosixHost>();
  PosixHost* h = host.get();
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
