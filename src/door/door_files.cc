/*
 * Uses the table of the door's files to form their names, open their channels and match steps to
 * files. Each canonical name formed here is also noted in program.at.files, indexed by DoorFile.
 */
#include "door/door_files.h"

#include <utility>

#include "runtime/program.h"

namespace yg {

DoorFile FileOfStep(DoorStep step) {
  switch (step) {
    case DoorStep::kOpenConfig:
    case DoorStep::kReadConfig:
    case DoorStep::kReadEntry:
    case DoorStep::kCheckLevel: return DoorFile::kConfig;
    case DoorStep::kLockNode:
    case DoorStep::kOpenTemp:
    case DoorStep::kWriteTemp: return DoorFile::kTemp;
    case DoorStep::kOpenLog:
    case DoorStep::kWriteLog: return DoorFile::kLog;
    // Steps on the drop file land here, and so does kReplace, though it also involves the
    // temporary file.
    default: return DoorFile::kDrop;
  }
}

Text TypedName(DoorFile file, const Text& drop_dir) {
  const DoorFileEntry& entry = DoorFileOf(file);
  return entry.in_drop_dir ? drop_dir + entry.typed : Text(entry.typed);
}

PassFiles FormPassFiles(Program& program, const Text& drop_dir) {
  PassFiles pass;
  for (auto [file, name] : {std::pair{DoorFile::kDrop, &pass.drop}, {DoorFile::kTemp, &pass.temp}}) {
    *name = NormalizeFileName(program, TypedName(file, drop_dir));
    program.files.Expect(name->file);
    program.at.files[static_cast<size_t>(file)] = name->file;
  }
  return pass;
}

void OpenDoorFile(Program& program, DoorFile file, CanonicalName name) {
  const DoorFileEntry& entry = DoorFileOf(file);
  // Noted before the open, so the record has the name even when the open fails, and before the
  // name is moved away.
  program.at.files[static_cast<size_t>(file)] = name.file;
  OpenChannel(program, std::move(name), entry.channel, entry.mode, entry.options);
}

void OpenDoorFile(Program& program, DoorFile file) {
  OpenDoorFile(program, file, NormalizeFileName(program, DoorFileOf(file).typed));
}

}  // namespace yg
