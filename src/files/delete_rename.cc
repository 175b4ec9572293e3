#include "files/delete_rename.h"

#include <string>

#include "errors/device_failure.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/file_name.h"
#include "runtime/program.h"

namespace yg {

namespace {


// Ordinary and read-only files only: no hidden, system or directory entries.
constexpr uint8_t kOrdinaryFiles = 0;

void RaiseIfCritical(Program& program, const DosStatus& status) {
  if (status.critical()) RaiseError(program, DeviceFailureError(program.console, program.files, status));
}

// The first match of a name to delete; none, or no such directory, is 53.
FindData FindFirstMatch(Program& program, const FileName& name) {
  FindData found;
  DosStatus status = program.files.FindFirst(name, kOrdinaryFiles, found);
  RaiseIfCritical(program, status);
  if (!status.ok()) RaiseError(program, kFileNotFound);
  return found;
}

// False when the search has no more matches.
bool FindNextMatch(Program& program, FindData& found) {
  DosStatus status = program.files.FindNext(found);
  RaiseIfCritical(program, status);
  return status.ok();
}

// A name that a rename is given: one file, not open on any channel.
const FileName& RenameOperand(Program& program, const CanonicalName& canonical) {
  if (canonical.pattern) RaiseError(program, kBadFileName);
  if (IsOpenOnChannel(program, canonical.name)) RaiseError(program, kAlreadyOpen);
  return canonical.file;
}
FileName RenameOperand(Program& program, const Text& name) {
  return RenameOperand(program, NormalizeFileName(program, name));
}

// The rename table; `access_denied` is what refusing the new name means.
[[noreturn]] void RaiseRenameFailure(Program& program, const DosStatus& status,
                                     unsigned access_denied) {
  RaiseIfCritical(program, status);
  switch (status.code) {
    case kDosFileNotFound: RaiseError(program, kFileNotFound);
    case kDosPathNotFound: RaiseError(program, kPathNotFound);
    case kDosAccessDenied: RaiseError(program, access_denied);
    case kDosNotSameDevice: RaiseError(program, kRenameAcrossDisks);
    default: RaiseError(program, kIllegalFunctionCall);
  }
}

}  // namespace

void DeleteFiles(Program& program, const Text& name) {
  CanonicalName canonical = NormalizeFileName(program, name);
  FindData found = FindFirstMatch(program, canonical.file);
  do {
    FileName match = SiblingName(canonical.file, found.name, found.host_name);
    if (IsOpenOnChannel(program, match.canonical)) RaiseError(program, kAlreadyOpen);
    DosStatus status = program.files.Delete(match);
    RaiseIfCritical(program, status);
    if (status.error(kDosAccessDenied)) RaiseError(program, kAccessError);
    if (!status.ok()) RaiseError(program, kFileNotFound);
  } while (FindNextMatch(program, found));
}

void RenameFile(Program& program, const Text& old_name, const Text& new_name) {
  FileName to = RenameOperand(program, new_name);
  FileName from = RenameOperand(program, old_name);
  DosStatus status = program.files.Rename(from, to);
  if (!status.ok()) RaiseRenameFailure(program, status, kFileExists);
}

void CheckReplaceFile(Program& program, const CanonicalName& temp, const CanonicalName& target) {
  // What deleting the target would refuse.
  std::string directory = DirectoryPart(target.name);
  FindData found = FindFirstMatch(program, target.file);
  do {
    if (IsOpenOnChannel(program, directory + found.name)) RaiseError(program, kAlreadyOpen);
    if ((found.attributes & kAttrReadOnly) != 0) RaiseError(program, kAccessError);
  } while (FindNextMatch(program, found));
  // What renaming the temporary file onto it would refuse.
  RenameOperand(program, target);
  RenameOperand(program, temp);
}

void ReplaceFile(Program& program, const CanonicalName& temp, const CanonicalName& target) {
  CheckReplaceFile(program, temp, target);
  // The target exists, so access denied here means replacing it was refused.
  DosStatus status = program.files.Replace(temp.file, target.file);
  if (!status.ok()) RaiseRenameFailure(program, status, kAccessError);
}

void CheckReplaceFile(Program& program, const Text& temp_name, const Text& target_name) {
  CanonicalName target = NormalizeFileName(program, target_name);
  CheckReplaceFile(program, NormalizeFileName(program, temp_name), target);
}

void ReplaceFile(Program& program, const Text& temp_name, const Text& target_name) {
  CanonicalName target = NormalizeFileName(program, target_name);
  ReplaceFile(program, NormalizeFileName(program, temp_name), target);
}

}  // namespace yg
