/*
 * Checks the argument lists built for each package, the refusal of unusable caller values and the
 * shell-style display. The plan cases run from file text through ParseApplyFile to BuildApplyPlan,
 * so they cover the parser and the builder together. Each case compares whole argument lists,
 * which catches a value that was split, joined or moved. The remaining tests change one caller
 * value at a time or call the small helpers directly.
 */
#include "apply/apply_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yg {
namespace {

// A file that does not parse fails the test with its problems printed; the default config then
// lets the test go on instead of reading an empty optional.
ApplyConfig Parsed(const std::string& text) {
  ApplyFileParse parse = ParseApplyFile(text);
  EXPECT_TRUE(parse.config) << testing::PrintToString(parse.problems);
  return parse.config.value_or(ApplyConfig{});
}

// These values pass CallerProblem for every package. The name holds a blank, so a command that
// split it would show up as an extra argument.
CallerRecord Caller(const std::string& level) {
  return {.level = level, .user_number = "7", .alias = "Jane", .name = "JANE CALLER"};
}

// One file and one level with the plan they should give. A case that expects a failure lists no
// commands, since a failed plan holds none.
struct PlanCase {
  std::string name;
  std::string file;
  std::string level;
  std::vector<ToolArgv> commands;
  std::string failure;  // a part of it; empty for none
};

class ApplyPlans : public testing::TestWithParam<PlanCase> {};

TEST_P(ApplyPlans, BuildTheArgumentsExactly) {
  const PlanCase& c = GetParam();
  // The script path is passed for every package, but only synchronet-jsexec puts it in a command,
  // and a `script` line in the file wins over it, as JsexecNamedScript shows.
  ApplyPlan plan = BuildApplyPlan(Parsed(c.file), Caller(c.level), "/usr/share/yeargate/y.js");
  EXPECT_EQ(plan.commands, c.commands);
  // A successful plan must have an exactly empty failure, while a failed one is matched by a part
  // of its message, so the wording around that part may change.
  if (c.failure.empty()) {
    EXPECT_EQ(plan.failure, "");
  } else {
    EXPECT_NE(plan.failure.find(c.failure), std::string::npos) << plan.failure;
  }
}

// The directory has no trailing slash here, yet the expected commands hold "/e/config/". Level 20
// lists two groups and so gives two commands.
const char kEnigma[] =
    "package = enigma\ntool = /e/oputil.js\nbbs = /e/config\n"
    "level.20 = +adults ~minors\nlevel.10 = +minors\n";
const char kWwiv[] = "package = wwiv\ntool = /w/wwivutil\nbbs = /w\nlevel.20 = 3\n";
// The trailing slash is kept as written, which gives "-c/s/ctrl/". Level 20 maps to 50, and level
// 10 is left to stand for itself.
const char kJsexec[] = "package = synchronet-jsexec\ntool = /s/exec/jsexec\nbbs = /s/ctrl/\n"
                       "level.20 = 50\n";
// Covers placeholders that are a whole argument and ones within a longer argument: "lvl%level%"
// gives "lvladult" for level 20 and "lvl10" for the unlisted level 10.
const char kCommand[] = "package = command\ntool = /bin/setlevel\n"
                        "args = -u %user_number% --name=%name% %alias% lvl%level%\n"
                        "level.20 = adult\n";

// The last argument names each test after its case. GoogleTest wants such names unique and made of
// letters, digits or underscores, so a new case needs a name without blanks or dashes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyPlans,
    testing::Values(
        PlanCase{"EnigmaOneCallPerGroup", kEnigma, "20",
                 {{"/e/oputil.js", "--config", "/e/config/", "user", "group", "Jane", "+adults"},
                  {"/e/oputil.js", "--config", "/e/config/", "user", "group", "Jane", "~minors"}},
                 ""},
        PlanCase{"EnigmaMinor", kEnigma, "10",
                 {{"/e/oputil.js", "--config", "/e/config/", "user", "group", "Jane", "+minors"}},
                 ""},
        PlanCase{"EnigmaUnlistedLevel", kEnigma, "30", {}, "no level.30 line"},
        PlanCase{"EnigmaThroughNode",
                 "package = enigma\ntool = oputil.js\nnode = /usr/bin/node\nbbs = c/\n"
                 "level.20 = +adults\n",
                 "20",
                 {{"/usr/bin/node", "oputil.js", "--config", "c/", "user", "group", "Jane",
                   "+adults"}},
                 ""},
        PlanCase{"Wwiv", kWwiv, "20",
                 {{"/w/wwivutil", "--bbsdir=/w", "users", "asv", "--user=7", "--asv=3"}}, ""},
        PlanCase{"WwivUnlistedLevel", kWwiv, "10", {}, "no level.10 line"},
        PlanCase{"JsexecMapped", kJsexec, "20",
                 {{"/s/exec/jsexec", "-c/s/ctrl/", "/usr/share/yeargate/y.js", "7", "50"}}, ""},
        PlanCase{"JsexecAsItself", kJsexec, "10",
                 {{"/s/exec/jsexec", "-c/s/ctrl/", "/usr/share/yeargate/y.js", "7", "10"}}, ""},
        PlanCase{"JsexecNamedScript",
                 "package = synchronet-jsexec\ntool = j\nbbs = c\nscript = /x/level.js\n", "10",
                 {{"j", "-cc", "/x/level.js", "7", "10"}}, ""},
        PlanCase{"JsexecLevelItCannotTake", kJsexec, "120", {}, "not a Synchronet level"},
        PlanCase{"CommandMapped", kCommand, "20",
                 {{"/bin/setlevel", "-u", "7", "--name=JANE CALLER", "Jane", "lvladult"}}, ""},
        PlanCase{"CommandAsItself", kCommand, "10",
                 {{"/bin/setlevel", "-u", "7", "--name=JANE CALLER", "Jane", "lvl10"}}, ""}),
    [](const testing::TestParamInfo<PlanCase>& each) { return each.param.name; });

