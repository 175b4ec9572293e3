// The platform of the host the program was built for: the DOS file core
// over that host's primitives. Each host's directory supplies its own
// make_host.cc; the build picks one.
#ifndef YEARGATE_PLATFORM_HOST_H_
#define YEARGATE_PLATFORM_HOST_H_

#include <memory>
#include <string>

#include "platform/dos_files.h"

namespace yg {

std::unique_ptr<DosFiles> MakeHost();
// The same host's file primitives alone (for yeargate-check's view of them).
std::unique_ptr<HostFiles> MakeHostFiles();
// What the host offers the door to confine itself, in words for the check
// (empty where nothing).
std::string ConfinementOffered();

}  // namespace yg

#endif  // YEARGATE_PLATFORM_HOST_H_
