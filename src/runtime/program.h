// The run's own record, which every service takes: one record per run, no
// globals, so tests can run many doors in one process. The run itself (the
// start-up, the door, the program end) is runtime/run_program.h, a layer
// above the services.
#ifndef YEARGATE_RUNTIME_PROGRAM_H_
#define YEARGATE_RUNTIME_PROGRAM_H_

#include <array>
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
  std::string drop_dir;  // DropFileDir, once the configuration is read
  // Each of the door's files by its name, canonical and with its host
  // spelling, once the run has formed it (door/door_files.h numbers them):
  // formed once and handed on, never formed again for a report.
  std::array<FileName, 4> files;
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

  // Who watches the run (yeargate-check); nobody in the door itself.
  DoorWatch* watch = nullptr;
  // The host's system log, when the run has one (the door's, not the check's).
  SystemLog* system_log = nullptr;
  RunStep at;
  // The error no trap took, where one ended the run (exit code 255).
  ErrorNumber untrapped_error = kNoError;
};

}  // namespace yg

#endif  // YEARGATE_RUNTIME_PROGRAM_H_
