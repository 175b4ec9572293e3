/*
 * Runs the door in two stages, loading the configuration and then the door pass, each under its
 * own error trap, so the stage that fails decides which handler ends the run.
 */
#include "door/run_sequence.h"

#include "console/console.h"
#include "door/config.h"
#include "door/door_pass.h"
#include "door/door_watch.h"
#include "door/run_report.h"
#include "errors/error_trap.h"
#include "runtime/program.h"

namespace yg {

// The trap stays busy once entered, so an error raised in here is reported as untrapped.
void ConfigurationHandler(Program& program) {
  if (program.watch != nullptr) program.watch->Handler(program, true);
  for (const char* line : kConfigHandlerLines) WriteTextLine(program, line);
  ReportFailure(program, Handler::kConfiguration);
  EndProgram(program);
}

void DoorPassHandler(Program& program) {
  if (program.watch != nullptr) program.watch->Handler(program, false);
  for (const char* line : kDoorPassHandlerLines) WriteTextLine(program, line);
  ReportFailure(program, Handler::kDoorPass);
  EndProgram(program);
}

void DoorMainSequence(Program& program) {
  ClearScreen(program);
  SetTextColor(program, {11, 0});
  WriteTextLines(program, {kBanner1, kBanner2});
  ArmErrorTrap(program, ConfigurationHandler);
  DoorConfig config = LoadConfig(program);
  if (program.system_log != nullptr) program.at.drop_dir = config.DropFileDir;
  // Replaces the first handler and clears last_error; it must follow LoadConfig, or a
  // configuration error would get the door-pass message.
  ArmErrorTrap(program, DoorPassHandler);
  RunDoorPass(program, config);
  // Returning ends the program.
}

int RunDoor(DosFiles& files, HostConsole& console, SystemLog* system_log) {
  return RunProgram(files, console, DoorMainSequence, system_log);
}

}  // namespace yg
