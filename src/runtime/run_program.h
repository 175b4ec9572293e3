// The run itself, over the run's record (runtime/program.h): the start-up
// checks, the door's main routine, the run loop that takes raised errors,
// and the program end, which closes every channel and restores the screen.
// It uses the services, so it sits above them.
#ifndef YEARGATE_RUNTIME_RUN_PROGRAM_H_
#define YEARGATE_RUNTIME_RUN_PROGRAM_H_

#include "platform/dos_files.h"
#include "platform/host_console.h"
#include "platform/system_log.h"
#include "runtime/program.h"

namespace yg {

// The door's main routine, run after the start-up checks. Returning from it
// (or from a handler) ends the program as EndProgram does.
using DoorMain = void (*)(Program&);

// Start-up checks, the door, and the program end; returns the exit code.
int RunProgram(DosFiles& files, HostConsole& console, DoorMain door,
               SystemLog* system_log = nullptr);
// The same on a record made by the caller, which stays to be looked at.
int RunProgram(Program& program, DoorMain door);

// EndProgram unwinding to the run loop.
struct ProgramEnd {};

// The program's one way out: unwinds to the run loop, which closes every
// channel and ends the run.
[[noreturn]] void EndProgram(Program& program);

}  // namespace yg

#endif  // YEARGATE_RUNTIME_RUN_PROGRAM_H_
