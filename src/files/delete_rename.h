// Deleting and renaming files, with the checks against open channels, and
// the safe replacement of one file by another.
#ifndef YEARGATE_FILES_DELETE_RENAME_H_
#define YEARGATE_FILES_DELETE_RENAME_H_

#include "text/text.h"

namespace yg {

struct Program;

// Deletes every ordinary or read-only file that the name matches; the name
// may be a pattern in its last part. Matches deleted before a failure stay
// deleted.
void DeleteFiles(Program& program, const Text& name);

// Gives a file a new name, possibly in another directory of the same drive.
void RenameFile(Program& program, const Text& old_name, const Text& new_name);

// Puts `temp_name` in the place of the existing `target_name` in one atomic
// step. The checks of deleting the target and renaming the temporary file
// onto it come first, with their errors, so that a refusal leaves both
// files as they were.
void ReplaceFile(Program& program, const Text& temp_name, const Text& target_name);
// The checks ReplaceFile makes before it replaces anything, alone: what it
// would refuse is raised now (a read-only or open target, a name that is
// no single file).
void CheckReplaceFile(Program& program, const Text& temp_name, const Text& target_name);

// The same two for names the caller has formed already (NormalizeFileName).
struct CanonicalName;  // files/file_name.h
void ReplaceFile(Program& program, const CanonicalName& temp, const CanonicalName& target);
void CheckReplaceFile(Program& program, const CanonicalName& temp, const CanonicalName& target);

}  // namespace yg

#endif  // YEARGATE_FILES_DELETE_RENAME_H_
