// yeargate-apply: run by the BBS in place of the door. Runs the door beside
// it, then puts the level the door set into the BBS's own user record.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "apply/apply_run.h"

#ifndef YEARGATE_VERSION
// Used when the build defines no version; a definition must be a string literal, since it is
// printed with %s.
#define YEARGATE_VERSION "unknown"
#endif

namespace {

constexpr char kHelp[] =
    "usage: yeargate-apply [ARGUMENTS...]\n"
    "\n"
    "Runs the Yeargate door (yeargate, in the same directory as this program)\n"
    "with the same arguments, standard input and output. When the door tells\n"
    "it (on a pipe of its own) that it changed the level on line 15 of\n"
    "DOOR.SYS, puts that level into the BBS's own user record with the tool\n"
    "YEARGATE.APPLY (in the current directory, beside YEARGATE.CFG) names:\n"
    "ENiGMA's oputil.js, WWIV's wwivutil, Synchronet's jsexec or a command of\n"
    "your own. A failure is one line on standard error and in the system log.\n"
    "\n"
    "It never writes DOOR.SYS, YEARGATE.CFG or YEARGATE.LOG, and exits with\n"
    "the door's exit code (255 when the door cannot be run).\n"
    "\n"
    "  --help     show this text and exit (alone only; else passed on)\n"
    "  --version  show the version and exit (alone only)\n"
    "\n"
    "yeargate-check shows what YEARGATE.APPLY would do; see yeargate-apply(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // argc may be 0, and skipping a program name that is not there would start the range past its
  // end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Only a lone option is answered here; with a second argument, "--help" goes to the door like
  // the rest.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("yeargate-apply %s\n", YEARGATE_VERSION);
    return 0;
  }
  // Nothing may escape main: an uncaught exception would end the process through std::terminate,
  // without a chosen exit code.
  try {
    return yg::RunApply(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "yeargate-apply: %s\n", e.what());
  } catch (...) {
    std::fputs("yeargate-apply: cannot finish\n", stderr);
  }
  // Reached only after an exception, with the same 255 that RunApply returns when the door does
  // not start.
  return 255;
}
