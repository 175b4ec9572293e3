/*
 * Holds ShapeFault, WildcardMatches and CheckFileName to fixed examples, then sends CheckFileName
 * random names. A fault comes back as text and agreement as an empty string, so a failing test
 * prints both the complaint and the name.
 */
#include "fuzz/file_name_harness.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace yg::fuzz {
namespace {

TEST(FileNameHarness, ShapeCheckTellsCanonicalNamesFromOthers) {
  // Doubled and trailing separators, an empty extension and wildcards all count as canonical.
  for (const char* good : {"C:\\", "C:\\DOOR.SYS", "C:\\BBS\\\\DOOR.SYS", "C:/A/B.C",
                           "C:\\ABCDEFGH.IJK\\", "C:\\ABC.", "C:\\*.SYS"}) {
    EXPECT_EQ(ShapeFault(good), "") << good;
  }
  // Lengths fail one past the limit: ABCDEFGH passes above with eight characters, ABCDEFGHI fails
  // here with nine.
  for (const char* bad : {"c:\\DOOR.SYS", "C:DOOR.SYS", "C:\\door.sys", "C:\\ABCDEFGHI",
                          "C:\\A.BCDE", "C:\\A.B.C", "C:\\.A", "C:\\A,B"}) {
    EXPECT_NE(ShapeFault(bad), "") << bad;
  }
  EXPECT_TRUE(WildcardMatches("*.SYS", "DOOR.SYS"));
  EXPECT_TRUE(WildcardMatches("DOOR.S?S", "DOOR.SYS"));
  // One "?" takes the R; the other four match past the end of the name.
  EXPECT_TRUE(WildcardMatches("DOO?????", "DOOR"));
  EXPECT_FALSE(WildcardMatches("*.SYS", "DOOR.TMP"));
}

TEST(FileNameHarness, NamesInARealTreeHoldTheirShapeAndLookUp) {
  NameTree tree;
  const std::vector<std::string> names = {
      "synchronet\\node1\\door.sys", "synchronet/node1/DOOR.SYS", "SYNCHRON.ET\\NODE1\\*.*",
      "@\\synchronet\\node1\\doorfile.tmp", "@\\*", "@\\?", "..\\x", "..\\..\\..\\..\\..\\..\\x",
      "long directory name\\file.txt", "LONG DIR.ECT\\FILE.TXT", "ABCDEF~1.TXT", "*.TXT",
      "x+y", "X~1", "HIDDEN~1", "pipe", "self\\self\\read.me", "dangling", "a.b.c\\inner",
      "A~1.C\\INNER\\DEEP.TXT", "empty\\*.*", "abc.", "./read.me", ".\\.\\YEARGATE.CFG",
      "C:", "C:\\", "D:\\X", "\\\\\\", "", "ABCDEFGHIJKL\\", "read.me\\x", std::string(200, 'a'),
  };
  for (const std::string& name : names) EXPECT_EQ(CheckFileName(tree, name), "") << name;

  // The fixed seed gives the same 300 names on each run, of 0 to 19 characters, so a failure can
  // be repeated.
  std::mt19937 random(11);
  const std::string alphabet = "aB.\\/*?:~1@ +";
  for (int round = 0; round < 300; ++round) {
    std::string name;
    size_t length = random() % 20;
    for (size_t i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
    ASSERT_EQ(CheckFileName(tree, name), "") << name;
  }
}

}  // namespace
}  // namespace yg::fuzz
