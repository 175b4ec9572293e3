/*
 * Makes the check's host by binding it to PosixHost.
 */
#include "check/check_host.h"
#include "platform/posix/posix_host.h"

namespace yg {

CheckHost MakeCheckHost() { return BindCheckHost<PosixHost>(); }

}  // namespace yg
