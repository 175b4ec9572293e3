/*
 * Turns the exclusive create of one file into a handle kept in program.node_lock, and a failed
 * create into a numbered error. The handle is stored only on success, so zero tells the release
 * that there is nothing to close.
 */
#include "files/node_lock.h"

#include <utility>

#include "errors/device_failure.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/file_name.h"
#include "runtime/program.h"

namespace yg {

void TakeNodeLock(Program& program, const std::string& name) {
  CanonicalName canonical = NormalizeFileName(program, name);
  Handle handle = 0;
  DosStatus status =
      program.files.LockDirectory(canonical.file, kNodeLockTimeoutMs, handle);
  if (status.ok()) {
    program.node_lock = handle;
    return;
  }
  if (status.critical()) RaiseError(program, DeviceFailureError(program.console, program.files, status));
  if (status.error(kDosNameTooLong)) RaiseError(program, kBadFileName);
  if (status.error(kDosForeignLink)) RaiseError(program, kPermissionDenied);
  if (status.error(kDosPathNotFound) || status.error(kDosFileNotFound)) {
    RaiseError(program, kPathNotFound);
  }
  // A lock violation left after the wait ends here as error 70; access denied gives 75.
  RaiseError(program,
             IsSharingFailure(program.console, program.files, status) ? kPermissionDenied : kAccessError);
}

void ReleaseNodeLock(Program& program) {
  // Zeroed before the close, so a second call closes nothing.
  Handle handle = std::exchange(program.node_lock, 0);
  if (handle != 0) program.files.Close(handle);
}

}  // namespace yg
