/*
 * Checks the sorting of drop files into kinds and the replacement of one line, on files built in
 * memory. StandardLines gives 52 lines that pass the rules; the first test alters copies of them
 * and compares the kind and the line blamed. The second replaces the level in a file that is not
 * standard, then splits a short one with mixed line ends.
 */
#include "door/drop_file_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yg {
namespace {

// The filler texts hold no comma, quote or blank, so a case is judged only by what it changes
// itself.
std::vector<std::string> StandardLines() {
  std::vector<std::string> lines;
  for (int n = 1; n <= kDropFileLines; ++n) lines.push_back("line" + std::to_string(n));
  lines[kLocationLine - 1] = "Lewisville, TX";
  return lines;
}

std::string Join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

using Kind = DropFileLayout::Kind;

TEST(ClassifyDropFile, Kinds) {
  struct Case {
    std::string name;
    std::string bytes;
    Kind kind;
    int line;
  };
  auto lines = StandardLines();
  auto no_comma = lines;
  no_comma[kLocationLine - 1] = "Anywhere";
  auto two_commas = lines;
  two_commas[kLocationLine - 1] = "Portland, OR, USA";
  auto comma23 = lines;
  comma23[22] = "1,2,3";
  auto quoted = lines;
  quoted[35] = "  \"alias\"";
  auto quoted_state = lines;
  quoted_state[kLocationLine - 1] = "Lewisville,  \"TX\"x";
  auto open_state = lines;
  open_state[kLocationLine - 1] = "Lewisville, \"TX";
  auto sixty = lines;
  while (sixty.size() < 60) sixty.push_back("extra");
  auto forty = lines;
  forty.resize(40);
  std::string last_open = Join(lines);
  last_open.resize(last_open.size() - 2);
  std::string mixed = Join(lines);
  // Six bytes past the match skips line20 itself, so just its CR LF becomes LF.
  mixed.replace(mixed.find("line20\r\n") + 6, 2, "\n");

  const std::vector<Case> cases = {
      {"standard", Join(lines), Kind::kStandard, 0},
      {"no final line end", last_open, Kind::kStandard, 0},
      {"blanks after line 52", Join(lines) + "   ", Kind::kStandard, 0},
      {"1Ah after line 52", Join(lines) + "\x1A\x1A ", Kind::kStandard, 0},
      {"bytes after a 1Ah", Join(lines) + "\x1A" "junk,\"\r\n", Kind::kLineByLine, 53},
      {"empty line after 52", Join(lines) + "\r\n", Kind::kLineByLine, 53},
      {"sixty lines", Join(sixty), Kind::kLineByLine, 53},
      {"no comma in 11", Join(no_comma), Kind::kLineByLine, 11},
      {"two commas in 11", Join(two_commas), Kind::kLineByLine, 11},
      {"comma in 23", Join(comma23), Kind::kLineByLine, 23},
      {"quote in 36", Join(quoted), Kind::kLineByLine, 36},
      {"quoted state in 11", Join(quoted_state), Kind::kLineByLine, 11},
      {"open quote after the comma in 11", Join(open_state), Kind::kLineByLine, 11},
      {"LF only", Join(lines, "\n"), Kind::kLineByLine, 1},
      {"CR only", Join(lines, "\r"), Kind::kLineByLine, 1},
      {"one LF line end", mixed, Kind::kLineByLine, 20},
      {"forty lines", Join(forty), Kind::kTooShort, 40},
      {"1Ah early", Join(lines).substr(0, 30) + "\x1A" + Join(lines), Kind::kTooShort, 5},
      {"empty", "", Kind::kTooShort, 0},
  };
  for (const Case& c : cases) {
    DropFileLayout layout = ClassifyDropFile(c.bytes);
    EXPECT_EQ(layout.kind, c.kind) << c.name << ": " << layout.reason;
    EXPECT_EQ(layout.reason_line, c.line) << c.name;
  }
}

TEST(ClassifyDropFile, LinesAndReplacementKeepEveryOtherByte) {
  std::string bytes = "a\r\nb\nc\rlevel\r\n";
  auto lines = StandardLines();
  lines[kLevelLine - 1] = "10";
  std::string file = Join(lines, "\n") + "\x1A" "tail\r\n";
  DropFileLayout layout = ClassifyDropFile(file);
  ASSERT_EQ(layout.kind, Kind::kLineByLine);
  EXPECT_EQ(LineContent(file, layout, kLevelLine), "10");
  EXPECT_EQ(LineContent(file, layout, kDropFileLines), "line52");
  std::string out = ReplaceLine(file, layout, kLevelLine, "255");
  std::string expected = file;
  // The LF on both sides keeps the search from matching the end of line10; the added 1 steps over
  // the first LF, so only the two digits are replaced.
  expected.replace(expected.find("\n10\n") + 1, 2, "255");
  EXPECT_EQ(out, expected);

  // Four lines are too few for a drop file, yet they are recorded before the count is judged, so
  // their offsets can still be tested.
  DropFileLayout small = ClassifyDropFile(bytes);
  ASSERT_EQ(small.lines.size(), 4u);
  EXPECT_EQ(LineContent(bytes, small, 4), "level");
  EXPECT_EQ(small.lines[1].end, 1u);
  EXPECT_EQ(small.lines[2].end, 1u);
  EXPECT_EQ(small.lines[3].end, 2u);
}

}  // namespace
}  // namespace yg
