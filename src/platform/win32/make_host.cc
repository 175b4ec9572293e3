#include "platform/host.h"
#include "platform/win32/win32_host.h"

namespace yg {

std::unique_ptr<DosFiles> MakeHost() { return std::make_unique<Win32Host>(); }

}  // namespace yg
