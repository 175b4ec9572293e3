#include "door/door_pass.h"

#include "console/console.h"
#include "door/activity_log.h"
#include "door/age_rule.h"
#include "door/door_account.h"
#include "door/door_watch.h"
#include "door/drop_file_format.h"
#include "door/drop_file_layout.h"
#include "door/drop_file_read.h"
#include "door/run_report.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/delete_rename.h"
#include "files/node_lock.h"
#include "files/file_name.h"
#include "runtime/program.h"
#include "text/text_ops.h"

namespace yg {

namespace {

// Puts the new drop file in place, with the log's line already written:
// a refused replacement takes the line back, so the log tells the truth.
void ReplaceDropFile(Program& program, const Text& dir) {
  try {
    ReplaceFile(program, dir + kTempFileSuffix, dir + kDropFileSuffix);
  } catch (...) {
    TakeBackLockedAppend(program, kLogChannel);
    throw;
  }
}

}  // namespace

void RunDoorPass(Program& program, const DoorConfig& config) {
  const Text& dir = config.DropFileDir;
  // Another door for this directory finishes first; this one then reads
  // the drop file that door left. The lock is the temporary file's own
  // exclusive create.
  WatchStep(program, DoorStep::kLockNode);
  // Both names are looked for in one listing, should either need one.
  for (const char* suffix : {kDropFileSuffix, kTempFileSuffix}) {
    program.files.Expect(NormalizeFileName(program, dir + suffix).file);
  }
  TakeNodeLock(program, dir + kTempFileSuffix);
  WatchStep(program, DoorStep::kOpenDrop);
  OpenChannel(program, dir + kDropFileSuffix, kDropChannel, ChannelMode::kRead,
              DropFileOptions());
  // The temporary file is the run's own (a scratch file) from its create
  // until it takes the drop file's place.
  WatchStep(program, DoorStep::kOpenTemp);
  OpenChannel(program, dir + kTempFileSuffix, kTempChannel, ChannelMode::kWrite,
              TempFileOptions());
  WatchStep(program, DoorStep::kOpenLog);
  OpenLog(program);
  DoorAccount account = OpenDoorAccount(program);  // yeargate-apply's, when it asks
  // Nothing outside the drop file's directory is opened from here on: the
  // caller's text is read by a process that can reach no other file.
  ReportUnconfined(program, program.files.Confine());

  // Read once: the layout, the fields and the copy all come from these bytes.
  WatchStep(program, DoorStep::kReadDrop);
  const std::string& bytes = HoldWholeFile(program, kDropChannel, kDropFileLimit);
  DropFileLayout layout = ClassifyDropFile(bytes);
  // One date for the whole run: the age rule and the log line agree.
  Text today = TodayText(program);
  if (program.watch != nullptr) program.watch->DropFile(bytes, layout, today);
  DropFileRecord record;
  CallerValues caller =
      ReadCallerValues(program, bytes, layout, program.watch != nullptr ? &record : nullptr);
  if (program.watch != nullptr) program.watch->Caller(caller, record);
  // A caller at a level not managed: the run ends here.
  WatchStep(program, DoorStep::kAgeRule);
  if (!ApplyAgeRule(program, caller.level, caller.birth_date, today, config)) return;
  // Every file comes back byte for byte but for the level line. A standard
  // file that its fields give back is, by that very rule, the same bytes.
  WatchStep(program, DoorStep::kWriteTemp);
  SelectOutputChannel(program, kTempChannel);
  WriteText(program, ReplaceLine(bytes, layout, kLevelLine, caller.level));

  // The bytes read go with the drop file's channel; the account, told at
  // the end, keeps its own copy.
  std::string account_bytes;
  if (account.channel != nullptr) account_bytes = bytes;
  CloseChannel(program, kDropChannel);
  CloseChannel(program, kConfigChannel);
  CloseChannel(program, kTempChannel);
  // What would refuse the replacement is asked before the line is written:
  // a line taken back is one that could fail to be taken back.
  WatchStep(program, DoorStep::kReplace);
  CheckReplaceFile(program, dir + kTempFileSuffix, dir + kDropFileSuffix);
  // The line goes in under the log's lock, and reaches the disk, before the
  // replacement; a log that cannot be locked or written stops the run here,
  // DOOR.SYS untouched.
  WatchStep(program, DoorStep::kWriteLog);
  WriteLogLine(program, caller.name, caller.level, today);
  WriteOutLockedAppend(program, kLogChannel);
  WatchStep(program, DoorStep::kReplace);
  ReplaceDropFile(program, dir);
  program.scratch_files.clear();
  // The node is done with: the lock's file now stands as DOOR.SYS, and on
  // Windows a handle still open on it keeps the next door from replacing
  // it, so the lock goes before the log lets that door append.
  ReleaseNodeLock(program);
  // The line is in the file: a failing close cannot undo the run's work.
  ReleaseChannel(program, kLogChannel);
  ReportLevelSet(program, caller.name, caller.level, today);
  TellDoorAccount(account, account_bytes, layout, caller.name, caller.level);
}

}  // namespace yg
