// The door pass: read DOOR.SYS, let the age rule set the level, write it
// back through DOORFILE.TMP, log the change.
#ifndef YEARGATE_DOOR_DOOR_PASS_H_
#define YEARGATE_DOOR_DOOR_PASS_H_

#include "door/config.h"

namespace yg {

struct Program;

inline constexpr long kTempChannel = 3;
inline constexpr char kTempFileSuffix[] = "\\DOORFILE.TMP";

void RunDoorPass(Program& program, const DoorConfig& config);

}  // namespace yg

#endif  // YEARGATE_DOOR_DOOR_PASS_H_
