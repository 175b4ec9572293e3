/*
 * Feeds literal file texts to ParseApplyFile and checks what comes back: a filled config for good
 * texts, or no config and the expected problems for bad ones. A table of bad texts drives one
 * parameterized test, each row holding a single fault, while a separate test puts several faults
 * in one text. EnigmaGroups is also called directly. Nothing here touches the disk or keeps state
 * between tests.
 */
#include "apply/apply_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yg {
namespace {

TEST(ApplyFile, ReadsKeysLevelsCommentsAndBothLineEnds) {
  // The last line has no line end, so this also covers a file that stops without one.
  ApplyFileParse parse = ParseApplyFile(
      "# ENiGMA on node 1\r\n"
      "  package = enigma  \r\n"
      "\ttool=/opt/enigma/oputil.js\n"
      "bbs = /opt/enigma/config\r\n"
      "\n"
      "level.20 = +adults ~minors\n"
      "level.10 = ~adults +minors");
  // The message is evaluated only when the assertion fails, and front() then relies on a missing
  // config coming with at least one problem.
  ASSERT_TRUE(parse.config) << parse.problems.front();
  const ApplyConfig& c = *parse.config;
  EXPECT_EQ(c.package, ApplyPackage::kEnigma);
  EXPECT_EQ(c.tool, "/opt/enigma/oputil.js");
  EXPECT_EQ(c.bbs, "/opt/enigma/config");
  EXPECT_EQ(c.levels.at("20"), "+adults ~minors");
  EXPECT_EQ(c.levels.at("10"), "~adults +minors");
}

TEST(ApplyFile, CommandArgsSplitOnBlanks) {
  ApplyFileParse parse = ParseApplyFile(
      "package = command\ntool = /usr/local/bin/setlevel\n"
      "args =  --user=%user_number%   %level%\t\"%alias%\"\n");
  ASSERT_TRUE(parse.config);
  // Runs of blanks give no empty arguments, and quotes are ordinary characters that stay in the
  // argument.
  EXPECT_EQ(parse.config->args,
            (std::vector<std::string>{"--user=%user_number%", "%level%", "\"%alias%\""}));
}

using namespace std::literals;

struct BadFile {
  // A view with its own length, so the row that holds a NUL reaches the parser whole; a plain C
  // string would end there.
  std::string_view text;
  const char* problem;  // a part of the one problem reported
};

class ApplyFileProblems : public testing::TestWithParam<BadFile> {};

TEST_P(ApplyFileProblems, EachIsReportedAndNothingIsTaken) {
  ApplyFileParse parse = ParseApplyFile(GetParam().text);
  EXPECT_FALSE(parse.config);
  // Exactly one: an unknown package, for example, must not also be reported as a missing one.
  ASSERT_EQ(parse.problems.size(), 1u) << testing::PrintToString(parse.problems);
  EXPECT_NE(parse.problems[0].find(GetParam().problem), std::string::npos) << parse.problems[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyFileProblems,
    testing::Values(
        BadFile{"tool = x\n", "no package"},
        BadFile{"package = mystic\ntool = x\n", "unknown package \"mystic\""},
        BadFile{"package = command\n", "no tool"},
        BadFile{"package = wwiv\ntool = /w/wwivutil\n", "no bbs"},
        BadFile{"package = command\ntool = x\nwhat ever\n", "line 3: no \"=\""},
        BadFile{"package = command\ntool = x\npakage = wwiv\n", "line 3: unknown key \"pakage\""},
        BadFile{"package = command\ntool = x\ntool = y\n", "line 3: \"tool\" is given twice"},
        BadFile{"package = command\ntool = x\nlevel.20 = a\nlevel.20 = b\n",
                "\"level.20\" is given twice"},
        BadFile{"package = command\ntool = x\nlevel. = 5\n", "names no level"},
        BadFile{"package = command\ntool = x\nlevel.20 =\n", "level.20 has no value"},
        BadFile{"package = command\ntool = x\nargs = %levle%\n", "unknown placeholder %levle%"},
        BadFile{"package = command\ntool = x\nbbs = /b\n", "bbs is not used"},
        BadFile{"package = wwiv\ntool = x\nbbs = /b\nargs = a\n", "args is only for"},
        BadFile{"package = wwiv\ntool = x\nbbs = /b\nnode = /n\n", "node is only for"},
        BadFile{"package = enigma\ntool = x\nbbs = /b\nscript = s\n", "script is only for"},
        BadFile{"package = enigma\ntool = x\nbbs = /b\nlevel.20 = adults\n",
                "not a list of groups"},
        BadFile{"package = enigma\ntool = x\nbbs = /b\nlevel.20 = + ~x\n",
                "not a list of groups"},
        BadFile{"package = wwiv\ntool = x\nbbs = /b\nlevel.20 = 11\n", "auto-validation set"},
        BadFile{"package = wwiv\ntool = x\nbbs = /b\nlevel.20 = two\n", "auto-validation set"},
        BadFile{"package = synchronet-jsexec\ntool = x\nbbs = /b\nlevel.20 = 100\n",
                "not a Synchronet level"},
        BadFile{"package = command\ntool = x\nargs = a\0b\n"sv, "line 3: holds a NUL"}));

TEST(ApplyFile, EveryProblemIsListed) {
  // Parsing goes on after a bad line, and the checks of the whole file still run.
  ApplyFileParse parse = ParseApplyFile("package = wwiv\nfoo = 1\nlevel.20 = 99\n");
  EXPECT_FALSE(parse.config);
  EXPECT_EQ(parse.problems.size(), 4u);  // foo, no tool, no bbs, the set
}

TEST(ApplyFile, PercentSignsOtherThanPlaceholdersStand) {
  // Only a word between two percent signs is taken for a placeholder. Two may touch, as in
  // %level%%name%.
  ApplyFileParse parse =
      ParseApplyFile("package = command\ntool = x\nargs = 100% 50%off %% %level%%name%\n");
  ASSERT_TRUE(parse.config) << parse.problems.front();
}

TEST(ApplyFile, EnigmaGroups) {
  EXPECT_EQ(EnigmaGroups(" +adults\t~minors "),
            (std::vector<std::string>{"+adults", "~minors"}));
  EXPECT_TRUE(EnigmaGroups("").empty());
  // One bad member empties the whole list; the good group before it is not returned.
  EXPECT_TRUE(EnigmaGroups("+adults minors").empty());
}

}  // namespace
}  // namespace yg
