#include "door/door_pass.h"

#include "console/console.h"
#include "door/activity_log.h"
#include "door/age_rule.h"
#include "door/drop_file_format.h"
#include "door/drop_file_layout.h"
#include "door/drop_file_read.h"
#include "door/run_report.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/delete_rename.h"
#include "files/directory_lock.h"
#include "files/file_name.h"
#include "runtime/program.h"
#include "text/text_ops.h"

namespace yg {

namespace {

// Whether DOORFILE.TMP has left its place: a replacement that reports a
// failure after its rename (the directory could not be flushed) has still
// put the new file in the place of the old one.
bool TempFileGone(Program& program, const FileName& temp) {
  FindData found;
  DosStatus status = program.platform.FindFirst(temp, 0, found);
  return status.error(kDosFileNotFound) || status.error(kDosNoMoreFiles);
}

// Puts the new drop file in place, with the log's line already written:
// a refused replacement takes the line back, so the log tells the truth.
void ReplaceDropFile(Program& program, const Text& dir, const FileName& temp) {
  try {
    ReplaceFile(program, dir + kTempFileSuffix, dir + kReplacedSuffix);
  } catch (const RaisedError&) {
    if (!TempFileGone(program, temp)) {
      TakeBackLockedAppend(program, kLogChannel);
      throw;
    }
  } catch (...) {
    TakeBackLockedAppend(program, kLogChannel);
    throw;
  }
}

}  // namespace

void RunDoorPass(Program& program, const DoorConfig& config) {
  const Text& dir = config.DropFileDir;
  // Another door for this directory finishes first; this one then reads
  // the drop file that door left.
  MarkStep(program, DoorStep::kLockDirectory);
  LockDirectoryOf(program, dir + kDropFileSuffix);
  MarkStep(program, DoorStep::kOpenDrop);
  OpenChannel(program, dir + kDropFileSuffix, kDropChannel, ChannelMode::kRead,
              DropFileOptions());
  // The temporary file is the run's own (a scratch file) from its create
  // until it takes the drop file's place.
  MarkStep(program, DoorStep::kOpenTemp);
  FileName temp = NormalizeFileName(program, dir + kTempFileSuffix).file;
  OpenChannel(program, dir + kTempFileSuffix, kTempChannel, ChannelMode::kWrite,
              TempFileOptions());
  MarkStep(program, DoorStep::kOpenLog);
  OpenLog(program);

  MarkStep(program, DoorStep::kReadDrop);
  // Read once: the layout, the fields and the copy all come from these bytes.
  const std::string& bytes = HoldWholeFile(program, kDropChannel, kDropFileLimit);
  DropFileLayout layout = ClassifyDropFile(bytes);
  // One date for the whole run: the age rule and the log line agree.
  Text today = TodayText(program);
  CallerValues caller = ReadCallerValues(program, bytes, layout);
  // A caller at a level not managed: the run ends here.
  MarkStep(program, DoorStep::kAgeRule);
  if (!ApplyAgeRule(program, caller.level, caller.birth_date, today, config)) return;
  // Every file comes back byte for byte but for the level line. A standard
  // file that its fields give back is, by that very rule, the same bytes.
  MarkStep(program, DoorStep::kWriteTemp);
  SelectOutputChannel(program, kTempChannel);
  WriteText(program, ReplaceLine(bytes, layout, kLevelLine, caller.level));

  CloseChannel(program, kDropChannel);
  CloseChannel(program, kConfigChannel);
  CloseChannel(program, kTempChannel);
  // The line goes in under the log's lock before the replacement; a log
  // that cannot be locked or written stops the run here, DOOR.SYS untouched.
  MarkStep(program, DoorStep::kWriteLog);
  WriteLogLine(program, caller.name, caller.level, today);
  WriteOutLockedAppend(program, kLogChannel);
  MarkStep(program, DoorStep::kReplace);
  ReplaceDropFile(program, dir, temp);
  program.scratch_files.clear();
  // The line is in the file: a failing close cannot undo the run's work.
  ReleaseChannel(program, kLogChannel);
  // The drop file's canonical name, as the names beside it are formed.
  ReportLevelSet(program, caller.name, caller.level, today,
                 DirectoryPart(temp.canonical) + "DOOR.SYS");
}

}  // namespace yg
