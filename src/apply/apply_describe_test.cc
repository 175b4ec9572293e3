/*
 * Checks the report's lines against sources made in memory, so no YEARGATE.APPLY is read from
 * disk. Read() makes a source as if the file had been read, and Has() looks for a fragment in any
 * line, which leaves the tests free of line order. Paths under /no are expected to be absent; the
 * door program beside the tests serves where a file must exist and pass the trust rules.
 */
#include "apply/apply_describe.h"

#include "apply/apply_command.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace yg {
namespace {

// `path` is made up and only shown in messages, while `host_path` names a real file for the trust
// rules to examine.
ApplySource Read(const std::string& bytes) {
  ApplySource source;
  source.state = ApplySource::State::kRead;
  source.path = "/bbs/node1/YEARGATE.APPLY";
  source.bytes = bytes;
  // A file that passes the rules where the build does: the door beside the tests.
  source.host_path = JoinPath(ProgramDirectory(), DoorProgramName());
  return source;
}

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

TEST(ApplyDescribe, NothingWithoutAFile) {
  // A default ApplySource has to count as missing: a refused or read one gives at least one line.
  EXPECT_TRUE(DescribeApply(ApplySource{}, "").empty());
  EXPECT_EQ(ApplySection({}), "");
}

TEST(ApplyDescribe, ARefusedFileIsAWarning) {
  ApplySource source;
  source.state = ApplySource::State::kRefused;
  source.path = "/bbs/YEARGATE.APPLY";
  source.problem = "not a regular file";
  auto lines = DescribeApply(source, "");
  ASSERT_EQ(lines.size(), 1u);
  // rfind from position 0 can match only at the start, so this tests the prefix.
  EXPECT_EQ(lines[0].rfind("warning: ", 0), 0u);
  EXPECT_TRUE(Has(lines, "not a regular file"));
}

TEST(ApplyDescribe, EachLevelsCommandsAndWhatOtherLevelsGet) {
  std::string dir = "/e/config";
  std::string config_dir = WithTrailingSeparator(dir);
  // Two groups in one value must become two commands, one for each. The missing tool adds a
  // warning but does not keep the commands from being shown.
  auto lines = DescribeApply(Read("package = enigma\ntool = /no/oputil.js\nbbs = " + dir +
                                  "\nlevel.20 = +adults ~minors\n"),
                             "");
  EXPECT_TRUE(Has(lines, "level 20: /no/oputil.js --config " + config_dir + " user group "
                         "'<login name, line 36>' +adults"));
  EXPECT_TRUE(Has(lines, "level 20: /no/oputil.js --config " + config_dir + " user group "
                         "'<login name, line 36>' '~minors'"));
  EXPECT_TRUE(Has(lines, "any other level: nothing is applied"));
  EXPECT_TRUE(Has(lines, "warning: tool /no/oputil.js is missing"));

  lines = DescribeApply(Read("package = synchronet-jsexec\ntool = /no/jsexec\nbbs = /no/ctrl\n"),
                        "/no/yeargate-level.js");
  // The plan is built with level 99, so finding '<level>' here proves that the last argument was
  // replaced.
  EXPECT_TRUE(Has(lines, "any other level (0 to 99): /no/jsexec -c/no/ctrl /no/yeargate-level.js "
                         "'<user number, line 26>' '<level>'"));
  EXPECT_TRUE(Has(lines, "warning: script /no/yeargate-level.js is missing"));
  EXPECT_TRUE(Has(lines, "warning: bbs /no/ctrl is not a directory"));
}

TEST(ApplyDescribe, EveryProblemIsAWarning) {
  auto lines = DescribeApply(Read("package = wwiv\npakage = x\nlevel.20 = 30\n"), "");
  // One parse must report all four, so an early problem may not hide a later one. The report ends
  // after them, before the checks on programs could add more.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("warning: ", 0) == 0; }),
            4);  // pakage, no tool, no bbs, the set
  EXPECT_TRUE(Has(lines, "applies nothing until"));
  std::string section = ApplySection(lines);
  // The newline directly before "warning: " shows that ApplySection does not indent warnings.
  EXPECT_NE(section.find("\nwarning: YEARGATE.APPLY line 2: unknown key"), std::string::npos);
}

// The check's words for one caller are the run's decision: the commands it
// runs, nothing (no error) for a level not listed, a warning for a failure.
TEST(ApplyDescribe, ForOneCallerWhatTheRunDecides) {
  // A kRun decision needs a tool that passes ToolTrustFaults, so the door program takes the tool's
  // place; the test only reads its name in the line.
  const std::string wwiv = "package = wwiv\ntool = " + JoinPath(ProgramDirectory(), DoorProgramName()) +
                           "\nbbs = /tmp\nlevel.20 = 3\n";
  CallerRecord caller{"20", "14", "JANE", "JANE CALLER"};
  auto lines = DescribeApplyFor(Read(wwiv), "", caller, "10");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("this caller (user \"14\", \"JANE\") at level \"20\": runs "),
            std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("--user=14 --asv=3"), std::string::npos) << lines[0];

  // The level still changes, from 20 to 10, so the decision is asked for; the map holds only 20.
  caller.level = "10";
  lines = DescribeApplyFor(Read(wwiv), "", caller, "20");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("nothing is applied (no level.10 line in YEARGATE.APPLY), and that is "
                          "no error"),
            std::string::npos) << lines[0];

  caller.level = "20";
  caller.user_number = "fourteen";
  lines = DescribeApplyFor(Read(wwiv), "", caller, "10");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("warning: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("is not a number"), std::string::npos) << lines[0];

  // The user number is still bad, but old and new level are both 20, so the unchanged level must
  // be answered first and without a warning.
  lines = DescribeApplyFor(Read(wwiv), "", caller, "20");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("the level stays \"20\": nothing is applied"), std::string::npos);
}

}  // namespace
}  // namespace yg
