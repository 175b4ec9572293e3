#include "door/door_pass.h"

#include "console/console.h"
#include "door/activity_log.h"
#include "door/age_rule.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "errors/program.h"
#include "files/channel.h"
#include "files/delete_rename.h"
#include "files/directory_lock.h"
#include "text/field_reader.h"
#include "text/text_ops.h"

namespace yg {

DropFileRecord ReadDropFile(Program& program) {
  DropFileRecord record;
  for (Text& field : record.fields) field = ReadTextField(program, kDropChannel);
  return record;
}

void WriteDropFile(Program& program, const DropFileRecord& record) {
  for (int n = 1; n <= kDropFields; ++n) {
    SelectOutputChannel(program, kTempChannel);
    if (n == 11) {
      WriteText(program, record.F(11));
      WriteText(program, ", ");
      WriteTextLine(program, record.F(12));
      ++n;
      continue;
    }
    WriteTextLine(program, record.F(n));
  }
}

Text LineValue(Program& program, std::string_view bytes, const DropFileLayout& layout, int line) {
  Text raw;
  for (char c : LineContent(bytes, layout, line)) {
    if (c != '\0') raw += c;
  }
  if (raw.size() > kMaxRawField) RaiseError(program, kIllegalFunctionCall);
  return FormTextValue(raw);
}

void RunDoorPass(Program& program, const DoorConfig& config) {
  const Text& dir = config.DropFileDir;
  // Another door for this directory finishes first; this one then reads
  // the drop file that door left.
  LockDirectoryOf(program, dir + kDropFileSuffix);
  OpenChannel(program, dir + kDropFileSuffix, kDropChannel, ChannelMode::kRead,
              DropFileOptions());
  OpenChannel(program, dir + kTempFileSuffix, kTempChannel, ChannelMode::kWrite,
              TempFileOptions());
  OpenLog(program);

  std::string bytes = ReadAllBytes(program, kDropChannel);
  DropFileLayout layout = ClassifyDropFile(bytes);
  // Too few lines: the field read would run past the end of the data.
  if (layout.kind == DropFileLayout::Kind::kTooShort) RaiseError(program, kInputPastEnd);

  // One date for the whole run: the age rule and the log line agree.
  Text today = TodayText(program);
  CallerValues caller;
  if (layout.kind == DropFileLayout::Kind::kStandard) {
    DropFileRecord record = ReadDropFile(program);
    ApplyAgeRule(program, record.F(16), record.F(33), today, config);
    WriteDropFile(program, record);
    caller = {record.F(10), record.F(16), record.F(33)};
  } else {
    caller = {LineValue(program, bytes, layout, kNameLine),
              LineValue(program, bytes, layout, kLevelLine),
              LineValue(program, bytes, layout, kBirthDateLine)};
    ApplyAgeRule(program, caller.level, caller.birth_date, today, config);
    SelectOutputChannel(program, kTempChannel);
    WriteText(program, ReplaceLine(bytes, layout, kLevelLine, caller.level));
  }
  WriteLogLine(program, caller.name, caller.level, today);
  CloseChannel(program, kDropChannel);
  CloseChannel(program, kTempChannel);
  ReplaceFile(program, dir + kTempFileSuffix, dir + kReplacedSuffix);
  CloseChannel(program, kConfigChannel);
  CloseChannel(program, kLogChannel);
}

}  // namespace yg
