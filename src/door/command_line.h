// The door's command line: a BBS passes arguments the door ignores; only
// `--help` or `--version` as the one argument gets an answer.
#ifndef YEARGATE_DOOR_COMMAND_LINE_H_
#define YEARGATE_DOOR_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yg {

// Where this installation put the documents that --help names, in the
// host's own words: manual pages on POSIX, the zip's files on Windows.
struct HelpDocuments {
  std::string_view manual_pages;    // "yeargate(1), ..." or "yeargate.html, ..."
  std::string_view guides;          // the guides and where they are
  std::string_view example_config;  // the example configuration's path
  std::string_view location;        // a line on where they all are, or none
};

// The text to print on standard output instead of running the door, or none
// when the door runs.
std::optional<std::string> CommandLineAnswer(const std::vector<std::string_view>& args,
                                             std::string_view version,
                                             const HelpDocuments& documents);

}  // namespace yg

#endif  // YEARGATE_DOOR_COMMAND_LINE_H_
