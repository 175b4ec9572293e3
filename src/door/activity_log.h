// YEARGATE.LOG: one line for every level the door sets.
#ifndef YEARGATE_DOOR_ACTIVITY_LOG_H_
#define YEARGATE_DOOR_ACTIVITY_LOG_H_

#include "files/channel.h"
#include "text/text.h"

namespace yg {

struct Program;

inline constexpr char kLogFileName[] = "YEARGATE.LOG";
inline constexpr long kLogChannel = 4;

// The log is appended to under a lock shared with other nodes. It is often
// a link into every node directory: followed only when the link is the
// door's own user's or root's, and only to a regular file.
constexpr ChannelOptions LogChannelOptions() {
  ChannelOptions options;
  options.locked_append = true;
  options.regular_only = true;
  options.own_links_only = true;
  return options;
}

// Opens (and so creates) the log on channel 4. Other nodes may share the
// file: the line is held until WriteOutLockedAppend puts it in under a lock.
void OpenLog(Program& program);

// The caller's name as the log writes it: every byte below 20h and 7Fh
// becomes "?", so a log shown on a terminal cannot drive it.
Text LoggedName(const Text& name);

// "NAME has been set to Sec. level LEVEL on MM-DD-YYYY.", the name as
// LoggedName writes it.
Text LogLineText(const Text& name, const Text& level, const Text& today);

// That line, ended by CR LF, on channel 4.
void WriteLogLine(Program& program, const Text& name, const Text& level, const Text& today);

}  // namespace yg

#endif  // YEARGATE_DOOR_ACTIVITY_LOG_H_
