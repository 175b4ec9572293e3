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
#include "platform/dos_files.h"
#include "platform/host_console.h"
#include "platform/system_log.h"

namespace yg {

struct DoorWatch;  // door/door_watch.h: what yeargate-check is told of a run

// Where the run is, named by the door before each step it takes
// (door/door_watch.h numbers the steps), so that a handler can tell the
// system log which operation on which file failed.
struct RunStep {
  uint8_t step = 0;
  uint8_t entry = 0;      // the configuration entry being read, from 1
  std::string drop_dir;   // DropFileDir, once the configuration is read
};

// The error state (the trap, the last error, whether trapping is on) is the
// record's base: RaiseError is given the run and sees only that part.
struct Program : ErrorState {
  Program(DosFiles& run_files, HostConsole& run_console)
      : files(run_files), console(run_console) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  DosFiles& files;       // the DOS file services over the host's files
  HostConsole& console;  // the date, the standard handles, the screen
  uint8_t exit_code = 0;
  // The drop-file directory's lock while the run holds it (0 for none).
  Handle node_lock = 0;

  // Saved at start-up.
  bool stdout_console = false;
  bool saved_break_check = false;

  ConsoleState screen;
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
  // The host's system log, when the run has one (the door's, not the check's).
  SystemLog* system_log = nullptr;
  RunStep at;
  // The error no trap took, where one ended the run (exit code 255).
  ErrorNumber untrapped_error = kNoError;
};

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

#endif  // YEARGATE_RUNTIME_PROGRAM_H_
