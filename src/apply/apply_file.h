// YEARGATE.APPLY: how yeargate-apply puts the level the door set into the
// BBS's own user record. A plain "key = value" file, one a line.
#ifndef YEARGATE_APPLY_APPLY_FILE_H_
#define YEARGATE_APPLY_APPLY_FILE_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yg {

inline constexpr char kApplyFileName[] = "YEARGATE.APPLY";
// A real one is a few hundred bytes.
inline constexpr size_t kApplyFileLimit = size_t{64} << 10;

enum class ApplyPackage : uint8_t { kEnigma, kWwiv, kSynchronetJsexec, kCommand };

// The word the file names the package by.
std::string_view PackageWord(ApplyPackage package);

struct ApplyConfig {
  ApplyPackage package = ApplyPackage::kCommand;
  std::string tool;    // the program run (oputil.js, wwivutil, jsexec, the command)
  std::string bbs;     // the BBS's configuration or data directory
  std::vector<std::string> args;  // command: the arguments, placeholders unreplaced
  std::string node;    // enigma: the program that runs oputil.js, when not run itself
  std::string script;  // synchronet-jsexec: the script, when not the installed one
  // What the tool's environment holds beyond the default: NAME (its value
  // from this program's environment) or NAME=value, each.
  std::vector<std::string> env;
  // What to apply for each level the door sets, keyed by the level as the
  // door writes it on line 15.
  std::map<std::string, std::string> levels;
};

// The placeholders a command's arguments may hold.
inline constexpr std::string_view kPlaceholders[] = {"%level%", "%user_number%", "%alias%",
                                                     "%name%"};

struct ApplyFileParse {
  std::optional<ApplyConfig> config;  // only when there is no problem
  std::vector<std::string> problems;  // every one found, each one line
};

// Reads the file's bytes: LF or CR LF line ends, '#' at the start of a line
// (after blanks) for a comment, blanks around keys and values ignored.
ApplyFileParse ParseApplyFile(std::string_view bytes);

// The groups of an ENiGMA value, "+adults ~minors": each a '+' or '~' and a
// name; empty when the value is not such a list.
std::vector<std::string> EnigmaGroups(std::string_view value);

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_FILE_H_
