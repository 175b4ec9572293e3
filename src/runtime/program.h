// The run's own record, and the run itself: start-up, the door, the program
// end. One record per run, no globals, so tests can run many doors in one
// process.
#ifndef YEARGATE_RUNTIME_PROGRAM_H_
#define YEARGATE_RUNTIME_PROGRAM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/file_name.h"
#include "platform/platform.h"

namespace yg {

struct DoorWatch;  // door/door_watch.h: what yeargate-check is told of a run

// The error state (the trap, the last error, whether trapping is on) is the
// record's base: RaiseError is given the run and sees only that part.
struct Program : ErrorState {
  explicit Program(Platform& host) : platform(host) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Platform& platform;
  uint8_t exit_code = 0;
  // The drop-file directory's lock while the run holds it (0 for none).
  Handle directory_lock = 0;

  // Saved at start-up.
  bool stdout_console = false;
  bool saved_break_check = false;

  ConsoleState console;
  ChannelList channels;
  // Files the run made for its own use: the end deletes each one still
  // listed, after the channels are closed.
  std::vector<FileName> scratch_files;

  // The names formed in the run, by the text they were formed from: each
  // of the door's names is formed once, however many services take it.
  // The working directory and the drives do not change in a run.
  std::vector<std::pair<Text, CanonicalName>> formed_names;

  // Who watches the run (yeargate-check); nobody in the door itself.
  DoorWatch* watch = nullptr;
  // The error no trap took, where one ended the run (exit code 255).
  ErrorNumber untrapped_error = kNoError;
};

// The door's main routine, run after the start-up checks. Returning from it
// (or from a handler) ends the program as EndProgram does.
using DoorMain = void (*)(Program&);

// Start-up checks, the door, and the program end; returns the exit code.
int RunProgram(Platform& platform, DoorMain door);
// The same on a record made by the caller, which stays to be looked at.
int RunProgram(Program& program, DoorMain door);

// EndProgram unwinding to the run loop.
struct ProgramEnd {};

// The program's one way out: unwinds to the run loop, which closes every
// channel and ends the run.
[[noreturn]] void EndProgram(Program& program);

}  // namespace yg

#endif  // YEARGATE_RUNTIME_PROGRAM_H_
