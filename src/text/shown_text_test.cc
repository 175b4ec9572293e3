#include "text/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yg {
namespace {

TEST(ShowText, QuotesAndEscapesWhatCannotBeShown) {
  struct Case {
    std::string text, shown;
  };
  const std::vector<Case> cases = {
      {"", "\"\""},
      {"JANE CALLER", "\"JANE CALLER\""},
      {"C:\\BBS\\NODE1", "\"C:\\BBS\\NODE1\""},  // backslashes stay plain
      {"10\t", "\"10\\x09\""},
      {"say \"hi\"", "\"say \\x22hi\\x22\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"\x81\xFF\x7F", "\"\\x81\\xFF\\x7F\""},
      {"C:\\xfiles", "\"C:\\x5Cxfiles\""},  // a backslash before x would read as an escape
      {"end\\", "\"end\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ShowText(c.text), c.shown) << c.text;
}

TEST(ShowLine, KeepsItsQuotesAndEscapesTheRestAsShowTextDoes) {
  EXPECT_EQ(ShowLine("level 20 for user 14 (\"JANE\") /opt/w\xE9ivutil\n"),
            "level 20 for user 14 (\"JANE\") /opt/w\\xE9ivutil\\x0A");
  EXPECT_EQ(ShowLine("user " + ShowText("A\nB")), "user \"A\\x0AB\"");
}

}  // namespace
}  // namespace yg
