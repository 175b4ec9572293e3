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
#include "files/file_name.h"
#include "text/field_reader.h"
#include "text/text_ops.h"

namespace yg {

DropFileRecord ReadDropFile(Program& program) {
  DropFileRecord record;
  for (Text& field : record.fields) field = ReadTextField(program, kDropChannel);
  return record;
}

std::string FieldsWrittenBack(const DropFileRecord& record) {
  std::string out;
  for (int n = 1; n <= kDropFields; ++n) {
    out += record.F(n);
    if (n == 11) {
      out += ", ";
      out += record.F(++n);
    }
    out += "\r\n";
  }
  return out;
}

int FirstLineFieldsChange(std::string_view bytes, const DropFileLayout& layout,
                          const DropFileRecord& record) {
  std::string fields = FieldsWrittenBack(record);
  std::string same = ReplaceLine(bytes, layout, kLevelLine, record.F(16));
  if (fields == same) return 0;
  // Lines of the field model's rewrite end in CR LF: count them to the first
  // byte that differs.
  size_t at = 0;
  while (at < fields.size() && at < same.size() && fields[at] == same[at]) ++at;
  int line = 1;
  for (size_t i = 0; i < at && i < fields.size(); ++i) {
    if (fields[i] == '\n') ++line;
  }
  return std::min(line, kDropFileLines + 1);
}

Text LineValue(Program& program, std::string_view bytes, const DropFileLayout& layout, int line) {
  Text raw;
  for (char c : LineContent(bytes, layout, line)) {
    if (c != '\0') raw += c;
  }
  if (raw.size() > kMaxRawField) RaiseError(program, kIllegalFunctionCall);
  return FormTextValue(raw);
}

CallerValues ReadCallerValues(Program& program, std::string_view bytes,
                              const DropFileLayout& layout, DropFileRecord* record) {
  if (layout.kind == DropFileLayout::Kind::kStandard) {
    DropFileRecord fields = ReadDropFile(program);
    CallerValues values{fields.F(10), fields.F(16), fields.F(33)};
    if (record != nullptr) *record = std::move(fields);
    return values;
  }
  return {LineValue(program, bytes, layout, kNameLine),
          LineValue(program, bytes, layout, kLevelLine),
          LineValue(program, bytes, layout, kBirthDateLine)};
}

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
  LockDirectoryOf(program, dir + kDropFileSuffix);
  OpenChannel(program, dir + kDropFileSuffix, kDropChannel, ChannelMode::kRead,
              DropFileOptions());
  // The temporary file is the run's own (a scratch file) from its create
  // until it takes the drop file's place.
  FileName temp = NormalizeFileName(program, dir + kTempFileSuffix).file;
  OpenChannel(program, dir + kTempFileSuffix, kTempChannel, ChannelMode::kWrite,
              TempFileOptions());
  OpenLog(program);

  // Read once: the layout, the fields and the copy all come from these bytes.
  const std::string& bytes = HoldWholeFile(program, kDropChannel, kDropFileLimit);
  DropFileLayout layout = ClassifyDropFile(bytes);
  // Too few lines: the field read would run past the end of the data.
  if (layout.kind == DropFileLayout::Kind::kTooShort) RaiseError(program, kInputPastEnd);

  // One date for the whole run: the age rule and the log line agree.
  Text today = TodayText(program);
  CallerValues caller = ReadCallerValues(program, bytes, layout);
  ApplyAgeRule(program, caller.level, caller.birth_date, today, config);
  // Every file comes back byte for byte but for line 15. A standard file
  // that its fields give back is, by that very rule, the same bytes.
  SelectOutputChannel(program, kTempChannel);
  WriteText(program, ReplaceLine(bytes, layout, kLevelLine, caller.level));

  CloseChannel(program, kDropChannel);
  CloseChannel(program, kConfigChannel);
  CloseChannel(program, kTempChannel);
  // The line goes in under the log's lock before the replacement; a log
  // that cannot be locked or written stops the run here, DOOR.SYS untouched.
  WriteLogLine(program, caller.name, caller.level, today);
  WriteOutLockedAppend(program, kLogChannel);
  ReplaceDropFile(program, dir, temp);
  program.scratch_files.clear();
  // The line is in the file: a failing close cannot undo the run's work.
  ReleaseChannel(program, kLogChannel);
}

}  // namespace yg
