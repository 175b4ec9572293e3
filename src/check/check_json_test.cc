/*
 * Checks the two text converters byte by byte and the shape of the document for a directory that
 * could not be entered. The JSON library serves as the judge of valid UTF-8, since its dump throws
 * on anything else.
 */
#include "check/check_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/host.h"

namespace yg {
namespace {

TEST(DosTextAsUtf8, EveryByteIsACharacterOfItsOwn) {
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = DosTextAsUtf8(all);
  // Valid UTF-8 (dump refuses anything else), 256 characters, no two alike.
  EXPECT_EQ(nlohmann::json::parse(nlohmann::json(utf8).dump()), utf8);
  std::set<std::string> seen;
  // Converts the bytes one at a time; a set keeps equal strings once, so 256 members mean that no
  // two bytes share a character.
  for (int b = 0; b < 256; ++b) seen.insert(DosTextAsUtf8(std::string(1, static_cast<char>(b))));
  EXPECT_EQ(seen.size(), 256u);
  EXPECT_EQ(DosTextAsUtf8("REN\x82"), "REN\u00E9");
  EXPECT_EQ(DosTextAsUtf8("\xB0\xDB\xE1\xFF"), "\u2591\u2588\u00DF\u00A0");
  EXPECT_EQ(DosTextAsUtf8("C:\\BBS\t"), "C:\\BBS\t");
}

TEST(HostTextAsUtf8, KeepsUtf8AndEscapesTheRest) {
  // Where host names are DOS text, the function converts by code page 437 and the escapes expected
  // below do not occur.
  if (kHostNameBytes != HostNameBytes::kAsKept) GTEST_SKIP() << "the host's names are DOS text";
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"/srv/bbs/node1", "/srv/bbs/node1"},
      {"/srv/caf\xC3\xA9", "/srv/caf\xC3\xA9"},     // UTF-8 as it is
      {"/srv/caf\xE9", "/srv/caf\\xE9"},            // Latin-1
      {"/a\\xb", "/a\\x5Cxb"},                      // a literal "\x"
      {"/a\\b", "/a\\b"},                           // other backslashes as they are
      {"\xC0\xAF", "\\xC0\\xAF"},                   // an overlong "/"
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"\xE2\x82", "\\xE2\\x82"},                   // cut short
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},     // outside the BMP
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostTextAsUtf8(c.bytes), c.text) << c.bytes;
    // Comparing texts would not show that an expected value is itself malformed; dump does.
    EXPECT_NO_THROW((void)nlohmann::json(HostTextAsUtf8(c.bytes)).dump()) << c.bytes;
  }
}

TEST(FormatJson, ADirectoryNotEnteredHasEveryFieldNull) {
  CheckedDirectory missing;
  missing.given = "nowhere";
  // `report` stays unset, which is what makes "entered" false.
  missing.refused = "cannot enter nowhere";
  missing.exit_status = 2;
  nlohmann::json doc = nlohmann::json::parse(FormatJson({missing}, 2, "9.9"));
  EXPECT_EQ(doc["version"], "9.9");
  const nlohmann::json& d = doc["directories"][0];
  EXPECT_EQ(d["entered"], false);
  for (const char* field : {"current_directory", "caller", "age", "level", "verdict", "error",
                            "drop_file", "drop_directory_problem"}) {
    // Must stop the test on failure: on a const object, operator[] with an absent key is undefined
    // behaviour.
    ASSERT_TRUE(d.contains(field)) << field;
    EXPECT_TRUE(d[field].is_null()) << field;
  }
  // Lists are empty arrays and not null, so a program can loop over them without a test.
  for (const char* field : {"entries", "files", "warnings", "further_errors"}) {
    EXPECT_EQ(d[field], nlohmann::json::array()) << field;
  }
}

}  // namespace
}  // namespace yg
