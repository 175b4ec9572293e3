// The host the check runs on, with what the check asks of it beyond the
// DOS services: one file per host (posix_check_host.cc, win32_check_host.cc).
#ifndef YEARGATE_CHECK_CHECK_HOST_H_
#define YEARGATE_CHECK_CHECK_HOST_H_

#include <memory>

#include "check/check_run.h"
#include "platform/platform.h"

namespace yg {

struct CheckHost {
  std::unique_ptr<Platform> platform;
  HostHooks hooks;  // bound to `platform`
};

CheckHost MakeCheckHost();

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_HOST_H_
