// YEARGATE.CFG: seven entries read in order into the door's configuration.
#ifndef YEARGATE_DOOR_CONFIG_H_
#define YEARGATE_DOOR_CONFIG_H_

#include "text/text.h"

namespace yg {

struct Program;

inline constexpr char kConfigFileName[] = "YEARGATE.CFG";
inline constexpr long kConfigChannel = 1;

struct DoorConfig {
  Text DropFileDir;
  Text Reserved2;        // read and discarded
  double Reserved3 = 0;  // read and discarded
  float AgeLimit1 = 0;   // 0 means not set
  float AgeLimit2 = 0;
  Text PassLevel;
  Text FailLevel;
};

// Opens YEARGATE.CFG on channel 1, which stays open, and reads the entries.
DoorConfig LoadConfig(Program& program);

}  // namespace yg

#endif  // YEARGATE_DOOR_CONFIG_H_
