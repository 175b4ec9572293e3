/*
 * Turns a caller's level into the argument lists that apply it with the configured package's tool.
 * BuildApplyPlan maps the level through AppliedValue, then lays out the arguments by package, each
 * list begun by ToolStart; the plan it returns holds either commands or a failure text. It does
 * not call CallerProblem, so whoever builds a plan has to ask that first. ShowCommand turns a
 * finished list into text for people to read.
 */
#include "apply/apply_command.h"

#include <algorithm>

#include "text/shown_text.h"

namespace yg {

namespace {

// The cap of nine digits keeps the number within a signed 32-bit integer. Leading zeros pass, so
// "007" is accepted, while "000" fails for want of a nonzero digit.
bool IsUserNumber(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         std::any_of(text.begin(), text.end(), [](char c) { return c != '0'; });
}

bool HasNul(const std::string& text) { return text.find('\0') != std::string::npos; }


// Each placeholder in `arg` replaced by its value, in one pass: a value that
// itself holds "%alias%" stays as it is.
std::string Substitute(const std::string& arg, const std::string& level,
                       const CallerRecord& caller) {
  const std::pair<std::string_view, const std::string*> values[] = {
      {"%level%", &level},
      {"%user_number%", &caller.user_number},
      {"%alias%", &caller.alias},
      {"%name%", &caller.name},
  };
  std::string out;
  size_t at = 0;
  while (at < arg.size()) {
    bool replaced = false;
    // With level "20", "%level%%" becomes "20%": the placeholder matches and `at` jumps past it,
    // then the last "%" matches nothing and is copied as it is. Near the end of `arg`, compare()
    // takes just the characters that are left, so a cut-off placeholder such as "%lev" stays
    // literal.
    if (arg[at] == '%') {
      for (const auto& [placeholder, value] : values) {
        if (arg.compare(at, placeholder.size(), placeholder) == 0) {
          out += *value;
          at += placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += arg[at++];
  }
  return out;
}

// The tool, run through its interpreter when the file names one.
ToolArgv ToolStart(const ApplyConfig& config) {
  ToolArgv argv;
  // With an interpreter set, it becomes argv[0] and the tool's path its first argument.
  if (!config.node.empty()) argv.push_back(config.node);
  argv.push_back(config.tool);
  return argv;
}

}  // namespace

std::optional<std::string> AppliedValue(const ApplyConfig& config, const std::string& level) {
  // A listed level wins even when its value is empty; the fallback below is for levels with no
  // entry.
  auto it = config.levels.find(level);
  if (it != config.levels.end()) return it->second;
  if (config.package == ApplyPackage::kCommand ||
      config.package == ApplyPackage::kSynchronetJsexec) {
    return level;
  }
  return std::nullopt;
}

std::string WithTrailingSeparator(const std::string& dir) {
  // An empty path stays empty, since adding "/" would make it the root directory.
  if (dir.empty() || dir.back() == '/' || dir.back() == '\\') return dir;
  return dir + "/";  // Windows takes it as well as a backslash
}

std::optional<std::string> CallerProblem(const ApplyConfig& config, const CallerRecord& caller) {
  // Checked for every package: program arguments are C strings, so a NUL would cut the value
  // short.
  for (const std::string* value : {&caller.level, &caller.user_number, &caller.alias, &caller.name}) {
    if (HasNul(*value)) return "the drop file holds a NUL byte where the tool needs text";
  }
  switch (config.package) {
    case ApplyPackage::kEnigma:
      if (caller.alias.empty()) {
        return "the login name (DOOR.SYS line " + std::to_string(kAliasLine) + ") is empty";
      }
      if (caller.alias.front() == '-') {
        return "the login name " + ShowText(caller.alias) + " (DOOR.SYS line " +
               std::to_string(kAliasLine) + ") starts with \"-\" and would read as an option";
      }
      break;
    case ApplyPackage::kWwiv:
    case ApplyPackage::kSynchronetJsexec:
      if (!IsUserNumber(caller.user_number)) {
        return "the user number " + ShowText(caller.user_number) + " (DOOR.SYS line " +
               std::to_string(kUserNumberLine) + ") is not a number from 1";
      }
      break;
    // The arguments come from the configuration here, so no field has a required form beyond the
    // NUL check.
    case ApplyPackage::kCommand:
      break;
  }
  return std::nullopt;
}

ApplyPlan BuildApplyPlan(const ApplyConfig& config, const CallerRecord& caller,
                         const std::string& script) {
  ApplyPlan plan;
  std::optional<std::string> value = AppliedValue(config, caller.level);
  if (!value) {
    plan.failure = "no level." + caller.level + " line in " + kApplyFileName +
                   ": the " + std::string(PackageWord(config.package)) +
                   " package applies only the levels it lists";
    return plan;
  }
  switch (config.package) {
    case ApplyPackage::kEnigma:
      // One group a call: a second one would be read as a user name.
      for (const std::string& group : EnigmaGroups(*value)) {
        ToolArgv argv = ToolStart(config);
        argv.insert(argv.end(), {"--config", WithTrailingSeparator(config.bbs), "user", "group",
                                 caller.alias, group});
        plan.commands.push_back(std::move(argv));
      }
      break;
    case ApplyPackage::kWwiv: {
      ToolArgv argv = ToolStart(config);
      argv.insert(argv.end(), {"--bbsdir=" + config.bbs, "users", "asv",
                               "--user=" + caller.user_number, "--asv=" + *value});
      plan.commands.push_back(std::move(argv));
      break;
    }
    case ApplyPackage::kSynchronetJsexec: {
      // The emptiness test is needed because all_of is true for an empty range. "5" and "99" pass;
      // "100" fails on its length.
      if (value->empty() || value->size() > 2 ||
          !std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        plan.failure = "the level " + ShowText(*value) + " is not a Synchronet level (0 to 99): give "
                       "a level." + caller.level + " line in " + kApplyFileName;
        return plan;
      }
      ToolArgv argv = ToolStart(config);
      argv.insert(argv.end(), {"-c" + config.bbs,
                               config.script.empty() ? script : config.script,
                               caller.user_number, *value});
      plan.commands.push_back(std::move(argv));
      break;
    }
    case ApplyPackage::kCommand: {
      ToolArgv argv = ToolStart(config);
      // Each configured argument yields exactly one, even when the value put in is empty or holds
      // spaces.
      for (const std::string& arg : config.args) argv.push_back(Substitute(arg, *value, caller));
      plan.commands.push_back(std::move(argv));
      break;
    }
  }
  // Only the ENiGMA case can get here without a command, when its value gives no groups; the
  // others add one or have returned.
  if (plan.commands.empty()) plan.failure = "level." + caller.level + " names no group";
  return plan;
}

std::string ShowCommand(const ToolArgv& argv) {
  std::string out;
  for (const std::string& arg : argv) {
    if (!out.empty()) out += ' ';
    // An empty argument has to be quoted or it would vanish from the line; a leading "~" because a
    // shell would expand it.
    bool plain = !arg.empty() && arg.front() != '~' && std::all_of(arg.begin(), arg.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             std::string_view("-_./=+~:,@%").find(c) != std::string_view::npos;
    });
    if (plain) {
      out += arg;
      continue;
    }
    out += '\'';
    for (char c : arg) {
      // A single quote cannot stand inside single quotes, so the string is closed, an escaped
      // quote added and the string reopened: it's becomes 'it'\''s'.
      if (c == '\'') {
        out += "'\\''";
      } else if (c == '\n') {
        // Written as an escape, so the shown command stays on one line.
        out += "'$'\\n''";
      } else {
        out += c;
      }
    }
    out += '\'';
  }
  return out;
}

}  // namespace yg
