// What yeargate-apply reads, and only reads: YEARGATE.APPLY in the working
// directory, and the caller's DOOR.SYS found as the door finds it (from
// YEARGATE.CFG, by the door's own configuration reader and name lookup).
#ifndef YEARGATE_APPLY_APPLY_INPUTS_H_
#define YEARGATE_APPLY_APPLY_INPUTS_H_

#include <cstdint>
#include <string>

#include "apply/apply_command.h"

namespace yg {

struct ApplySource {
  enum class State : uint8_t { kMissing, kRead, kRefused };
  State state = State::kMissing;
  std::string bytes;
  std::string path;     // the host path, when found
  std::string problem;  // kRefused: why, for people
};

// YEARGATE.APPLY beside YEARGATE.CFG, found as the door finds its own files
// (the exact name, else the one entry differing only in case). As the
// configuration: a regular file, reached through links that are the
// program's own user's or root's only.
ApplySource ReadApplySource();

struct DropSnapshot {
  bool read = false;
  std::string why;  // when not read: the door's error number and file
  CallerRecord caller;
};

// The installed Synchronet script (yeargate-level.js), found from this
// program's own directory.
std::string DefaultSynchronetScript();

// The caller's lines as they stand now. Not read when the door would not
// read it either (no configuration, no drop file, fewer than 52 lines).
DropSnapshot ReadDropSnapshot();

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_INPUTS_H_
