#include "door/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yg {
namespace {

TEST(CommandLineAnswer, OnlyHelpOrVersionAloneAnswers) {
  using Args = std::vector<std::string_view>;
  std::optional<std::string> help = CommandLineAnswer({"--help"}, "1.2.3", "/x/EXAMPLE.CFG");
  ASSERT_TRUE(help);
  for (const char* piece : {"usage: yeargate", "yeargate-check", "yeargate(1)",
                            "yeargate-check(1)", "Example configuration: /x/EXAMPLE.CFG\n"}) {
    EXPECT_NE(help->find(piece), std::string::npos) << piece;
  }
  EXPECT_EQ(CommandLineAnswer({"--version"}, "1.2.3", ""), "yeargate 1.2.3 (Yeargate v1.00)\n");
  // What a BBS passes is not the door's to answer.
  for (const Args& args : {Args{}, Args{"--help", "--version"}, Args{"-h"}, Args{"--HELP"},
                           Args{"1"}, Args{"/sbbs/node1/door.sys", "--help"}}) {
    EXPECT_FALSE(CommandLineAnswer(args, "1.2.3", "")) << args.size();
  }
}

}  // namespace
}  // namespace yg
