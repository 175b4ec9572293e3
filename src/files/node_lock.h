// One door at a time per node: a second door started for the same drop-file
// directory (a double launch, two nodes sharing one) waits for the first and
// then reads the DOOR.SYS that the first one left. The lock is the exclusive
// create of the run's DOORFILE.TMP in that directory (platform/lockfile.h):
// the file that is then written and put in the place of DOOR.SYS, or
// removed when the run ends without doing so.
#ifndef YEARGATE_FILES_NODE_LOCK_H_
#define YEARGATE_FILES_NODE_LOCK_H_

#include <string>

namespace yg {

struct Program;

// How long a door waits for another one on the same node.
inline constexpr int kNodeLockTimeoutMs = 10000;

// Takes the node's lock by making the file `name` (DOORFILE.TMP in the drop
// file's directory) for the rest of the run, waiting up to
// kNodeLockTimeoutMs for another door: then error 70.
void TakeNodeLock(Program& program, const std::string& name);

// Lets the next door in: the program end calls it after everything the run
// wrote or deleted is done; a DOORFILE.TMP still standing as the run made
// it goes with it. Raises nothing.
void ReleaseNodeLock(Program& program);

}  // namespace yg

#endif  // YEARGATE_FILES_NODE_LOCK_H_
