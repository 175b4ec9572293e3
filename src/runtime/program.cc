#include "runtime/program.h"

#include <new>

#include "console/console.h"
#include "errors/error_numbers.h"
#include "files/channel.h"
#include "files/node_lock.h"

namespace yg {

namespace {

void ReportUntrapped(Program& program, const RaisedError& error) {
  program.exit_code = 255;
  if (program.untrapped_error == kNoError) program.untrapped_error = error.number;
  ConsoleDosOutput(program, UntrappedReport(error.number, error.location));
}

void KeyPrompt(Program& program) {
  ConsoleDosOutput(program, "\r\nHit any key to return to system");
  // The fixed pause before the key is read.
  volatile unsigned steps = 0;
  for (int outer = 0; outer < 200; ++outer) {
    for (int inner = 0; inner < 1000; ++inner) steps = steps + 1;
  }
  program.console.FlushKeyboard();
  program.console.ReadKey();
  program.console.FlushKeyboard();
  ConsoleDosOutput(program, "\r\n");
}

// Error 7 as RaiseError would raise it where the allocation failed.
RaisedError OutOfMemory(Program& program) {
  try {
    RaiseError(program, kOutOfMemory);
  } catch (const RaisedError& error) {
    return error;
  }
}

// EndProgram from its second step: the untrapped report enters here too.
void FinishProgram(Program& program) {
  program.trapping = false;
  for (;;) {
    try {
      CloseAllChannels(program);
      break;
    } catch (const RaisedError& error) {
      // The failed channel is already released; go on with the rest.
      ReportUntrapped(program, error);
    } catch (const std::bad_alloc&) {
      ReportUntrapped(program, OutOfMemory(program));
    }
  }
  // Errors are ignored: the end has nothing left to report them to.
  for (const FileName& name : program.scratch_files) program.files.Delete(name);
  program.scratch_files.clear();
  // Last of the files (another door for the directory may start only now),
  // before any key is awaited.
  ReleaseNodeLock(program);
  // Standard input is asked about only where a key would be awaited.
  if (program.last_error != 0 && program.stdout_console && program.console.IsConsole(0)) {
    KeyPrompt(program);
  }
  ConsoleEnd(program);
  program.console.SetBreakCheck(program.saved_break_check);
}

// DOS 1.x ends silently; DOS 2.0x is refused with R6004.
bool StartUpCheck(Program& program) {
  DosVersion version = program.console.Version();
  if (version.major < 2) return false;
  if (version.major == 2 && version.minor < 10) {
    program.console.WriteStdout("\r\nrun-time error R6004\r\n- DOS 2.10 or later required");
    program.exit_code = 255;
    return false;
  }
  program.stdout_console = program.console.IsConsole(1);
  program.saved_break_check = program.console.BreakCheck();
  program.console.SetBreakCheck(false);
  ConsoleStart(program);
  return true;
}

}  // namespace

void EndProgram(Program&) { throw ProgramEnd{}; }

int RunProgram(DosFiles& files, HostConsole& console, DoorMain door, SystemLog* system_log) {
  Program program(files, console);
  program.system_log = system_log;
  return RunProgram(program, door);
}

int RunProgram(Program& program, DoorMain door) {
  if (!StartUpCheck(program)) return program.exit_code;
  program.trapping = true;
  TrapHandler handler = nullptr;
  for (;;) {
    RaisedError error;
    bool ended = false;
    try {
      if (handler == nullptr) {
        door(program);
      } else {
        handler(program);
      }
      // Falling off the end is the program's end too, and the common one:
      // it costs no unwinding, whose first use reads the unwind tables cold.
      ended = true;
    } catch (const ProgramEnd&) {
      ended = true;
    } catch (const RaisedError& raised) {
      error = raised;
    } catch (const std::bad_alloc&) {
      // Memory the host cannot grant is error 7, taken like any other.
      error = OutOfMemory(program);
    }
    if (ended) {
      program.last_error = 0;
      FinishProgram(program);
      break;
    }
    // Whatever the abandoned operation was writing to, the handler's lines
    // go to the screen.
    program.channels.output = 0;
    if (error.taken) {
      program.trap.busy = true;
      handler = program.trap.handler;
      continue;
    }
    ReportUntrapped(program, error);
    FinishProgram(program);
    break;
  }
  return program.exit_code;
}

}  // namespace yg
