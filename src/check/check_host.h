// The host the check runs on, with what the check asks of it beyond the
// DOS services: the DOS file core answers those for every host.
#ifndef YEARGATE_CHECK_CHECK_HOST_H_
#define YEARGATE_CHECK_CHECK_HOST_H_

#include <memory>

#include "check/check_run.h"
#include "platform/dos_files.h"

namespace yg {

struct CheckHost {
  std::unique_ptr<Platform> platform;
  HostHooks hooks;  // bound to `platform`
};

// The hooks bound to a host's file core.
CheckHost BindCheckHost(std::unique_ptr<DosFiles> host);

// The host the program was built for (platform/host.h), bound.
CheckHost MakeCheckHost();

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_HOST_H_
