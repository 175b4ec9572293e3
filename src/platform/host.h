// The host the program was built for: its file primitives, which the DOS
// file core runs over, and its console. Each host's directory supplies its
// own make_host.cc; the build picks one.
#ifndef YEARGATE_PLATFORM_HOST_H_
#define YEARGATE_PLATFORM_HOST_H_

#include <memory>
#include <string>

#include "platform/host_console.h"
#include "platform/host_files.h"

namespace yg {

// Made first, and kept for the whole run.
std::unique_ptr<HostConsole> MakeHostConsole();
std::unique_ptr<HostFiles> MakeHostFiles();
// What the host offers the door to confine itself, in words for the check
// (empty where nothing).
std::string ConfinementOffered();

}  // namespace yg

#endif  // YEARGATE_PLATFORM_HOST_H_
