// Numbered run-time errors, the one error trap, and the program end.
#ifndef YEARGATE_ERRORS_ERROR_TRAP_H_
#define YEARGATE_ERRORS_ERROR_TRAP_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace yg {

struct Program;

// Entered, not called, when an error is taken; must end with EndProgram.
using TrapHandler = void (*)(Program&);

struct ErrorTrap {
  TrapHandler handler = nullptr;
  bool busy = false;  // set on entering the handler, never cleared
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
  uint16_t number = 0;
  ErrorLocation location;
  bool taken = false;
};

// EndProgram unwinding to the run loop.
struct ProgramEnd {};

// Text of an error number; "Unprintable error" for one without an entry.
std::string_view ErrorText(unsigned number);

// The report line of an untrapped error, CR LF before and after.
std::string UntrappedReport(unsigned number, ErrorLocation where);

void ArmErrorTrap(Program& program, TrapHandler handler);

// The default arguments name the raising call's place (GCC and Clang both
// have these built-ins; not every library has std::source_location).
[[noreturn]] void RaiseError(Program& program, unsigned number,
                             const char* file = __builtin_FILE(),
                             unsigned line = __builtin_LINE());

[[noreturn]] void EndProgram(Program& program);

}  // namespace yg

#endif  // YEARGATE_ERRORS_ERROR_TRAP_H_
