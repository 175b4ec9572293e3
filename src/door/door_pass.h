// The door pass: read DOOR.SYS, let the age rule set the level, write it
// back through DOORFILE.TMP, log the change.
#ifndef YEARGATE_DOOR_DOOR_PASS_H_
#define YEARGATE_DOOR_DOOR_PASS_H_

#include <array>
#include <string>
#include <string_view>

#include "door/config.h"
#include "door/drop_file_layout.h"
#include "text/text.h"

namespace yg {

struct Program;

inline constexpr long kDropChannel = 2;
inline constexpr long kTempChannel = 3;
inline constexpr char kDropFileSuffix[] = "\\door.sys";
inline constexpr char kTempFileSuffix[] = "\\DOORFILE.TMP";
// Spelled as the drop file is opened, so that the file replaced is the one
// read, whatever twins in other case stand beside it.
inline constexpr char kReplacedSuffix[] = "\\door.sys";
inline constexpr int kDropFields = 53;

// F1 to F53; line 11 splits at its comma into F11 and F12.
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

DropFileRecord ReadDropFile(Program& program);
void WriteDropFile(Program& program, const DropFileRecord& record);

// A line of a file carried over line by line, as a text value.
Text LineValue(Program& program, std::string_view bytes, const DropFileLayout& layout, int line);

void RunDoorPass(Program& program, const DoorConfig& config);

}  // namespace yg

#endif  // YEARGATE_DOOR_DOOR_PASS_H_
