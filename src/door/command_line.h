// The door's command line: a BBS passes arguments the door ignores; only
// `--help` or `--version` as the one argument gets an answer.
#ifndef YEARGATE_DOOR_COMMAND_LINE_H_
#define YEARGATE_DOOR_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yg {

// The text to print on standard output instead of running the door, or none
// when the door runs. `example_config` is where this install put the example
// configuration.
std::optional<std::string> CommandLineAnswer(const std::vector<std::string_view>& args,
                                             std::string_view version,
                                             std::string_view example_config);

}  // namespace yg

#endif  // YEARGATE_DOOR_COMMAND_LINE_H_
