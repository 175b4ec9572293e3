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

// A host path as a sysop pastes it: what shows stays as it is, in the
// log's reading of bytes past ASCII; what cannot be seen, or would split
// the line or drive a terminal, is escaped.
TEST(QuoteHostPath, KeepsWhatShowsAndEscapesTheRest) {
  struct Case {
    std::string path, utf8, code_page;  // shown when the log reads UTF-8, or its code page
  };
  const std::vector<Case> cases = {
      {"/srv/bbs/yeargate-node1/DOOR.SYS", "\"/srv/bbs/yeargate-node1/DOOR.SYS\"",
       "\"/srv/bbs/yeargate-node1/DOOR.SYS\""},
      {"C:\\BBS\\NODE1\\DOOR.SYS", "\"C:\\BBS\\NODE1\\DOOR.SYS\"",
       "\"C:\\BBS\\NODE1\\DOOR.SYS\""},
      // UTF-8 of two, three and four bytes reads as it is.
      {"/srv/\xC5\x81ukasz/\xE2\x82\xAC/\xF0\x9F\x98\x80", "\"/srv/\xC5\x81ukasz/\xE2\x82\xAC/\xF0\x9F\x98\x80\"",
       "\"/srv/\xC5\x81ukasz/\xE2\x82\xAC/\xF0\x9F\x98\x80\""},
      // A byte-order mark shows nothing: a name that holds one looks like
      // one without it, so it is written out.
      {"/srv/\xEF\xBB\xBFnode1", "\"/srv/\\xEF\\xBB\\xBFnode1\"", "\"/srv/\xEF\xBB\xBFnode1\""},
      // Zero-width, direction and line-separating characters, a C1 control.
      {"a\xE2\x80\x8B" "b\xE2\x80\xAE" "c\xE2\x80\xA8" "d\xC2\x85",
       "\"a\\xE2\\x80\\x8Bb\\xE2\\x80\\xAEc\\xE2\\x80\\xA8d\\xC2\\x85\"",
       "\"a\xE2\x80\x8B" "b\xE2\x80\xAE" "c\xE2\x80\xA8" "d\xC2\x85\""},
      // Malformed: a Latin-1 byte, an overlong slash, a surrogate, a cut sequence.
      {"caf\xE9/\xC0\xAF/\xED\xA0\x80/\xE2\x82",
       "\"caf\\xE9/\\xC0\\xAF/\\xED\\xA0\\x80/\\xE2\\x82\"",
       "\"caf\xE9/\xC0\xAF/\xED\xA0\x80/\xE2\x82\""},
      // Control bytes, the quote, and a backslash before x, in both readings.
      {"/a\r\nb\x1B[2J\x7F\"c\\xd", "\"/a\\x0D\\x0Ab\\x1B[2J\\x7F\\x22c\\x5Cxd\"",
       "\"/a\\x0D\\x0Ab\\x1B[2J\\x7F\\x22c\\x5Cxd\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteHostPath(c.path, true), c.utf8) << c.path;
    EXPECT_EQ(QuoteHostPath(c.path, false), c.code_page) << c.path;
  }
}

}  // namespace
}  // namespace yg
