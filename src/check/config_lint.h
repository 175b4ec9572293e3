// Settings in YEARGATE.CFG that the door reads without a failure but that
// are seldom what the sysop meant: a typo that opens the gate, entries that
// moved, bytes an editor added. Works on the file's bytes alone (and, for
// a missing file, the names beside it); reads and writes nothing.
#ifndef YEARGATE_CHECK_CONFIG_LINT_H_
#define YEARGATE_CHECK_CONFIG_LINT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yg {

enum class ConfigWarningKind : uint8_t {
  kUtf16,             // the file is UTF-16 text
  kByteOrderMark,     // a UTF-8 byte-order mark before DropFileDir
  kAgeLimitNotNumber, // "l8", "1O", "18 years"
  kBothLimitsZero,    // every age passes
  kOnlyAgeLimit1,     // AgeLimit1 alone: the highest age that passes, not the lowest
  kLimitsCrossed,     // AgeLimit1 above AgeLimit2: no age passes
  kSameLevels,        // PassLevel is FailLevel: the age decides nothing
  kTwoEntries,        // a comma: one line holds two entries
  kNeverRead,         // text after the seventh entry
  kTrailingBlank,     // a tab or a quoted blank at the end of an entry
  kNearName,          // YEARGATE.CFG missing, a name like it present
};

struct ConfigWarning {
  ConfigWarningKind kind;
  int line = 0;         // from 1; 0 for the file as a whole
  std::string raw;      // the bytes it is about, as the file holds them
  std::string message;  // "warning: ...", one line, every byte printable
};

// One entry of YEARGATE.CFG as the door reads it, and where it stood.
struct ConfigEntryAt {
  size_t start = 0;  // its first byte in the data, the blanks before it skipped
  size_t end = 0;    // where the next entry's read begins
  int line = 0;      // the line of `start`, from 1
  std::string text;  // a text entry's value
  double value = 0;  // a numeric entry's value, narrowed to its target
};

// The data the door reads (the bytes before the first 1Ah, line ends put
// right as the door puts them) and its entries, as far as the door gets
// before it would stop with an error.
struct ConfigReading {
  std::string data;
  std::vector<ConfigEntryAt> entries;
};
ConfigReading ReadConfigEntries(std::string_view bytes);

// The warnings for a YEARGATE.CFG of these bytes, in the order of the file.
std::vector<ConfigWarning> LintConfig(std::string_view bytes);

// The warnings for a directory without YEARGATE.CFG that holds these names
// (its host names, in any order).
std::vector<ConfigWarning> LintMissingConfig(const std::vector<std::string>& names);

// Whether the warnings say the gate is open: every age passes.
bool GateOpen(const std::vector<ConfigWarning>& warnings);

}  // namespace yg

#endif  // YEARGATE_CHECK_CONFIG_LINT_H_
