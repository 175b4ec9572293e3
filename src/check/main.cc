// yeargate-check: shows what the door would do in a directory, and why,
// without writing or creating anything.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "apply/apply_describe.h"
#include "check/check_host.h"
#include "check/check_report.h"
#include "check/check_run.h"
#include "check/config_lint.h"
#include "door/run_sequence.h"
#include "platform/host.h"
#include "runtime/program.h"

#ifndef YEARGATE_VERSION
#define YEARGATE_VERSION "unknown"
#endif

namespace {

constexpr char kHelp[] =
    "usage: yeargate-check [DIRECTORY]\n"
    "\n"
    "Shows what the Yeargate door would do if it ran now in DIRECTORY (by\n"
    "default the current directory), and why, without writing or creating\n"
    "anything: the seven entries of YEARGATE.CFG as the door reads them, the\n"
    "files it uses, how it reads DOOR.SYS, the caller's age and how it was\n"
    "worked out, the level the caller would get, and for any failure the\n"
    "error, the file, the operation and the message the door would show.\n"
    "\n"
    "Run it as the user the BBS runs the door as, in the directory the door\n"
    "runs in, while a caller's DOOR.SYS is there.\n"
    "\n"
    "Options:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Lines that start with \"warning:\" name settings the door reads without\n"
    "failing but that are seldom meant (a typo in an age limit, entries that\n"
    "moved, a byte-order mark), each with its line and its text.\n"
    "\n"
    "Exit status: 0 when the door would set a level or leave the caller\n"
    "alone, 1 when it would end in one of its handlers or when both age\n"
    "limits are 0 (every age passes), 2 for bad usage.\n";

// "/?", what Windows programs answer with their usage; elsewhere a path.
bool IsWindowsHelp(const std::string& arg) {
#ifdef _WIN32
  return arg == "/?";
#else
  (void)arg;
  return false;
#endif
}

int Refuse(const std::string& message) {
  std::fprintf(stderr, "yeargate-check: %s (see yeargate-check --help)\n", message.c_str());
  return 2;
}

bool WantsColour(yg::HostConsole& host) {
  const char* term = std::getenv("TERM");
  return host.IsConsole(1) && std::getenv("NO_COLOR") == nullptr &&
         !(term != nullptr && std::string_view(term) == "dumb");
}

// The host names in the current directory, for the near names of a
// missing YEARGATE.CFG.
std::vector<std::string> NamesHere() {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(".", error), end; !error && it != end;
       it.increment(error)) {
    try {
      names.push_back(it->path().filename().string());
    } catch (const std::exception&) {
      // A name the narrow code page cannot hold is no near name.
    }
  }
  return names;
}

// The configuration's warnings: from its bytes as the door's run read
// them, or from the names beside it when it is missing.
std::vector<yg::ConfigWarning> ConfigWarnings(const yg::CheckReport& report) {
  if (report.files.empty()) return {};
  if (!report.files.front().exists) return yg::LintMissingConfig(NamesHere());
  return yg::LintConfig(report.config_bytes);
}

int Check() {
  // The door runs on one view of the files, and the files as they stand
  // are looked at through another, which the run has not touched.
  auto notes = std::make_shared<yg::ViewNotes>();
  yg::CheckHost run_on(notes);
  yg::CheckHost look_on(std::make_shared<yg::ViewNotes>());
  yg::CheckReport report = yg::CheckDoor(run_on.files, run_on.console, look_on.files, *notes);
  report.confinement = yg::ConfinementOffered();
  std::unique_ptr<yg::HostConsole> host = yg::MakeHostConsole();
  std::vector<yg::ConfigWarning> warnings = ConfigWarnings(report);
  host->WriteStdout(yg::FormatReport(report, WantsColour(*host), warnings));
  host->WriteStdout(yg::ApplySection(yg::DescribeApply()));
  int status = yg::CheckExitStatus(report);
  // A door that would run but lets every age pass guards nothing.
  return status == 0 && yg::GateOpen(warnings) ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader gone from standard output ends nothing but the report.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string dir;
  bool have_dir = false;
  bool options_end = false;
  for (const std::string& arg : args) {
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && (arg == "--help" || arg == "-h" || IsWindowsHelp(arg))) {
      std::fputs(kHelp, stdout);
      return 0;
    } else if (!options_end && arg == "--version") {
      std::printf("yeargate-check %s, for %s\n", YEARGATE_VERSION, yg::kBanner1);
      return 0;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      return Refuse("unknown option " + arg);
    } else if (have_dir) {
      return Refuse("one directory at most");
    } else {
      dir = arg;
      have_dir = true;
    }
  }
  if (have_dir) {
    std::error_code error;
    std::filesystem::current_path(dir, error);
    if (error) return Refuse("cannot enter " + dir + ": " + error.message());
  }
  try {
    return Check();
  } catch (const std::bad_alloc&) {
    std::fputs("yeargate-check: out of memory: the host has no memory left for the check\n",
               stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "yeargate-check: cannot finish the check: %s\n", e.what());
  } catch (...) {
    std::fputs("yeargate-check: cannot finish the check\n", stderr);
  }
  return 1;
}
