// The door's four files as one table: what each is to the run, the name the
// door forms it from, the channel it is open on, how it is opened, and the
// step that opens it. The door, yeargate-check and the system log's lines
// all take them from here. A pass forms the names of its files in
// DropFileDir once, and hands the canonical names on to every service.
#ifndef YEARGATE_DOOR_DOOR_FILES_H_
#define YEARGATE_DOOR_DOOR_FILES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "door/activity_log.h"
#include "door/config.h"
#include "door/door_pass.h"
#include "door/door_watch.h"
#include "door/drop_file_format.h"
#include "door/drop_file_read.h"
#include "files/channel.h"
#include "files/file_name.h"
#include "text/text.h"

namespace yg {

struct Program;

// In the order a run meets them.
enum class DoorFile : uint8_t { kConfig, kDrop, kTemp, kLog };

struct DoorFileEntry {
  DoorFile file;
  const char* name;   // as the door's words name it
  const char* typed;  // what its name is formed from: itself, or joined to DropFileDir
  bool in_drop_dir;   // joined to DropFileDir (else in the current directory)
  long channel;
  ChannelMode mode;
  ChannelOptions options;
  DoorStep opened_at;  // the first step that works on it
};

inline constexpr std::array<DoorFileEntry, 4> kDoorFiles = {{
    {DoorFile::kConfig, "YEARGATE.CFG", kConfigFileName, false, kConfigChannel,
     ChannelMode::kRead, ConfigChannelOptions(), DoorStep::kOpenConfig},
    {DoorFile::kDrop, "DOOR.SYS", kDropFileSuffix, true, kDropChannel, ChannelMode::kRead,
     DropFileOptions(), DoorStep::kOpenDrop},
    {DoorFile::kTemp, "DOORFILE.TMP", kTempFileSuffix, true, kTempChannel, ChannelMode::kWrite,
     TempFileOptions(), DoorStep::kLockNode},
    {DoorFile::kLog, "YEARGATE.LOG", kLogFileName, false, kLogChannel, ChannelMode::kAppend,
     LogChannelOptions(), DoorStep::kOpenLog},
}};

constexpr const DoorFileEntry& DoorFileOf(DoorFile file) {
  return kDoorFiles[static_cast<size_t>(file)];
}

// The file a step works on.
DoorFile FileOfStep(DoorStep step);

// The name the door forms the file's canonical name from.
Text TypedName(DoorFile file, const Text& drop_dir);

// A pass's own files, in DropFileDir, their names formed once.
struct PassFiles {
  CanonicalName drop;
  CanonicalName temp;
};

// Forms the names of the drop file and DOORFILE.TMP in `drop_dir`, tells
// the host that both are looked for (one listing answers either), and notes
// them in the run's record for the system log.
PassFiles FormPassFiles(Program& program, const Text& drop_dir);

// Opens the door's file, by its name as formed, on its channel in its mode.
void OpenDoorFile(Program& program, DoorFile file, CanonicalName name);
// The same, forming the name first (the configuration and the log, in the
// current directory).
void OpenDoorFile(Program& program, DoorFile file);

}  // namespace yg

#endif  // YEARGATE_DOOR_DOOR_FILES_H_
