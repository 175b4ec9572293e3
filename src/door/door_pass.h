// The door pass: read DOOR.SYS, let the age rule set the level, write it
// back through DOORFILE.TMP, log the change.
#ifndef YEARGATE_DOOR_DOOR_PASS_H_
#define YEARGATE_DOOR_DOOR_PASS_H_

#include <array>
#include <string>
#include <string_view>

#include "door/config.h"
#include "door/drop_file_layout.h"
#include "files/channel.h"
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
// A real DOOR.SYS is under 2 KiB; 52 lines at the field limit are 1.7 MB.
inline constexpr size_t kDropFileLimit = size_t{4} << 20;

// DOOR.SYS is read as a regular file only: a device or FIFO under its name
// is refused before it is opened.
inline ChannelOptions DropFileOptions() {
  ChannelOptions options;
  options.regular_only = true;
  return options;
}

// DOORFILE.TMP is the door's own new file, whatever stood under its name,
// with the drop file's permissions; flushed to the disk at its close.
inline ChannelOptions TempFileOptions() {
  ChannelOptions options;
  options.fresh_like = kDropChannel;
  options.commit_on_close = true;
  return options;
}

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
// The record written as the field model writes a drop file: 52 lines ended
// by CR LF, line 11 joined again with ", ".
std::string FieldsWrittenBack(const DropFileRecord& record);

// The first line whose bytes the field model would not give back, 0 when it
// gives back every byte but those of line 15.
int FirstLineFieldsChange(std::string_view bytes, const DropFileLayout& layout,
                          const DropFileRecord& record);

// The caller's values from a drop file the channel holds whole: by fields
// for a standard file (into `record` as well), from lines 10, 15 and 32 for
// any other.
CallerValues ReadCallerValues(Program& program, std::string_view bytes,
                              const DropFileLayout& layout, DropFileRecord* record = nullptr);

// A line of a file carried over line by line, as a text value.
Text LineValue(Program& program, std::string_view bytes, const DropFileLayout& layout, int line);

void RunDoorPass(Program& program, const DoorConfig& config);

}  // namespace yg

#endif  // YEARGATE_DOOR_DOOR_PASS_H_
