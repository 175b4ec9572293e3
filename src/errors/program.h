// The program-wide records of one run: one object per run, no globals, so
// tests can run many doors in one process.
#ifndef YEARGATE_ERRORS_PROGRAM_H_
#define YEARGATE_ERRORS_PROGRAM_H_

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "platform/platform.h"

namespace yg {

struct Program {
  explicit Program(Platform& host) : platform(host) {}
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Platform& platform;
  ErrorTrap trap;
  uint16_t last_error = 0;  // 0 when there is none
  bool trapping = false;    // from the door's start until EndProgram begins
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
};

// The door's main routine, run after the start-up checks.
using DoorMain = void (*)(Program&);

// Start-up checks, the door, and the program end; returns the exit code.
int RunProgram(Platform& platform, DoorMain door);

}  // namespace yg

#endif  // YEARGATE_ERRORS_PROGRAM_H_
