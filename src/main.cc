// The door: hands the host's files and console to the run sequence.
#include <cstdio>
#include <string_view>
#include <vector>

#include "door/command_line.h"
#include "door/run_sequence.h"
#include "platform/host.h"
#include "platform/system_log.h"

#ifndef YEARGATE_VERSION
#define YEARGATE_VERSION "unknown"
#endif
#ifndef YEARGATE_EXAMPLE_CONFIG
#define YEARGATE_EXAMPLE_CONFIG "YEARGATE.CFG.example in the documentation directory"
#endif
#ifndef YEARGATE_MANUAL_PAGES
#define YEARGATE_MANUAL_PAGES "yeargate, yeargate-check, yeargate.cfg"
#endif
#ifndef YEARGATE_GUIDES
#define YEARGATE_GUIDES "setup.md, log.md, troubleshooting.md in the documentation directory"
#endif
#ifndef YEARGATE_DOCUMENTS_LOCATION
#define YEARGATE_DOCUMENTS_LOCATION ""
#endif

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const yg::HelpDocuments documents{YEARGATE_MANUAL_PAGES, YEARGATE_GUIDES,
                                    YEARGATE_EXAMPLE_CONFIG, YEARGATE_DOCUMENTS_LOCATION};
  if (auto answer = yg::CommandLineAnswer(args, YEARGATE_VERSION, documents)) {
    std::fwrite(answer->data(), 1, answer->size(), stdout);
    return 0;
  }
  // A reader gone from standard output is ignored as the console path means
  // to; a write past the file-size limit is a short write, a full disk.
  yg::KeepWritesFromEndingTheProgram();
  // Connected before anything else, so the run needs no new connection.
  std::unique_ptr<yg::SystemLog> system_log = yg::MakeSystemLog();
  std::unique_ptr<yg::HostConsole> console = yg::MakeHostConsole();
  yg::DosFiles files(yg::MakeHostFiles());
  return yg::RunDoor(files, *console, system_log.get());
}
