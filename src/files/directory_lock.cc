/*
 * Takes a directory lock through the file layer and keeps its handle in the program state, where
 * the release finds it; a failed attempt stores nothing and ends in a raised error.
 */
#include "files/directory_lock.h"

#include <utility>

#include "errors/device_failure.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/file_name.h"
#include "runtime/program.h"

namespace yg {

void LockDirectoryOf(Program& program, const std::string& name) {
  LockDirectoryOf(program, NormalizeFileName(program, name));
}

void LockDirectoryOf(Program& program, const CanonicalName& canonical) {
  Handle handle = 0;
  DosStatus status =
      program.files.LockDirectory(canonical.file, kDirectoryLockTimeoutMs, handle);
  if (status.ok()) {
    program.directory_lock = handle;
    return;
  }
  if (status.critical()) RaiseError(program, DeviceFailureError(program.console, program.files, status));
  if (status.error(kDosNameTooLong)) RaiseError(program, kBadFileName);
  if (status.error(kDosForeignLink)) RaiseError(program, kPermissionDenied);
  if (status.error(kDosPathNotFound) || status.error(kDosFileNotFound)) {
    RaiseError(program, kPathNotFound);
  }
  // Whatever matched no case above is split here: a sharing failure gives the same error as a
  // foreign link.
  RaiseError(program,
             IsSharingFailure(program.console, program.files, status) ? kPermissionDenied : kAccessError);
}

void ReleaseDirectoryLock(Program& program) {
  // Zero means no lock is held, so a second call, or one without a lock, closes nothing.
  Handle handle = std::exchange(program.directory_lock, 0);
  if (handle != 0) program.files.Close(handle);
}

}  // namespace yg
