/*
 * Checks CommandLineAnswer by its results: the help must name the documents it is handed, in order
 * and within a console's width, and only a lone --help or --version may be answered. The first
 * test runs a table of installations through one set of checks; the second goes through lists of
 * arguments.
 */
#include "door/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yg {
namespace {

TEST(CommandLineAnswer, HelpNamesTheDocumentsInTheHostsWords) {
  struct Case {
    const char* host;
    HelpDocuments documents;
    // The last piece must also be the very end of the help, so a case without a location ends with
    // its example configuration.
    std::vector<const char*> pieces;  // each in the help, in this order
  };
  const std::vector<Case> cases = {
      {"POSIX",
       {"yeargate(1), yeargate-check(1), yeargate.cfg(5)", "setup.md in /x", "/x/EXAMPLE.CFG", ""},
       {"usage: yeargate\n", "yeargate-check\n",
        "Manual pages: yeargate(1), yeargate-check(1), yeargate.cfg(5)\n",
        "Guides: setup.md in /x\n", "Example configuration: /x/EXAMPLE.CFG\n"}},
      // A list wider than a console goes on under its first item.
      {"POSIX, many guides",
       {"yeargate(1)", "quickstart.md, setup.md, apply.md, log.md, troubleshooting.md in /usr/share/doc/yeargate",
        "/x/EXAMPLE.CFG", ""},
       {"yeargate-check\n", "yeargate-apply\n", "Manual pages: yeargate(1)\n",
        "Guides: quickstart.md, setup.md, apply.md, log.md,\n"
        "        troubleshooting.md in /usr/share/doc/yeargate\n",
        "Example configuration: /x/EXAMPLE.CFG\n"}},
      {"Windows",
       {"yeargate.html, yeargate.cfg.html", "windows.md, setup.md", "YEARGATE.CFG.example",
        "All of them are beside yeargate.exe."},
       {"usage: yeargate\n", "Manual pages: yeargate.html, yeargate.cfg.html\n",
        "Guides: windows.md, setup.md\n", "Example configuration: YEARGATE.CFG.example\n",
        "All of them are beside yeargate.exe.\n"}},
  };
  for (const Case& c : cases) {
    std::optional<std::string> help = CommandLineAnswer({"--help"}, "1.2.3", c.documents);
    // A missing answer stops the test here, because the checks below dereference it.
    ASSERT_TRUE(help) << c.host;
    size_t at = 0;
    for (const char* piece : c.pieces) {
      size_t found = help->find(piece, at);
      ASSERT_NE(found, std::string::npos) << c.host << ": " << piece << " in\n" << *help;
      // The next search starts where this piece begins, so a piece that stands only before its
      // predecessor is not found.
      at = found;
    }
    EXPECT_TRUE(help->ends_with(c.pieces.back())) << c.host << ": " << *help;
    // Measures each line without its line end: 79 bytes pass, 80 fail.
    for (size_t start = 0, end; (end = help->find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_LT(end - start, 80u) << c.host << ": " << help->substr(start, end - start);
    }
  }
}

TEST(CommandLineAnswer, OnlyHelpOrVersionAloneAnswers) {
  using Args = std::vector<std::string_view>;
  // All four views are empty, which the help takes as empty lists and no location line.
  const HelpDocuments none{};
  EXPECT_TRUE(CommandLineAnswer({"--help"}, "1.2.3", none));
  EXPECT_EQ(CommandLineAnswer({"--version"}, "1.2.3", none), "yeargate 1.2.3 (Yeargate v1.00)\n");
  // What a BBS passes is not the door's to answer; /? is the check's alone.
  for (const Args& args : {Args{}, Args{"--help", "--version"}, Args{"-h"}, Args{"--HELP"},
                           Args{"/?"}, Args{"1"}, Args{"/sbbs/node1/door.sys", "--help"}}) {
    // A failure prints the number of arguments, which tells the empty and the two-argument lists
    // from the single ones.
    EXPECT_FALSE(CommandLineAnswer(args, "1.2.3", none)) << args.size();
  }
}

}  // namespace
}  // namespace yg
