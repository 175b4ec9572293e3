/*
 * Checks the helpers of the door harness on literal bytes with known answers, then puts stored
 * seed files through a whole run. Screen reading, the append rule and the sorting of drop files
 * are each tested alone, without a run. The last test hands each seed to CheckDoorRun and expects
 * an empty string back along with one particular ending.
 */
#include "fuzz/door_harness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace yg::fuzz {
namespace {

TEST(DoorHarness, ReadsTheFourEndingsAndReports) {
  const std::string banner = kBannerText;
  const std::string report =
      "\r\nDisk full in line No line number in module YEARGT1  at address 1A2B:0042\r\n";
  EXPECT_EQ(ReadScreen(banner).ending, Ending::kDone);
  EXPECT_EQ(ReadScreen(banner + kPassEnding).ending, Ending::kPass);
  EXPECT_EQ(ReadScreen(banner + kConfigEnding).ending, Ending::kConfig);
  EXPECT_EQ(ReadScreen(banner + kNotManagedEnding).ending, Ending::kNotManaged);
  // Reports after an ending are counted apart from it: two copies leave the ending at kPass and
  // give a count of 2.
  Screen two = ReadScreen(banner + kPassEnding + report + report);
  EXPECT_EQ(two.ending, Ending::kPass);
  EXPECT_EQ(two.reports, 2);
  EXPECT_EQ(ReadScreen(banner + "stray\r\n").ending, Ending::kOther);
  // An ending counts only after the banner, and a report only in its full wording; otherwise the
  // screen is kOther.
  EXPECT_EQ(ReadScreen(kPassEnding).ending, Ending::kOther);
  EXPECT_EQ(ReadScreen(banner + "\r\nDisk full at 1A2B:0042\r\n").ending, Ending::kOther);
}

TEST(DoorHarness, AppendsByTheCtrlZRule) {
  EXPECT_EQ(Appended("", "L\r\n"), "L\r\n");
  EXPECT_EQ(Appended("old\r\n\x1A", "L\r\n"), "old\r\nL\r\n");
  // Writing starts on the 1Ah and overwrites without cutting the file: the three bytes of "L\r\n"
  // replace 1Ah, "a" and "b", so "cdef" stays behind.
  EXPECT_EQ(Appended("old\x1A" "abcdef", "L\r\n"), "oldL\r\ncdef");
  std::string far = "\x1A" + std::string(200, 'x');
  // With 200 bytes after it, the 1Ah no longer marks the end, and the text goes after the last
  // byte.
  EXPECT_EQ(Appended(far, "L"), far + "L");
}

TEST(DoorHarness, KnowsTheDropFileKinds) {
  std::string standard;
  for (int n = 1; n <= 52; ++n) standard += (n == 11 ? "City, ST" : "line") + std::string("\r\n");
  EXPECT_EQ(KindOf(standard, SplitDropLines(standard)), DropKind::kStandard);
  std::string quoted_state = standard;
  quoted_state.replace(quoted_state.find("City, ST"), 8, "City, \"ST\"x");
  EXPECT_EQ(KindOf(quoted_state, SplitDropLines(quoted_state)), DropKind::kLineByLine);
  std::string lf = standard;
  // One bare line feed, here on the first line, is enough to lose kStandard.
  lf.erase(lf.find('\r'), 1);
  EXPECT_EQ(KindOf(lf, SplitDropLines(lf)), DropKind::kLineByLine);
  EXPECT_EQ(KindOf("a\r\n", SplitDropLines("a\r\n")), DropKind::kTooShort);
  EXPECT_EQ(LevelOfRewrite(standard, DropKind::kStandard, Rewritten(standard, DropKind::kStandard, "99")),
            "99");
}

// The seeds reach the endings they were made for, so the checks above them
// are not checking nothing.
TEST(DoorHarness, SeedsReachTheirEndings) {
  struct Case {
    const char* seed;
    Ending ending;
  };
  const Case cases[] = {
      {"standard", Ending::kDone},       {"full_config", Ending::kDone},
      {"lf_only", Ending::kDone},        {"sixty_lines", Ending::kDone},
      {"not_managed", Ending::kNotManaged}, {"no_config", Ending::kConfig},
      {"bad_config", Ending::kConfig},   {"short", Ending::kPass},
      {"read_only", Ending::kPass},      {"fault_replace", Ending::kPass},
  };
  for (const Case& c : cases) {
    std::ifstream in(std::filesystem::path(YEARGATE_SOURCE_DIR) / "fuzz/corpus/door" / c.seed,
                     std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // No case expects kOther, so a run that never sets the ending fails here.
    Ending seen = Ending::kOther;
    EXPECT_EQ(CheckDoorRun(bytes.str(), &seen), "") << c.seed;
    EXPECT_EQ(seen, c.ending) << c.seed;
  }
}

}  // namespace
}  // namespace yg::fuzz
