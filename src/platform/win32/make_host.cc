#include "platform/host.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_host.h"

namespace yg {

std::unique_ptr<DosFiles> MakeHost() { return std::make_unique<Win32Host>(); }

std::unique_ptr<HostFiles> MakeHostFiles() { return MakeWin32Files(); }

// The door confines itself on Linux only.
std::string ConfinementOffered() { return {}; }

}  // namespace yg
