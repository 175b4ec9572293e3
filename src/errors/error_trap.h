// Numbered run-time errors and the one error trap.
#ifndef YEARGATE_ERRORS_ERROR_TRAP_H_
#define YEARGATE_ERRORS_ERROR_TRAP_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/error_numbers.h"

namespace yg {

struct Program;  // runtime/program.h

// Entered, not called, when an error is taken; must end with EndProgram.
using TrapHandler = void (*)(Program&);

struct ErrorTrap {
  TrapHandler handler = nullptr;
  bool busy = false;  // set on entering the handler, never cleared
};

// The run's error state; the run's record (runtime/program.h) has it as its
// base, so every operation given the run raises through it.
struct ErrorState {
  ErrorTrap trap;
  ErrorNumber last_error = kNoError;
  bool trapping = false;  // from the door's start until EndProgram begins
};

// Where an error was raised, shown as XXXX:XXXX in the untrapped report.
// Stable across builds: derived from the raising call's file and line.
struct ErrorLocation {
  uint16_t segment = 0;
  uint16_t offset = 0;
  static ErrorLocation From(const char* file, unsigned line);
};

// A raised error unwinding to the run loop. `taken` says whether the armed
// trap takes it; otherwise it is reported as untrapped.
struct RaisedError {
  ErrorNumber number = kNoError;
  ErrorLocation location;
  bool taken = false;
};

// The report line of an untrapped error, CR LF before and after.
std::string UntrappedReport(ErrorNumber number, ErrorLocation where);

void ArmErrorTrap(ErrorState& errors, TrapHandler handler);

// Abandons the operation under way: unwinds to the run loop, which hands
// the error to the trap or reports it. The default arguments name the
// raising call's place (GCC and Clang both have these built-ins; not every
// library has std::source_location).
[[noreturn]] void RaiseError(ErrorState& errors, ErrorNumber number,
                             const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

}  // namespace yg

#endif  // YEARGATE_ERRORS_ERROR_TRAP_H_
