#include "platform/host.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_host.h"

namespace yg {

std::unique_ptr<HostConsole> MakeHostConsole() { return MakeWin32Console(); }

std::unique_ptr<HostFiles> MakeHostFiles() { return MakeWin32Files(); }

// The door confines itself on Linux only.
std::string ConfinementOffered() { return {}; }

// Windows ends no program for a write to a closed pipe or a large file.
void KeepWritesFromEndingTheProgram() {}

}  // namespace yg
