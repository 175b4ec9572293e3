/*
 * Checks how typed names become canonical ones, which errors refuse them, and how the host's own
 * spelling is carried along. Most tests form a name against a fake disk whose current directory is
 * C:\BBS and compare the text; others plant a failure in a drive query to see it mapped. A run
 * over random bytes then checks that nothing but a formed name or error 64 or 68 comes out. The
 * last test compares the host parts with the canonical name.
 */
#include "files/file_name.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/expect_raises.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_platform.h"
#include "runtime/program.h"

namespace yg {
namespace {

// Formed names are cached in the program by their typed text alone. A program for each test keeps
// them apart, and a test that changes the drive or directory midway has to use a text it has not
// formed yet.
class FileNameTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.disk().SetCurrentDirectory('C', "BBS"); }

  FakePlatform fake;
  Program program{fake};
};

struct NameCase {
  std::string input;
  std::string canonical;
  bool pattern;
};

TEST_F(FileNameTest, CanonicalForms) {
  const NameCase cases[] = {
      {"door.sys", "C:\\BBS\\DOOR.SYS", false},
      {"..\\LOGS\\A.TXT", "C:\\LOGS\\A.TXT", false},
      {"\\door.sys", "C:\\DOOR.SYS", false},
      {"\\DOOR.SYS", "C:\\DOOR.SYS", false},
      {"c:door.sys", "C:\\BBS\\DOOR.SYS", false},
      {"C:\\BBS\\\\door.sys", "C:\\BBS\\\\DOOR.SYS", false},  // doubled, kept
      {"/bbs/node1/door.sys", "C:/BBS/NODE1/DOOR.SYS", false},
      {"\\bbs/x.y", "C:\\BBS/X.Y", false},
      {"ABCDEFGHIJKL", "C:\\BBS\\ABCDEFGH.IJK", false},
      {"readme.text", "C:\\BBS\\README.TEX", false},
      {"abc.", "C:\\BBS\\ABC.", false},
      {".\\a.txt", "C:\\BBS\\A.TXT", false},
      {"\\BBS\\.", "C:\\BBS\\", false},
      {"\\BBS\\..", "C:\\", false},
      {"a\\..\\b", "C:\\BBS\\B", false},
      {"", "C:\\BBS\\", false},
      {"C:", "C:\\BBS\\", false},
      {"a b.txt", "C:\\BBS\\A B.TXT", false},
      {"\xe9t\xe9.txt", "C:\\BBS\\\xe9T\xe9.TXT", false},
      {"*.tmp", "C:\\BBS\\*.TMP", true},
      {"door.?", "C:\\BBS\\DOOR.?", true},
      {"abcdefgh*", "C:\\BBS\\ABCDEFGH.*", true},
      {"\\a*\\b.txt", "C:\\A*\\B.TXT", false},  // a pattern byte in an earlier part
  };
  // Traced for ABCDEFGHIJKL: eight bytes fill the base, the ninth, I, starts an extension, J and K
  // complete it and L is dropped, giving ABCDEFGH.IJK.
  for (const NameCase& c : cases) {
    CanonicalName result = NormalizeFileName(program, c.input);
    EXPECT_EQ(result.name, c.canonical) << c.input;
    EXPECT_EQ(result.pattern, c.pattern) << c.input;
  }
}

TEST_F(FileNameTest, SameFileWhateverTheCase) {
  // The two texts differ, so the second is really formed and not taken from the cache.
  std::string dir = "C:\\BBS";
  EXPECT_EQ(NormalizeFileName(program, dir + "\\door.sys").name,
            NormalizeFileName(program, dir + "\\DOOR.SYS").name);
}

TEST_F(FileNameTest, CurrentDirectoryAtTheRoot) {
  // With no directory parts to add, only the root's single separator may stand before the name.
  fake.disk().SetCurrentDirectory('C', "");
  EXPECT_EQ(NormalizeFileName(program, "door.sys").name, "C:\\DOOR.SYS");
}

