/*
 * Checks name conversion, short names, part keys and wildcard matching, mostly through tables of
 * inputs and expected results. Each test calls one pure text function and compares what comes
 * back, so no state passes between tests and their order doesn't matter. A name the rules refuse
 * is expected as an empty optional, which keeps refusal apart from any converted name. The table
 * loops stream the input into the failure message, because the assertion's line is the same for
 * every row.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace yg {
namespace {

// "synchronet" has ten bytes and no dot: eight stay in the base and "ET" becomes the extension.
// "abcdefghijkl" also loses its last byte, since only three fit there.
TEST(EightThreeNameTest, GivesTheDosNameOfAHostName) {
  const struct {
    std::string host;
    std::string dos;
  } cases[] = {
      {"door.sys", "DOOR.SYS"},
      {"synchronet", "SYNCHRON.ET"},
      {"abcdefghijkl", "ABCDEFGH.IJK"},
      {"node1", "NODE1"},
      {"file.text", "FILE.TEX"},
      {"NODE1", "NODE1"},
      {"a b", "A B"},
      {"caf\xe9", "CAF\xe9"},  // only a-z are raised
      {"a~1.txt", "A~1.TXT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EightThreeName(c.host), std::optional<std::string>(c.dos)) << c.host;
  }
}

// "abcdefghi.txt" is refused although "abcdefghijkl" converts: the ninth byte has already started
// the extension, so the dot after it counts as a second one.
TEST(EightThreeNameTest, RefusesNamesTheRulesRefuse) {
  const char* refused[] = {"",      ".profile", "abcdefghi.txt", "a.b.c", "abc.",
                           "a+b",   "a,b",      "a:b",           "a;b",   "a<b",
                           "a=b",   "a>b",      "x[1]",          "a|b",   "a\"b",
                           "a*b",   "a?b",      "tab\tname"};
  for (const char* name : refused) EXPECT_EQ(EightThreeName(name), std::nullopt) << name;
  // The explicit length keeps the zero byte in the string; a plain literal would end at "a", which
  // is a valid name.
  EXPECT_EQ(EightThreeName(std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(EightThreeName("*.txt", true), std::optional<std::string>("*.TXT"));
}

// Number and tilde share the eight base bytes: "~12" takes three, so only VERYL remains. "..." has
// no usable byte and leaves the tail alone.
TEST(ShortNameTest, KeepsSixUsableBytesAndThreeOfTheLastExtension) {
  const struct {
    std::string host;
    unsigned number;
    std::string dos;
  } cases[] = {
      {"my.door.sys", 1, "MYDOOR~1.SYS"},
      {".profile", 2, "PROFIL~2"},
      {"abcdefghi.txt", 3, "ABCDEF~3.TXT"},
      {"a+b.c+d", 1, "AB~1.CD"},
      {"a.b.extension", 1, "AB~1.EXT"},
      {"abc.", 4, "ABC~4"},
      {"verylongname.x.y", 12, "VERYL~12.Y"},  // the base yields to the number
      {"...", 1, "~1"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortName(c.host, c.number), c.dos) << c.host;
}

// Both yeargate names give YEARGATE.-NO, because "-node1" is cut to three bytes before its digit.
// A DOS form therefore doesn't identify one host entry.
TEST(DosFormTest, EightThreeFormElseTheFirstShortName) {
  struct {
    std::string host;
    std::string dos;
  } cases[] = {
      {"door.sys", "DOOR.SYS"},       {"synchronet", "SYNCHRON.ET"},
      {"yeargate-node1", "YEARGATE.-NO"}, {"yeargate-node2", "YEARGATE.-NO"},
      {"my.door.sys", "MYDOOR~1.SYS"}, {".doors", "DOORS~1"},
      {"bbs.v2.1", "BBSV2~1.1"},     {"a\\b", "AB~1"},
  };
  for (const auto& c : cases) EXPECT_EQ(DosForm(c.host), c.dos) << c.host;
}

TEST(TypedInDosShapeTest, OnlyAPartTheRulesLeaveButForItsCase) {
  EXPECT_TRUE(TypedInDosShape("SYNCHRON.ET"));
  EXPECT_TRUE(TypedInDosShape("door.sys"));
  EXPECT_TRUE(TypedInDosShape("NODE1"));
  EXPECT_FALSE(TypedInDosShape("synchronet"));       // cut into an extension
  EXPECT_FALSE(TypedInDosShape("yeargate-node3"));   // cut and reshaped
  EXPECT_FALSE(TypedInDosShape("DOOR.SYSX"));        // extension cut
  EXPECT_FALSE(TypedInDosShape("bbs.v2.1"));         // refused
  EXPECT_FALSE(TypedInDosShape(".doors"));
}

TEST(PartKeyTest, TakesAPartToItsDosForm) {
  EXPECT_EQ(PartKey("DOOR.SYS"), std::optional<std::string>("DOOR.SYS"));
  EXPECT_EQ(PartKey("door.sys"), std::optional<std::string>("DOOR.SYS"));
  EXPECT_EQ(PartKey("ABC."), std::optional<std::string>("ABC"));
  EXPECT_EQ(PartKey("."), std::nullopt);
  EXPECT_EQ(PartKey(".."), std::nullopt);
  EXPECT_EQ(PartKey("A.B."), std::nullopt);
  EXPECT_EQ(PartKey("*.*"), std::nullopt);
  EXPECT_EQ(PartKey("*.*", true), std::optional<std::string>("*.*"));
  EXPECT_EQ(PartKey("*.", true), std::optional<std::string>("*"));
}

// "D*X.SYS" matches because nothing after the star in its half counts. "*" alone has an empty
// extension, so it rejects DOOR.SYS.
TEST(MatchesPatternTest, MatchesNameAndExtensionApart) {
  const struct {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "DOOR.SYS", true},      {"*.*", "NODE1", true},
      {"*", "NODE1", true},           {"*", "DOOR.SYS", false},
      {"DOOR.SYS", "DOOR.SYS", true}, {"DOOR.SYS", "DOOR.SYX", false},
      {"DOOR.SY?", "DOOR.SYS", true}, {"DOOR.SY?", "DOOR.SY", true},
      {"D*.SYS", "DOORFILE.SYS", true}, {"D*X.SYS", "DOORFILE.SYS", true},
      {"*.TMP", "DOORFILE.TMP", true}, {"*.TMP", "DOOR.SYS", false},
      {"?", "A", true},               {"?", "AB", false},
      {"DOOR", "DOOR.SYS", false},    {"DOOR.*", "DOOR", true},
      {"*.S*", "DOOR.SYS", true},     {"????????.???", "MYDOOR~1.SYS", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

}  // namespace
}  // namespace yg
