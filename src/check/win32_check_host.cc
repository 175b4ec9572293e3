/*
 * Makes the check's host by binding it to Win32Host.
 */
#include "check/check_host.h"
#include "platform/win32/win32_host.h"

namespace yg {

CheckHost MakeCheckHost() { return BindCheckHost<Win32Host>(); }

}  // namespace yg
