// One door at a time per drop-file directory: a second door started for the
// same directory (a double launch, two nodes sharing one) waits for the
// first and then reads the DOOR.SYS that the first one left.
#ifndef YEARGATE_FILES_DIRECTORY_LOCK_H_
#define YEARGATE_FILES_DIRECTORY_LOCK_H_

#include <string>

namespace yg {

struct Program;

// How long a door waits for another one in the same directory.
inline constexpr int kDirectoryLockTimeoutMs = 10000;

// Locks the directory that holds the file `name` for the rest of the run,
// waiting up to kDirectoryLockTimeoutMs for another door: then error 70.
// Nothing is made in the directory.
void LockDirectoryOf(Program& program, const std::string& name);
// The same for a name the caller has formed already (NormalizeFileName).
struct CanonicalName;  // files/file_name.h
void LockDirectoryOf(Program& program, const CanonicalName& canonical);

// Lets the next door in: the program end calls it after everything the run
// wrote or deleted is done. Raises nothing.
void ReleaseDirectoryLock(Program& program);

}  // namespace yg

#endif  // YEARGATE_FILES_DIRECTORY_LOCK_H_
