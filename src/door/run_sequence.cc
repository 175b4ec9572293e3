#include "door/run_sequence.h"

#include "console/console.h"
#include "door/config.h"
#include "door/door_pass.h"
#include "door/door_watch.h"
#include "errors/error_trap.h"
#include "runtime/program.h"

namespace yg {

void ConfigurationHandler(Program& program) {
  if (program.watch != nullptr) program.watch->Handler(program, true);
  for (const char* line : kConfigHandlerLines) WriteTextLine(program, line);
  EndProgram(program);
}

void DoorPassHandler(Program& program) {
  if (program.watch != nullptr) program.watch->Handler(program, false);
  for (const char* line : kDoorPassHandlerLines) WriteTextLine(program, line);
  EndProgram(program);
}

void DoorMainSequence(Program& program) {
  ClearScreen(program);
  SetTextColor(program, {11, 0});
  WriteTextLine(program, kBanner1);
  WriteTextLine(program, kBanner2);
  ArmErrorTrap(program, ConfigurationHandler);
  DoorConfig config = LoadConfig(program);
  ArmErrorTrap(program, DoorPassHandler);
  RunDoorPass(program, config);
  // Returning ends the program.
}

int RunDoor(Platform& platform) { return RunProgram(platform, DoorMainSequence); }

}  // namespace yg
