// The door's one path from start to end.
#ifndef YEARGATE_DOOR_RUN_SEQUENCE_H_
#define YEARGATE_DOOR_RUN_SEQUENCE_H_

#include "platform/dos_files.h"
#include "platform/host_console.h"
#include "platform/system_log.h"

namespace yg {

struct Program;

inline constexpr char kBanner1[] = "Yeargate v1.00";
inline constexpr char kBanner2[] = "Security level by age, for DOOR.SYS";

// What each handler writes before it ends the program.
inline constexpr const char* kConfigHandlerLines[] = {
    "Could not find YEARGATE.CFG. This file MUST be in the same",
    "directory as YEARGATE.EXE!"};
inline constexpr const char* kDoorPassHandlerLines[] = {
    "Could not find TRIBBS.SYS. Make sure your path information is",
    "correct in YEARGATE.CFG."};

// The whole run on a host's files and console, telling `system_log` (if
// any) why a run failed or which level it set; returns the exit code.
int RunDoor(DosFiles& files, HostConsole& console, SystemLog* system_log = nullptr);

// The run sequence itself, after the start-up checks.
void DoorMainSequence(Program& program);

void ConfigurationHandler(Program& program);
void DoorPassHandler(Program& program);

}  // namespace yg

#endif  // YEARGATE_DOOR_RUN_SEQUENCE_H_
