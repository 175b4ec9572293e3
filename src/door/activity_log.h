// YEARGATE.LOG: one line for every level the door sets.
#ifndef YEARGATE_DOOR_ACTIVITY_LOG_H_
#define YEARGATE_DOOR_ACTIVITY_LOG_H_

#include "text/text.h"

namespace yg {

struct Program;

inline constexpr char kLogFileName[] = "YEARGATE.LOG";
inline constexpr long kLogChannel = 4;

// Opens (and so creates) the log on channel 4. Other nodes may share the
// file: the line is appended under a lock when the channel is closed.
void OpenLog(Program& program);

// "NAME has been set to Sec. level LEVEL on MM-DD-YYYY."
void WriteLogLine(Program& program, const Text& name, const Text& level, const Text& today);

}  // namespace yg

#endif  // YEARGATE_DOOR_ACTIVITY_LOG_H_
