/*
 * Turns a classified drop file into the caller's name, level and birth date. ReadCallerValues goes
 * by the kind: a standard file is read field by field from channel 2, a line-by-line one from the
 * bytes in memory, and one too short raises an error. FieldsWrittenBack and FirstLineFieldsChange
 * check the field model by rebuilding the file from a record and finding where it departs from the
 * original.
 */
#include "door/drop_file_read.h"

#include <algorithm>
#include <utility>

#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "runtime/program.h"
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
    // The location line uses up two fields, the inner ++n stepping on to the second, so 53 fields
    // come out as 52 lines.
    if (n == kCityField) {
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
  std::string same = ReplaceLine(bytes, layout, kLevelLine, record.F(kLevelField));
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
  // NUL bytes are already gone and do not count towards the limit; a length equal to kMaxRawField
  // passes.
  if (raw.size() > kMaxRawField) RaiseError(program, kIllegalFunctionCall);
  return FormTextValue(raw);
}

CallerValues ReadCallerValues(Program& program, std::string_view bytes,
                              const DropFileLayout& layout, DropFileRecord* record) {
  switch (layout.kind) {
    case DropFileLayout::Kind::kTooShort:
      // No break follows: RaiseError must not return, or control would run on into the field
      // reads.
      RaiseError(program, kInputPastEnd);
    case DropFileLayout::Kind::kStandard: {
      DropFileRecord fields = ReadDropFile(program);
      CallerValues values{fields.F(kNameField), fields.F(kLevelField),
                          fields.F(kBirthDateField)};
      // Moved only after values has taken its copies, since a moved-from field may be empty.
      if (record != nullptr) *record = std::move(fields);
      return values;
    }
    case DropFileLayout::Kind::kLineByLine:
      break;
  }
  return {LineValue(program, bytes, layout, kNameLine),
          LineValue(program, bytes, layout, kLevelLine),
          LineValue(program, bytes, layout, kBirthDateLine)};
}

}  // namespace yg
