// What yeargate-apply reads of its own: YEARGATE.APPLY in the working
// directory. What the door did, it learns from the door itself
// (door/door_account.h), never from DOOR.SYS.
#ifndef YEARGATE_APPLY_APPLY_INPUTS_H_
#define YEARGATE_APPLY_APPLY_INPUTS_H_

#include <cstdint>
#include <string>

#include "apply/apply_command.h"

namespace yg {

class HostFiles;

// The working directory, where the door runs: YEARGATE.CFG, YEARGATE.APPLY
// and the pending records are there. Empty when the host will not say.
std::string WorkingDirectoryPath(HostFiles& files);

struct ApplySource {
  enum class State : uint8_t { kMissing, kRead, kRefused };
  State state = State::kMissing;
  std::string bytes;
  std::string path;     // the host path, when found, as shown
  std::string host_path;  // kRead: the file read, its links followed
  std::string problem;  // kRefused: why, for people
};

// YEARGATE.APPLY beside YEARGATE.CFG, found as the door finds its own files
// (the exact name, else the one entry differing only in case). As the
// configuration: a regular file, reached through links that are the
// program's own user's or root's only.
ApplySource ReadApplySource();

// The installed Synchronet script (yeargate-level.js), found from this
// program's own directory.
std::string DefaultSynchronetScript();

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_INPUTS_H_