TEST_F(FileNameTest, OtherDriveUsesItsOwnCurrentDirectory) {
  fake.disk().SetCurrentDirectory('D', "WORK\\NODE1");
  EXPECT_EQ(NormalizeFileName(program, "d:x.txt").name, "D:\\WORK\\NODE1\\X.TXT");
  // Drives count from 0 for A, so 3 is D. The ".." then takes NODE1 off that drive's directory and
  // leaves WORK.
  fake.disk().current_drive = 3;
  EXPECT_EQ(NormalizeFileName(program, "..\\y").name, "D:\\WORK\\Y");
}

// Some rows fail for less plain reasons. In ABCDEFGHI.TXT the ninth byte has already started the
// extension, so the typed dot counts as a second one. In ..\..\x the first ".." removes BBS and
// the second finds nothing left to remove. The explicit length 3 keeps the zero byte inside its
// string.
TEST_F(FileNameTest, BadNamesAreError64) {
  const std::string bad[] = {
      "a,b.txt", "a+b",      "x\\a:b",    ".profile", "\\bbs\\.x\\a", "...",
      "a.b.c",   "ABCDEFGHI.TXT", "\\..", "..\\..\\x", "a\\..\\..\\..\\x",
      std::string("a\0b", 3), "a\x1f", "a\tb",
  };
  for (const std::string& name : bad) {
    EXPECT_RAISES(64, NormalizeFileName(program, name)) << name;
  }
  // The leading backslash moves the tested byte to the third place; a colon in the second would be
  // read as the end of a drive letter.
  for (char c : std::string("\"+,:;<=>[]|")) {
    EXPECT_RAISES(64, NormalizeFileName(program, std::string("\\a") + c)) << c;
  }
  for (int c = 0; c < 0x20; ++c) {
    EXPECT_RAISES(64, NormalizeFileName(program, std::string("\\a") + static_cast<char>(c)))
        << c;
  }
}

// Bytes past the third of the extension are dropped, but only after the check for bad bytes and
// second dots has seen them.
TEST_F(FileNameTest, BytesPastTheExtensionAreStillChecked) {
  EXPECT_RAISES(64, NormalizeFileName(program, "a.txtx,"));
  EXPECT_RAISES(64, NormalizeFileName(program, "a.txtx.y"));
}

TEST_F(FileNameTest, ADeepNameIsNeverTooLongForItsForm) {
  // Only the host refuses a spelling as too long; the canonical form has no
  // bound of its own, as deep as directories go.
  std::string name;
  for (int i = 0; i < 40; ++i) name += "\\ABCDEFGH";
  name += "\\ABCDEFGH.T";
  EXPECT_EQ(NormalizeFileName(program, name).name.size(), 3 + 40 * 9 + 10u);
  EXPECT_EQ(NormalizeFileName(program, name + "\\..\\A").name.size(), 3 + 40 * 9 + 1u);
}

TEST_F(FileNameTest, UnknownDriveIsError68) {
  EXPECT_RAISES(68, NormalizeFileName(program, "Q:\\door.sys"));
  // A colon in the second place makes the first byte a drive whatever it is, so a digit or a
  // backslash there is a bad drive, not a bad name.
  EXPECT_RAISES(68, NormalizeFileName(program, "1:door.sys"));
  EXPECT_RAISES(68, NormalizeFileName(program, "\\:door.sys"));
  // The drive is tested before the name's bytes are looked at.
  EXPECT_RAISES(68, NormalizeFileName(program, "q:a,b"));
}

TEST_F(FileNameTest, CurrentDirectoryQueryFailingIsError68) {
  fake.disk().Fail(FakeOp::kCurrentDirectory, DosStatus::Error(kDosInvalidDrive));
  EXPECT_RAISES(68, NormalizeFileName(program, "door.sys"));
  // A name from the root does not ask for it.
  EXPECT_EQ(NormalizeFileName(program, "\\door.sys").name, "C:\\DOOR.SYS");
}

TEST_F(FileNameTest, EmptyDriveFailsThroughTheDeviceFailureMapping) {
  // A critical status goes through the device mapping and gives 71; the plain failure in the next
  // test gives 68.
  fake.disk().Fail(FakeOp::kTestDrive, DosStatus::Critical(kCritNotReady), 0, "C:");
  EXPECT_RAISES(71, NormalizeFileName(program, "door.sys"));
}

