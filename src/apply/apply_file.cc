/*
 * Parses YEARGATE.APPLY in two passes that share the Parser's maps. ReadLines splits the bytes
 * into keys and level lines, noting the line number of each; Run then checks them, which has to
 * wait because the package decides which keys are allowed and what a level's value may be, and its
 * line may come last. Both passes add to one list of problems and carry on, so a single parse
 * reports as much as it can. A config is handed out only when that list is empty.
 */
#include "apply/apply_file.h"

#include <algorithm>
#include <array>
#include <utility>

namespace yg {

namespace {

struct PackageName {
  ApplyPackage package;
  std::string_view word;
};
// Read in both directions: Run looks a word up and PackageWord looks a package up. A package
// without a row here could not be chosen in a file and would print as "?".
constexpr std::array<PackageName, 4> kPackages{{
    {ApplyPackage::kEnigma, "enigma"},
    {ApplyPackage::kWwiv, "wwiv"},
    {ApplyPackage::kSynchronetJsexec, "synchronet-jsexec"},
    {ApplyPackage::kCommand, "command"},
}};

constexpr std::string_view kLevelPrefix = "level.";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Returns a view into the same bytes, so the result is valid only as long as they are. CR is no
// blank here, which lets ReadLines find a stray one.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Runs of blanks count as one separator and quotes mean nothing, so "a  'b c'" gives three words:
// a, 'b and c'. Empty text gives no words.
std::vector<std::string> SplitBlanks(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The limit of 9 digits keeps std::stol in WholeNumberIn from overflowing: 999999999 fits even a
// 32-bit long. Signs and blanks are refused.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Both bounds are included. Leading zeros do not matter to the range: "007" counts as 7.
bool WholeNumberIn(std::string_view text, long low, long high) {
  if (!AllDigits(text)) return false;
  long value = std::stol(std::string(text));
  return value >= low && value <= high;
}

std::string Quoted(std::string_view text) {
  std::string out(1, '"');
  out.append(text);
  out += '"';
  return out;
}

// A "%word%" in an argument that is none of the four placeholders: a typing
// slip that would reach the tool as it stands.
std::optional<std::string> UnknownPlaceholder(std::string_view arg) {
  for (size_t at = arg.find('%'); at != std::string_view::npos; at = arg.find('%', at)) {
    size_t end = arg.find('%', at + 1);
    if (end == std::string_view::npos) break;
    std::string_view candidate = arg.substr(at, end - at + 1);
    bool word = candidate.size() > 2 &&
                std::all_of(candidate.begin() + 1, candidate.end() - 1, [](char c) {
                  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
                });
    // The closing '%' may open the next word, so the search resumes on it. In "50%-%levl%" the
    // pair "%-%" is no word; starting again at its second '%' finds "%levl%", which is returned.
    if (!word) {
      at = end;
      continue;
    }
    if (std::find(std::begin(kPlaceholders), std::end(kPlaceholders), candidate) ==
        std::end(kPlaceholders)) {
      return std::string(candidate);
    }
    // Here the closing '%' is used up by a known placeholder, so the search goes on after it.
    at = end + 1;
  }
  return std::nullopt;
}

// A value with the line it stood on, so that problems found in the second pass can still name the
// line.
struct Entry {
  std::string value;
  int line = 0;
};

// Good for one Run: the result is moved out at the end. `bytes_` is a view, so the caller's bytes
// must outlive the parser, but the maps and the result hold copies.
class Parser {
 public:
  explicit Parser(std::string_view bytes) : bytes_(bytes) {}
  ApplyFileParse Run();

 private:
  void Problem(int line, const std::string& text) {
    std::string where = std::string(kApplyFileName);
    if (line > 0) where += " line " + std::to_string(line);
    result_.problems.push_back(where + ": " + text);
  }
  void ReadLines();
  void CheckLevel(ApplyPackage package, const std::string& level, const Entry& entry);

  std::string_view bytes_;
  std::map<std::string, Entry> keys_;
  std::map<std::string, Entry> levels_;
  ApplyFileParse result_;
};

void Parser::ReadLines() {
  int number = 0;
  size_t at = 0;
  while (at < bytes_.size()) {
    size_t end = bytes_.find('\n', at);
    // A last line without LF is still read; `at` then passes the end and stops the loop.
    if (end == std::string_view::npos) end = bytes_.size();
    std::string_view line = bytes_.substr(at, end - at);
    at = end + 1;
    ++number;
    // Takes off one CR only, the one of a CR LF ending. Any other CR stays and is reported as a
    // problem.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view content = Trim(line);
    if (content.empty() || content.front() == '#') continue;
    if (content.find('\0') != std::string_view::npos || content.find('\r') != std::string_view::npos) {
      Problem(number, "holds a NUL or CR byte");
      continue;
    }
    // The first "=" divides the line, so "env = TERM=ansi" has the value "TERM=ansi".
    size_t equals = content.find('=');
    if (equals == std::string_view::npos) {
      Problem(number, "no \"=\" between a key and its value: " + Quoted(content));
      continue;
    }
    std::string key(Trim(content.substr(0, equals)));
    std::string value(Trim(content.substr(equals + 1)));
    if (key.empty()) {
      Problem(number, "no key before \"=\"");
      continue;
    }
    bool level = key.compare(0, kLevelPrefix.size(), kLevelPrefix) == 0;
    if (level) {
      std::string name = key.substr(kLevelPrefix.size());
      // Only blanks and an empty name are refused: a level is kept as text, so level.20 and
      // level.020 are different keys.
      if (name.empty() || std::any_of(name.begin(), name.end(), IsBlank)) {
        Problem(number, "the key " + Quoted(key) + " names no level (level.20 = ...)");
        continue;
      }
      // emplace keeps the first entry when the key is already there, so `it` gives the line of the
      // first one for the message.
      auto [it, added] = levels_.emplace(name, Entry{value, number});
      if (!added) {
        Problem(number, Quoted(key) + " is given twice (line " +
                            std::to_string(it->second.line) + " too)");
      }
      continue;
    }
    static constexpr std::string_view kKeys[] = {"package", "tool", "bbs", "args", "node",
                                                 "script", "env"};
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      Problem(number, "unknown key " + Quoted(key) +
                          " (package, tool, bbs, args, node, script, env or level.N)");
      continue;
    }
    auto [it, added] = keys_.emplace(key, Entry{value, number});
    if (!added) {
      Problem(number, Quoted(key) + " is given twice (line " + std::to_string(it->second.line) +
                          " too)");
    }
  }
}

// Checks the form of one level's value for the package. Run stores the value whether or not it
// passes, which does no harm because a recorded problem withholds the whole config.
void Parser::CheckLevel(ApplyPackage package, const std::string& level, const Entry& entry) {
  const std::string& value = entry.value;
  std::string key = "level." + level;
  if (value.empty()) {
    Problem(entry.line, key + " has no value");
    return;
  }
  switch (package) {
    case ApplyPackage::kEnigma:
      if (EnigmaGroups(value).empty()) {
        Problem(entry.line, key + " = " + Quoted(value) +
                                " is not a list of groups to add (+name) and take away (~name)");
      }
      break;
    case ApplyPackage::kWwiv:
      if (!WholeNumberIn(value, 1, 10)) {
        Problem(entry.line,
                key + " = " + Quoted(value) + " is not an auto-validation set (1 to 10)");
      }
      break;
    case ApplyPackage::kSynchronetJsexec:
      if (!WholeNumberIn(value, 0, 99)) {
        Problem(entry.line, key + " = " + Quoted(value) + " is not a Synchronet level (0 to 99)");
      }
      break;
    case ApplyPackage::kCommand:
      // The command package gives the value no form of its own, so anything but an empty one is
      // accepted.
      break;
  }
}

ApplyFileParse Parser::Run() {
  ReadLines();
  ApplyConfig config;
  // Null means the key is absent, while an entry with an empty value means it was given with
  // nothing after "=". The checks below treat both as missing but can name a line only for the
  // second.
  auto get = [&](const char* key) -> const Entry* {
    auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : &it->second;
  };

  const Entry* package = get("package");
  bool known = false;
  if (package == nullptr || package->value.empty()) {
    Problem(package ? package->line : 0,
            "no package (enigma, wwiv, synchronet-jsexec or command)");
  } else {
    for (const PackageName& p : kPackages) {
      if (package->value == p.word) {
        config.package = p.package;
        known = true;
      }
    }
    if (!known) {
      Problem(package->line, "unknown package " + Quoted(package->value) +
                                 " (enigma, wwiv, synchronet-jsexec or command)");
    }
  }

  const Entry* tool = get("tool");
  if (tool == nullptr || tool->value.empty()) {
    Problem(tool ? tool->line : 0, "no tool (the program to run)");
  } else {
    config.tool = tool->value;
  }

  // Without a known package there is no telling which keys and level values are right, so these
  // checks are skipped rather than adding misleading problems. The tool is checked above because
  // every package needs one.
  if (known) {
    const ApplyPackage p = config.package;
    std::string word(PackageWord(p));
    const Entry* bbs = get("bbs");
    if (p == ApplyPackage::kCommand) {
      if (bbs) Problem(bbs->line, "bbs is not used by the command package: use args");
    } else if (bbs == nullptr || bbs->value.empty()) {
      Problem(bbs ? bbs->line : 0, "no bbs (the BBS's " +
                                       std::string(p == ApplyPackage::kEnigma ? "config"
                                                   : p == ApplyPackage::kWwiv ? "main"
                                                                              : "ctrl") +
                                       " directory) for the " + word + " package");
    } else {
      config.bbs = bbs->value;
    }
    if (const Entry* args = get("args")) {
      if (p != ApplyPackage::kCommand) {
        Problem(args->line, "args is only for the command package");
      } else {
        // Split before any placeholder is replaced, so each word of the file is one argument.
        config.args = SplitBlanks(args->value);
        for (const std::string& arg : config.args) {
          if (auto unknown = UnknownPlaceholder(arg)) {
            Problem(args->line, "unknown placeholder " + *unknown +
                                    " (%level%, %user_number%, %alias% or %name%)");
          }
        }
      }
    }
    if (const Entry* node = get("node")) {
      if (p != ApplyPackage::kEnigma) {
        Problem(node->line, "node is only for the enigma package");
      } else if (node->value.empty()) {
        Problem(node->line, "node has no value");
      } else {
        config.node = node->value;
      }
    }
    if (const Entry* script = get("script")) {
      if (p != ApplyPackage::kSynchronetJsexec) {
        Problem(script->line, "script is only for the synchronet-jsexec package");
      } else if (script->value.empty()) {
        Problem(script->line, "script has no value");
      } else {
        config.script = script->value;
      }
    }
    if (const Entry* env = get("env")) {
      for (const std::string& item : SplitBlanks(env->value)) {
        // With no "=" find gives npos and substr takes the whole item, so NAME and NAME=value
        // share one check. "TERM=ansi" passes; "2X=1" fails on its leading digit and "=x" on its
        // empty name. The parentheses admit Windows names such as ProgramFiles(x86). As items are
        // split at blanks, a value cannot hold one.
        std::string name = item.substr(0, item.find('='));
        bool good = !name.empty() && !(name[0] >= '0' && name[0] <= '9') &&
                    std::all_of(name.begin(), name.end(), [](char c) {
                      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '(' || c == ')';
                    });
        if (!good) {
          Problem(env->line, "env: " + Quoted(item) + " is not NAME or NAME=value");
        } else {
          config.env.push_back(item);
        }
      }
    }
    for (const auto& [level, entry] : levels_) {
      CheckLevel(p, level, entry);
      config.levels[level] = entry.value;
    }
  }
  // The only place `config` is set, which keeps the rule callers rely on: either a config or at
  // least one problem, never both.
  if (result_.problems.empty()) result_.config = std::move(config);
  return std::move(result_);
}

}  // namespace

std::string_view PackageWord(ApplyPackage package) {
  for (const PackageName& p : kPackages) {
    if (p.package == package) return p.word;
  }
  return "?";
}

// One bad word voids the whole list: "+adults minors" gives an empty result, as does a lone "+".
// CheckLevel reads an empty result as a fault in the value.
std::vector<std::string> EnigmaGroups(std::string_view value) {
  std::vector<std::string> groups = SplitBlanks(value);
  for (const std::string& group : groups) {
    if (group.size() < 2 || (group[0] != '+' && group[0] != '~')) return {};
  }
  return groups;
}

ApplyFileParse ParseApplyFile(std::string_view bytes) { return Parser(bytes).Run(); }

}  // namespace yg
