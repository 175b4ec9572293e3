/*
 * Pins down the exact text of the log and failure lines, the environment handed to a tool, and the
 * encoding of the door's account. The expected strings are compared whole, so a change of wording
 * or escaping in ShownValue or ToolFailure has to be made here as well. The environment test reads
 * this process's real variables, so it checks chosen entries and not the full list.
 */
#include "apply/apply_run.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door_account.h"

namespace yg {
namespace {

TEST(ApplyLines, OneLineWhateverTheCallerTypedOrTheToolSaid) {
  // Control bytes and inner quotes become \x and two capital hex digits, so a newline is shown as
  // \x0A and cannot break the line.
  EXPECT_EQ(ShownValue("A\nB\rC\x1b[2J \"q\""), "\"A\\x0AB\\x0DC\\x1B[2J \\x22q\\x22\"");
  std::string longer(600, 'x');
  std::string text = ShownValue(longer);
  EXPECT_EQ(text, "\"" + std::string(200, 'x') + "\"...");
}

TEST(ApplyLines, AFailingToolIsToldWithWhatItSaidOnEitherStream) {
  const ToolArgv argv{"/opt/wwiv/wwivutil", "users", "asv"};
  // The values of each result are end, code, start_error, out and err, in that order. Standard
  // output is quoted only when the tool failed and standard error is empty, which is why "User
  // groups modified" with exit 0 gives an empty line.
  struct Case {
    ToolResult result;
    std::string line;
  } cases[] = {
      {{ToolResult::End::kExited, 1, "", "", "\nno user 14\n"},
       "/opt/wwiv/wwivutil exited with 1: \"no user 14\""},
      {{ToolResult::End::kExited, 1, "", "said on out\n", "said on err\n"},
       "/opt/wwiv/wwivutil exited with 1: \"said on err\""},
      {{ToolResult::End::kExited, 1, "", "", ""}, "/opt/wwiv/wwivutil exited with 1"},
      {{ToolResult::End::kExited, 0, "", "User groups modified\n", ""}, ""},
      {{ToolResult::End::kExited, 0, "", "", "warning: x\n"},
       "/opt/wwiv/wwivutil exited with 0 but reported errors: \"warning: x\""},
      {{ToolResult::End::kTimedOut, 0, "", "", ""},
       "/opt/wwiv/wwivutil did not finish in 10 s and was killed"},
      {{ToolResult::End::kNotStarted, 0, "No such file or directory", "", ""},
       "/opt/wwiv/wwivutil cannot be run: No such file or directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToolFailure(argv, c.result), c.line);
}

TEST(ApplyLines, TheToolsEnvironmentIsSmallAndTheFileOverridesIt) {
  ApplyConfig config;
  // An entry without "=" asks for this process's own value and is dropped when there is none.
  config.env = {"PATH=/opt/node/bin:/usr/bin", "YEARGATE_TEST_UNSET_NAME", "NODE_ENV=production"};
  std::vector<std::string> env = ToolEnvironment(config);
  EXPECT_NE(std::find(env.begin(), env.end(), "PATH=/opt/node/bin:/usr/bin"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "NODE_ENV=production"), env.end());
  // rfind with position 0 matches only at the start, so this is a test for a prefix.
  for (const std::string& entry : env) {
    EXPECT_NE(entry.rfind("YEARGATE_TEST_UNSET_NAME", 0), 0u) << entry;
    EXPECT_NE(entry.rfind("GTEST_", 0), 0u) << entry;
    EXPECT_NE(entry.rfind(kDoorAccountVariable, 0), 0u) << entry;
  }
  // The file's PATH must replace the default entry in place, not follow it as a second one.
  EXPECT_EQ(std::count_if(env.begin(), env.end(),
                          [](const std::string& e) { return e.rfind("PATH=", 0) == 0; }),
            1);
}

TEST(DoorAccountText, EveryByteComesBackAndAPartOfOneIsNone) {
  DoorAccountValues values{" 14 ", "JANE CALLER", "x\ny\0z:9 \xFF", "10", "20", "2049:77"};
  // Built with a length because a bare literal ends at its first NUL; the 10 bytes take in the
  // inner NUL, the 0xFF and the literal's closing NUL.
  values.alias = std::string("x\ny\0z:9 \xFF", 10);
  std::string text = DoorAccountText(values);
  std::optional<DoorAccountValues> back = ParseDoorAccount(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->user_number, " 14 ");
  EXPECT_EQ(back->alias, values.alias);
  EXPECT_EQ(back->old_level, "10");
  EXPECT_EQ(back->new_level, "20");
  EXPECT_EQ(back->replaced, "2049:77");
  // Every shorter piece, the empty one included, must be refused, so an account cut off midway is
  // never taken for a change.
  for (size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_FALSE(ParseDoorAccount(text.substr(0, cut))) << cut;
  }
  EXPECT_FALSE(ParseDoorAccount(text + "x"));
}

}  // namespace
}  // namespace yg
