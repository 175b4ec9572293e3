// The door pass: read DOOR.SYS, let the age rule set the level, write it
// back through DOORFILE.TMP, log the change.
#ifndef YEARGATE_DOOR_DOOR_PASS_H_
#define YEARGATE_DOOR_DOOR_PASS_H_

#include "door/config.h"
#include "door/drop_file_read.h"
#include "files/channel.h"

namespace yg {

struct Program;

inline constexpr long kTempChannel = 3;
inline constexpr char kTempFileSuffix[] = "\\DOORFILE.TMP";

// DOOR.SYS is read as a regular file only: a device or FIFO under its name
// is refused before it is opened.
constexpr ChannelOptions DropFileOptions() {
  ChannelOptions options;
  options.regular_only = true;
  return options;
}

// DOORFILE.TMP is the door's own new file, whatever stood under its name,
// with the drop file's permissions; flushed to the disk at its close.
constexpr ChannelOptions TempFileOptions() {
  ChannelOptions options;
  options.fresh_like = kDropChannel;
  options.commit_on_close = true;
  return options;
}

void RunDoorPass(Program& program, const DoorConfig& config);

}  // namespace yg

#endif  // YEARGATE_DOOR_DOOR_PASS_H_
