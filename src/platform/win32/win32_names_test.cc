// DOS names of Windows directory entries and the DOS code page.
#include "platform/win32/win32_names.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32/win32_cp437.h"

namespace yg {
namespace {

// Keeps the view's order, so a comparison checks sorting and naming together.
std::vector<std::string> Shown(const std::vector<ViewEntry>& view) {
  std::vector<std::string> out;
  for (const ViewEntry& e : view) out.push_back(e.dos);
  return out;
}

TEST(Win32Cp437Test, NamesAndGlyphsUseTheDosCodePage) {
  EXPECT_EQ(DosBytesFromWide(L"caf\u00e9.txt"), "caf\x82.txt");
  EXPECT_EQ(DosBytesFromWide(L"\u00c7\u00fc\u2591"), "\x80\x81\xb0");
  // Nothing that CP437 lacks comes out as a near letter.
  EXPECT_EQ(DosBytesFromWide(L"\u96ea\u0101.txt"), "??.txt");
  // The two directions use different letters: small é is byte 82 hex, capital É is 90.
  EXPECT_EQ(WideFromDosBytes("CAF\x90.TXT"), L"CAF\u00c9.TXT");
  // The length of 8 is spelt out because the first byte is zero, and a plain C string would end
  // there.
  EXPECT_EQ(GlyphsFromDosBytes(std::string("\x00\x01\x07\x0d\x1b\x7f\xdb\xff", 8)),
            L" \u263a\u2022\u266a\u2190\u2302\u2588\u00a0");
}

TEST(Win32NamesTest, EntriesAreSeenUnderTheirDosNames) {
  std::vector<HostEntry> entries = {
      {L"synchronet", L"SYNCHR~1", FILE_ATTRIBUTE_DIRECTORY},
      {L"door.sys", L"", 0},
      {L"my.door.sys", L"MYDOOR~1.SYS", 0},
      {L".profile", L"PROFIL~1", 0},
      {L"caf\u00e9.txt", L"", 0},
      {L"\u96ea.txt", L"ABCD~1.TXT", 0},
      {L"abcdefghijk", L"ABCDEF~1", 0},
      {L"abcdefghijkl", L"ABCDEF~2", 0},
  };
  // The dot (2E hex) sorts before the question mark (3F) that stands for the unmapped letter, and
  // both sort before small letters. So .profile takes number 1, ?.txt number 2 and my.door.sys
  // number 3. The eleven letters of abcdefghijk split into 8 and 3, and the twelfth letter of its
  // neighbour is dropped, which gives both the same DOS name.
  std::vector<ViewEntry> view = DosView(entries);
  // Byte order of the names; refused names numbered in that order.
  EXPECT_EQ(Shown(view), (std::vector<std::string>{"PROFIL~1", "~2.TXT", "ABCDEFGH.IJK",
                                                   "ABCDEFGH.IJK", "CAF\x82.TXT", "DOOR.SYS",
                                                   "MYDOOR~3.SYS", "SYNCHRON.ET"}));
  // Turns a miss into readable text, so an absent key can be compared like a found one.
  auto host_of = [&](const std::string& key) -> std::wstring {
    std::optional<size_t> i = FindViewEntry(view, key);
    return i ? view[*i].host.name : L"(none)";
  };
  EXPECT_EQ(host_of("SYNCHRON.ET"), L"synchronet");
  EXPECT_EQ(host_of("DOOR.SYS"), L"door.sys");
  EXPECT_EQ(host_of("~2.TXT"), L"\u96ea.txt");
  EXPECT_EQ(host_of("ABCDEFGH.IJK"), L"abcdefghijk");  // the first of the two
  // The volume's short names name nothing.
  EXPECT_EQ(host_of("SYNCHR~1"), L"(none)");
  EXPECT_EQ(host_of("MYDOOR~1.SYS"), L"(none)");
}

TEST(Win32NamesTest, TheEntrySpeltAsTheKeyWins) {
  // The twelve-letter name is cut to ABCDEFGH.IJK, which is also the other entry's own name, so
  // both answer to this key.
  std::vector<ViewEntry> view = DosView({{L"abcdefghijkl", L"", 0}, {L"ABCDEFGH.IJK", L"", 0}});
  std::optional<size_t> i = FindViewEntry(view, "ABCDEFGH.IJK");
  // Stops the test here on a miss, before the empty optional is dereferenced below.
  ASSERT_TRUE(i);
  EXPECT_EQ(view[*i].host.name, L"ABCDEFGH.IJK");
}

TEST(Win32NamesTest, DevicesAnswerWhateverTheirExtension) {
  const struct {
    std::string key;
    std::string base;
  } cases[] = {
      {"NUL", "NUL"}, {"NUL.TXT", "NUL"}, {"CON", "CON"}, {"PRN", "PRN"}, {"AUX.X", "AUX"},
      {"COM1", "COM1"}, {"LPT9.LOG", "LPT9"}, {"COM0", ""}, {"COM10", ""}, {"NULL", ""},
      {"DOOR.SYS", ""}, {"XNUL", ""},
  };
  // An empty base in the table stands for no device, since value_or turns a missing result into an
  // empty string. COM0 fails on its digit, COM10 on its length.
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceBase(c.key).value_or(""), c.base) << c.key;
  }
}

TEST(Win32NamesTest, ANewNameMustNotBeOneWindowsGivesAnother) {
  // The first entry's volume short name is not a cut of its long name, so a match on it can come
  // only from the stored volume_short.
  std::vector<ViewEntry> view = DosView({
      {L"averylongname.text", L"AVER~4EM.TEX", 0},
      {L"caf\u00e9.txt", L"", 0},
  });
  EXPECT_TRUE(HostNameTaken(view, L"AVER~4EM.TEX"));
  EXPECT_TRUE(HostNameTaken(view, L"aver~4em.tex"));
  EXPECT_TRUE(HostNameTaken(view, L"CAF\u00c9.TXT"));  // Windows folds the case of É too
  // This name is neither a host name nor a volume short name here, and the view's own DOS names
  // are not consulted.
  EXPECT_FALSE(HostNameTaken(view, L"AVERYL~1.TEX"));
  EXPECT_FALSE(HostNameTaken(view, L"DOORFILE.TMP"));
}

}  // namespace
}  // namespace yg
