// YEARGATE.CFG: seven entries read in order into the door's configuration.
#ifndef YEARGATE_DOOR_CONFIG_H_
#define YEARGATE_DOOR_CONFIG_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "files/channel.h"
#include "text/field_reader.h"
#include "text/text.h"

namespace yg {

struct Program;

inline constexpr char kConfigFileName[] = "YEARGATE.CFG";
inline constexpr long kConfigChannel = 1;
// The seven entries need a few lines; anything this large is no configuration.
inline constexpr size_t kConfigFileLimit = size_t{4} << 20;

// YEARGATE.CFG is often a link into every node directory: followed only
// when the link is the door's own user's or root's, and only to a regular
// file.
constexpr ChannelOptions ConfigChannelOptions() {
  ChannelOptions options;
  options.regular_only = true;
  options.own_links_only = true;
  return options;
}

struct DoorConfig {
  Text DropFileDir;
  Text Reserved2;        // read and discarded
  double Reserved3 = 0;  // read and discarded
  float AgeLimit1 = 0;   // 0 means not set
  float AgeLimit2 = 0;
  Text PassLevel;
  Text FailLevel;
};

// The entries in the order they are read: numbers into their target, the
// rest as texts.
struct ConfigEntry {
  const char* name;
  bool numeric;
  NumberTarget target;
};
inline constexpr std::array<ConfigEntry, 7> kConfigEntries{{
    {"DropFileDir", false, NumberTarget::kSingle},
    {"(reserved)", false, NumberTarget::kSingle},
    {"(reserved)", true, NumberTarget::kInt32},
    {"AgeLimit1", true, NumberTarget::kSingle},
    {"AgeLimit2", true, NumberTarget::kSingle},
    {"PassLevel", false, NumberTarget::kSingle},
    {"FailLevel", false, NumberTarget::kSingle},
}};

// Puts entry `index` of kConfigEntries, read as `text` or as `value`, in
// its place in `config`.
void StoreConfigEntry(DoorConfig& config, size_t index, Text text, double value);

// A configuration whose data (the bytes before the first 1Ah) holds no CR,
// as a Linux editor writes it, with each LF of the data made CR LF; any
// other file as it is. Sets `converted` when it changed the bytes.
std::string HostLineEnds(std::string_view bytes, bool* converted = nullptr);

// Holds YEARGATE.CFG, open on channel 1, whole and puts its line ends right
// (HostLineEnds) for the entries' reads; returns whether it changed them.
bool PrepareConfig(Program& program);

// The level entry (6 PassLevel, 7 FailLevel) that would break DOOR.SYS, or
// 0: one holding a CR, an LF or a 1Ah byte would give the drop file another
// line or end it early. A 1Ah ends the data, so no value read holds one; a
// FailLevel written across one is cut short by it, which channel 1 shows:
// the read met the end of the data at the 1Ah and the line goes on after it.
int BrokenLevelEntry(Program& program, const Text& pass_level, const Text& fail_level);

// Opens YEARGATE.CFG on channel 1, which stays open, and reads the entries;
// a level that would break DOOR.SYS is error 5.
DoorConfig LoadConfig(Program& program);

}  // namespace yg

#endif  // YEARGATE_DOOR_CONFIG_H_
