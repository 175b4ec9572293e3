#include "check/check_host.h"

#include "platform/host.h"

namespace yg {

CheckHost BindCheckHost(std::unique_ptr<DosFiles> host) {
  DosFiles* h = host.get();
  CheckHost check;
  check.hooks.locate = [h](const FileName& name) { return h->Locate(name); };
  check.hooks.probe_write = [h](const FileName& name) { return h->ProbeWrite(name); };
  check.hooks.probe_directory = [h](const FileName& name) { return h->ProbeDirectoryWrite(name); };
  check.platform = std::move(host);
  return check;
}

CheckHost MakeCheckHost() { return BindCheckHost(MakeHost()); }

}  // namespace yg
