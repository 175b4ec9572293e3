#include "door/activity_log.h"

#include "console/console.h"
#include "errors/program.h"
#include "files/channel.h"

namespace yg {

void OpenLog(Program& program) {
  OpenChannel(program, kLogFileName, kLogChannel, ChannelMode::kAppend, LogChannelOptions());
}

void WriteLogLine(Program& program, const Text& name, const Text& level, const Text& today) {
  SelectOutputChannel(program, kLogChannel);
  WriteText(program, name);
  WriteText(program, " has been set to Sec. level ");
  WriteText(program, level);
  WriteText(program, " on ");
  WriteText(program, today);
  WriteTextLine(program, ".");
}

}  // namespace yg
