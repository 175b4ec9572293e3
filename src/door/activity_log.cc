/*
 * Builds the log line, either as one text or written piece by piece to the log channel, with the
 * same fixed parts and name filter.
 */
#include "door/activity_log.h"

#include "console/console.h"
#include "door/door_files.h"
#include "files/channel.h"
#include "runtime/program.h"

namespace yg {

void OpenLog(Program& program) { OpenDoorFile(program, DoorFile::kLog); }

Text LoggedName(const Text& name) {
  Text shown = name;
  for (char& c : shown) {
    // Unsigned, so bytes from 80h up are not taken for control bytes and stay as they are.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return shown;
}

namespace {

constexpr char kSetTo[] = " has been set to Sec. level ";
constexpr char kOn[] = " on ";

}  // namespace

Text LogLineText(const Text& name, const Text& level, const Text& today) {
  return LoggedName(name) + kSetTo + level + kOn + today + ".";
}

void WriteLogLine(Program& program, const Text& name, const Text& level, const Text& today) {
  // Must come first: WriteText and WriteTextLine follow the selected channel.
  SelectOutputChannel(program, kLogChannel);
  WriteText(program, LoggedName(name));
  WriteText(program, kSetTo);
  WriteText(program, level);
  WriteText(program, kOn);
  WriteText(program, today);
  WriteTextLine(program, ".");
}

}  // namespace yg