TEST(ApplyCommand, ValuesAreNeverReadAgainOrSplit) {
  // A value that holds blanks, quotes, shell syntax, a newline or another
  // placeholder is one argument, as it stands.
  ApplyConfig config = Parsed("package = command\ntool = /t\nargs = %alias% x%name%y\n");
  CallerRecord caller = Caller("10");
  // The alias ends in "%name%" and the name is "%alias%", so a second pass over either result
  // would change it and fail the comparison.
  caller.alias = "a b'\"; rm -rf / $(id) `id` %name%\nnext";
  caller.name = "%alias%";
  ApplyPlan plan = BuildApplyPlan(config, caller);
  ASSERT_EQ(plan.commands.size(), 1u);
  EXPECT_EQ(plan.commands[0], (ToolArgv{"/t", caller.alias, "x%alias%y"}));
}

TEST(ApplyCommand, CallerProblems) {
  ApplyConfig enigma = Parsed(kEnigma);
  ApplyConfig wwiv = Parsed(kWwiv);
  ApplyConfig jsexec = Parsed(kJsexec);
  ApplyConfig command = Parsed(kCommand);
  // First the unchanged caller has to pass for all four packages, so that the refusals below can
  // only come from the value changed.
  CallerRecord c = Caller("20");
  for (const ApplyConfig* config : {&enigma, &wwiv, &jsexec, &command}) {
    EXPECT_FALSE(CallerProblem(*config, c));
  }
  c.alias = "--config=/tmp/evil/";
  EXPECT_TRUE(CallerProblem(enigma, c));
  c.alias = "";
  EXPECT_TRUE(CallerProblem(enigma, c));
  // The login name is still empty here, which matters to the enigma package alone.
  EXPECT_FALSE(CallerProblem(wwiv, c));
  // In turn: empty, zero, a letter, a sign, a trailing blank, and ten digits where nine are the
  // most. The command package takes them all, as it sets no form for the number.
  for (const char* number : {"", "0", "x7", "-7", "7 ", "1234567890"}) {
    c.user_number = number;
    EXPECT_TRUE(CallerProblem(wwiv, c)) << number;
    EXPECT_TRUE(CallerProblem(jsexec, c)) << number;
    EXPECT_FALSE(CallerProblem(command, c)) << number;
  }
  c = Caller("20");
  // The length is given because a string built from the literal alone would end at the NUL and
  // hold just "JANE".
  c.name = std::string("JANE\0X", 6);
  EXPECT_TRUE(CallerProblem(command, c));
}

TEST(ApplyCommand, TrailingSeparator) {
  EXPECT_EQ(WithTrailingSeparator("/e/config"), "/e/config/");
  EXPECT_EQ(WithTrailingSeparator("/e/config/"), "/e/config/");
  // A backslash at the end counts as a separator too, so no slash is added.
  EXPECT_EQ(WithTrailingSeparator("C:\\enigma\\config\\"), "C:\\enigma\\config\\");
}

TEST(ApplyCommand, ShownAsAShellWouldTakeIt) {
  // One argument for each rule: plain text, a leading "~", a single quote, a blank and a newline.
  EXPECT_EQ(ShowCommand({"/w/wwivutil", "--user=7", "~minors", "it's", "a b", "x\ny"}),
            "/w/wwivutil --user=7 '~minors' 'it'\\''s' 'a b' 'x'$'\\n''y'");
}

}  // namespace
}  // namespace yg
