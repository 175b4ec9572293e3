// Reading the caller's values from a DOOR.SYS held whole: the one reader
// that the door pass and the check share.
#ifndef YEARGATE_DOOR_DROP_FILE_READ_H_
#define YEARGATE_DOOR_DROP_FILE_READ_H_

#include <array>
#include <string>
#include <string_view>

#include "door/drop_file_format.h"
#include "door/drop_file_layout.h"
#include "text/text.h"

namespace yg {

struct Program;

// The channel the drop file is read on.
inline constexpr long kDropChannel = 2;

// F1 to F53; the location line splits at its comma into two fields.
struct DropFileRecord {
  std::array<Text, kDropFields> fields;
  Text& F(int n) { return fields[static_cast<size_t>(n - 1)]; }
  const Text& F(int n) const { return fields[static_cast<size_t>(n - 1)]; }
};

// The caller's three values as the door reads them from either kind of file.
struct CallerValues {
  Text name;
  Text level;
  Text birth_date;
};

// The caller's values from the drop file that channel 2 holds whole
// (`bytes`, laid out as `layout`): by fields for a standard file (into
// `record` as well), from the name, level and birth-date lines for any
// other. A file too short to be a drop file is error 62, as the field read
// would meet the end of the data.
CallerValues ReadCallerValues(Program& program, std::string_view bytes,
                              const DropFileLayout& layout, DropFileRecord* record = nullptr);

// 53 field reads on channel 2.
DropFileRecord ReadDropFile(Program& program);

// The record written as the field model writes a drop file: 52 lines ended
// by CR LF, the location line joined again with ", ".
std::string FieldsWrittenBack(const DropFileRecord& record);

// The first line whose bytes the field model would not give back, 0 when it
// gives back every byte but those of the level line.
int FirstLineFieldsChange(std::string_view bytes, const DropFileLayout& layout,
                          const DropFileRecord& record);

// A line of a file carried over line by line, as a text value.
Text LineValue(Program& program, std::string_view bytes, const DropFileLayout& layout, int line);

}  // namespace yg

#endif  // YEARGATE_DOOR_DROP_FILE_READ_H_