TEST_F(FileNameTest, DriveTestFailingIsError68) {
  fake.disk().Fail(FakeOp::kTestDrive, DosStatus::Error(kDosInvalidDrive));
  EXPECT_RAISES(68, NormalizeFileName(program, "door.sys"));
}

// Any bytes at all give a canonical name or error 64 or 68.
TEST_F(FileNameTest, ArbitraryBytesNeverMisbehave) {
  // The fixed seed gives the same names on every run, so a failure can be repeated.
  std::mt19937 random(1996);
  const char symbols[] = "aZ.\\/:*?,+ \x1a\0\xff";
  // Taking the size less one drops only the closing zero and keeps the one inside the list.
  const std::string alphabet(symbols, sizeof symbols - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string name(random() % 40, ' ');
    for (char& c : name) {
      // Even rounds draw from all byte values; odd ones draw from the short list, where
      // separators, dots and colons meet far more often.
      c = round % 2 == 0 ? static_cast<char>(random() % 256)
                         : alphabet[random() % alphabet.size()];
    }
    try {
      CanonicalName result = NormalizeFileName(program, name);
      // The shortest result is a root such as C:\, which ".." can never cut into.
      ASSERT_GE(result.name.size(), 3u);
      ASSERT_EQ(result.name[1], ':');
    } catch (const RaisedError& error) {
      ASSERT_TRUE(error.number == 64 || error.number == 68) << error.number;
    }
  }
}

}  // namespace
}  // namespace yg

namespace yg {
namespace {

// The host spelling beside the canonical name: the working directory's own
// parts (settled, never looked up), then the parts as typed, with "." and
// ".." applied to both; a refused part that exists byte for byte is taken
// in its short form.
TEST(FileNameSpelling, TravelsBesideTheCanonicalName) {
  FakePlatform fake;
  fake.disk().SetCurrentDirectory('C', "srv\\yeargate-node2");
  // The second dot breaks the 8.3 rules, so this name is accepted only because the entry exists;
  // it becomes BBSV2~1.1.
  fake.disk().MakeDirectory("C:\\srv\\bbs.v2.1");
  Program program{fake};
  const struct {
    std::string input;
    std::string canonical;
    std::vector<std::string> parts;
    size_t settled;
  } cases[] = {
      {"door.sys", "C:\\SRV\\YEARGATE.-NO\\DOOR.SYS", {"srv", "yeargate-node2", "door.sys"}, 2},
      {".\\Door.Sys", "C:\\SRV\\YEARGATE.-NO\\DOOR.SYS", {"srv", "yeargate-node2", "Door.Sys"}, 2},
      {"..\\yeargate-node1\\DOOR.SYS", "C:\\SRV\\YEARGATE.-NO\\DOOR.SYS",
       {"srv", "yeargate-node1", "DOOR.SYS"}, 1},
      {"..\\..\\x", "C:\\X", {"x"}, 0},
      {"C:/srv//bbs.v2.1/node1", "C:/SRV//BBSV2~1.1/NODE1", {"srv", "bbs.v2.1", "node1"}, 0},
      {"\\srv\\synchronet\\..\\a", "C:\\SRV\\A", {"srv", "a"}, 0},
  };
  // The rows for yeargate-node1 and yeargate-node2 share one canonical name, as both shorten to
  // YEARGATE.-NO; only the host parts tell them apart. In the node1 row ".." also lowers settled
  // from 2 to 1, since the part typed after it no longer comes from the working directory.
  for (const auto& c : cases) {
    CanonicalName name = NormalizeFileName(program, c.input);
    EXPECT_EQ(name.name, c.canonical) << c.input;
    EXPECT_EQ(name.file.canonical, c.canonical) << c.input;
    EXPECT_EQ(name.file.parts, c.parts) << c.input;
    EXPECT_EQ(name.file.settled, c.settled) << c.input;
  }
  // A refused part that names nothing is error 64, as before.
  EXPECT_RAISES(64, NormalizeFileName(program, "\\srv\\bbs.v2.2\\a"));
  // A leading dot is refused too, and no such entry exists to rescue it.
  EXPECT_RAISES(64, NormalizeFileName(program, "..\\.hidden\\a"));
}

}  // namespace
}  // namespace yg
