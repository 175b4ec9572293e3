#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace yg {
namespace {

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

TEST(EightThreeNameTest, RefusesNamesTheRulesRefuse) {
  const char* refused[] = {"",      ".profile", "abcdefghi.txt", "a.b.c", "abc.",
                           "a+b",   "a,b",      "a:b",           "a;b",   "a<b",
                           "a=b",   "a>b",      "x[1]",          "a|b",   "a\"b",
                           "a*b",   "a?b",      "tab\tname"};
  for (const char* name : refused) EXPECT_EQ(EightThreeName(name), std::nullopt) << name;
  EXPECT_EQ(EightThreeName(std::string("a\0b", 3)), std::nullopt);
  EXPECT_EQ(EightThreeName("*.txt", true), std::optional<std::string>("*.TXT"));
}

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

TEST(DosDirectoryTest, NumbersShortNamesInByteOrderOfHostNames) {
  std::vector<DosEntry> entries =
      DosDirectory({"zeta.a.b", "door.sys", ".hidden", "alpha.x.y", "DOOR.SYS"});
  std::vector<std::string> hosts;
  std::vector<std::string> dos;
  for (const DosEntry& e : entries) {
    hosts.push_back(e.host);
    dos.push_back(e.dos);
  }
  EXPECT_EQ(hosts, (std::vector<std::string>{".hidden", "DOOR.SYS", "alpha.x.y", "door.sys",
                                             "zeta.a.b"}));
  EXPECT_EQ(dos, (std::vector<std::string>{"HIDDEN~1", "DOOR.SYS", "ALPHAX~2.Y", "DOOR.SYS",
                                           "ZETAA~3.B"}));
}

TEST(FindEntryTest, PrefersTheExactHostNameThenTheFirstInByteOrder) {
  auto host_of = [](const std::vector<std::string>& names, const std::string& key) {
    std::vector<DosEntry> entries = DosDirectory(names);
    std::optional<size_t> i = FindEntry(entries, key);
    return i ? entries[*i].host : std::string("(none)");
  };
  EXPECT_EQ(host_of({"door.sys", "DOOR.SYS", "door.sysx"}, "DOOR.SYS"), "DOOR.SYS");
  EXPECT_EQ(host_of({"door.sysx", "door.sys"}, "DOOR.SYS"), "door.sys");
  EXPECT_EQ(host_of({"abcdefghijkl", "abcdefghijk"}, "ABCDEFGH.IJK"), "abcdefghijk");
  EXPECT_EQ(host_of({"my.door.sys"}, "MYDOOR~1.SYS"), "my.door.sys");
  EXPECT_EQ(host_of({"door.sys"}, "DOOR.SY"), "(none)");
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

TEST(SplitDosPath, DriveDirectoriesAndLastPart) {
  struct {
    std::string name;
    bool ok;
    int drive;  // -1: none named
    std::vector<std::string> dirs;
    std::string leaf;
  } cases[] = {
      {"C:\\BBS\\NODE1\\DOOR.SYS", true, 2, {"BBS", "NODE1"}, "DOOR.SYS"},
      {"d:/bbs//door.sys", true, 3, {"bbs"}, "door.sys"},
      {"\\DOOR.SYS", true, -1, {}, "DOOR.SYS"},
      {"C:\\BBS\\", true, 2, {}, "BBS"},
      {"C:\\", false, 0, {}, ""},
      {"C:DOOR.SYS", false, 0, {}, ""},
      {"DOOR.SYS", false, 0, {}, ""},
      {"1:\\DOOR.SYS", false, 0, {}, ""},
      {"C:\\BBS\\..\\DOOR.SYS", false, 0, {}, ""},
      {"C:\\.\\DOOR.SYS", false, 0, {}, ""},
      {std::string("C:\\DO\0OR.SYS", 11), false, 0, {}, ""},
  };
  for (const auto& c : cases) {
    DosPath path;
    ASSERT_EQ(SplitDosPath(c.name, path), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(path.drive ? int{*path.drive} : -1, c.drive) << c.name;
    EXPECT_EQ(path.dirs, c.dirs) << c.name;
    EXPECT_EQ(path.leaf, c.leaf) << c.name;
  }
}

}  // namespace
}  // namespace yg
