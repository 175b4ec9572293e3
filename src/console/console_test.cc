/*
 * These tests run the console against a fake host and compare the cell model, the cursor and what
 * the fake recorded. The screen tests call Start first, since it sizes the cells that writing and
 * the row helpers index. The redirected tests clear the program's console flag and call
 * ConsoleStart themselves, then check the exact bytes.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/fake/fake_host.h"
#include "runtime/program.h"

namespace yg {
namespace {

struct Screen : ::testing::Test {
  // Declared before the program, which is built from its members and so needs them constructed
  // first.
  FakeHost fake;
  Program program{fake.files, fake.console};

  // ConsoleStart resets the whole screen state, so a test may call this again to change size or
  // leave redirected mode.
  void Start(int width = 80, int height = 25, int row = 1, int col = 1) {
    fake.console.stdout_console = true;
    fake.console.video = {width, height, row, col};
    program.stdout_console = true;
    ConsoleStart(program);
  }
  std::string Row(int r) {
    std::string s;
    for (int c = 1; c <= program.screen.width; ++c) s += static_cast<char>(program.screen.at(r, c).ch);
    return s;
  }
  std::string Trimmed(int r) {
    std::string s = Row(r);
    // On a blank row the search gives npos, and adding 1 wraps it to 0, so the result is empty.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  const ConsoleState& state() { return program.screen; }
};

// A new colour affects later writes only: the 14 characters get 0Bh, while the cells cleared
// before it keep 07h.
TEST_F(Screen, ClearThenColourLeavesBlanksInStartAttribute) {
  Start();
  ClearScreen(program);
  SetTextColor(program, {11, 0});
  WriteTextLine(program, "Yeargate v1.00");
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      bool text = r == 1 && c <= 14;
      EXPECT_EQ(state().at(r, c).attr, text ? 0x0B : 0x07) << r << "," << c;
    }
  }
  EXPECT_EQ(Trimmed(1), "Yeargate v1.00");
  EXPECT_EQ(state().row, 2);
  EXPECT_EQ(state().col, 1);
  EXPECT_FALSE(fake.console.cursor_visible);
  ConsoleEnd(program);
  EXPECT_TRUE(fake.console.cursor_visible);
}

TEST_F(Screen, LineOfExactlyWidthThenLineEndLeavesNoEmptyLine) {
  Start();
  WriteTextLine(program, std::string(80, 'x'));
  WriteTextLine(program, "next");
  EXPECT_EQ(Row(1), std::string(80, 'x'));
  EXPECT_EQ(Trimmed(2), "next");
  EXPECT_EQ(state().row, 3);
}

TEST_F(Screen, PendingWrapAfterLastColumn) {
  Start();
  WriteText(program, std::string(80, 'x'));
  // The model stands one past the row while the hardware cursor is held at column 80.
  EXPECT_EQ(state().col, 81);
  EXPECT_EQ(fake.console.video_calls.back(), "cursor 1,80");
  WriteText(program, "y");
  EXPECT_EQ(Trimmed(2), "y");
}

// The window is rows 1 to 4. The wrap before K scrolls it, so line0 is lost, line1 moves to row 1
// and the full row from 4 to 3.
TEST_F(Screen, LongTextWrapsAndScrollsOnTheWindowsLastRow) {
  Start(10, 5);
  for (int i = 0; i < 3; ++i) WriteTextLine(program, "line" + std::to_string(i));
  EXPECT_EQ(state().row, 4);
  WriteText(program, "abcdefghijKLM");
  // Row 4 held abcdefghij, then the window scrolled for KLM.
  EXPECT_EQ(Trimmed(1), "line1");
  EXPECT_EQ(Trimmed(3), "abcdefghij");
  EXPECT_EQ(Trimmed(4), "KLM");
  EXPECT_EQ(Trimmed(5), "");
}

TEST_F(Screen, BottomRowIsNeverScrolledOrWrittenButClearBlanksIt) {
  Start(10, 5);
  // Put straight into the model, because written text cannot reach row 5.
  program.screen.at(5, 1).ch = 'Z';
  for (int i = 0; i < 8; ++i) WriteTextLine(program, "row" + std::to_string(i));
  EXPECT_EQ(Row(5)[0], 'Z');
  EXPECT_EQ(Trimmed(4), "");  // the last line end scrolled a blank line in
  EXPECT_EQ(Trimmed(3), "row7");
  SetTextColor(program, {14, 1});
  ClearScreen(program);
  EXPECT_EQ(Trimmed(5), "");
  // Clearing uses the current colour: 1 * 16 + 14 is 1Eh.
  EXPECT_EQ(state().at(5, 10).attr, 0x1E);
}

TEST_F(Screen, CursorOnBottomRowAtStartScrollsOnceAtFirstUse) {
  Start(10, 5, 5, 1);
  // Set after Start, which blanks the cells. The first write scrolls once, dropping the a and
  // moving the b from row 2 to row 1.
  program.screen.at(1, 1).ch = 'a';
  program.screen.at(2, 1).ch = 'b';
  EXPECT_TRUE(state().bottom_line_start);
  EXPECT_EQ(state().row, 4);
  WriteText(program, "c");
  EXPECT_EQ(Row(1)[0], 'b');
  EXPECT_EQ(Trimmed(4), "c");
}

TEST_F(Screen, ControlBytes) {
  Start(20, 6);
  WriteText(program, "ab\tc");
  // The tab starts at column 3 and writes six blanks, so c lands in column 9.
  EXPECT_EQ(Trimmed(1), "ab      c");
  WriteText(program, std::string("\x07", 1));
  EXPECT_EQ(fake.console.bells, 1);
  WriteText(program, "\x0B");  // home
  EXPECT_EQ(state().row, 1);
  EXPECT_EQ(state().col, 1);
  WriteText(program, "\x1C\x1C" "X");  // right twice
  EXPECT_EQ(Row(1)[2], 'X');
  // X left the cursor in column 4; left gives 3, so Y is at index 2 of row 3, and the cursor is in
  // column 4 again for Z.
  WriteText(program, "\x1F\x1F\x1D" "Y");  // down twice, left once
  EXPECT_EQ(Row(3)[2], 'Y');
  WriteText(program, "\x1E" "Z");  // up
  EXPECT_EQ(Row(2)[3], 'Z');
  WriteText(program, "\r");
  EXPECT_EQ(state().row, 3);
  EXPECT_EQ(state().col, 1);
  WriteText(program, "\n");
  EXPECT_EQ(state().row, 4);
  // The length is given because the middle byte is zero and would end a plain C string.
  WriteText(program, std::string("\x01\x00\x1B", 3));  // glyphs
  EXPECT_EQ(Row(4).substr(0, 3), std::string("\x01\x00\x1B", 3));
  WriteText(program, "\x0C");
  EXPECT_EQ(Trimmed(1), "");
  EXPECT_EQ(state().row, 1);
}

TEST_F(Screen, CursorMovesStopAtWindowEdges) {
  Start(4, 4);
  WriteText(program, "\x1D\x1E");  // left and up at the top left: nothing
  EXPECT_EQ(state().row, 1);
  EXPECT_EQ(state().col, 1);
  // Three moves reach column 4 and the fourth goes to the start of row 2.
  WriteText(program, "\x1C\x1C\x1C\x1C");  // right past the last column
  EXPECT_EQ(state().row, 2);
  EXPECT_EQ(state().col, 1);
  WriteText(program, "\x1D");  // back to the row above
  EXPECT_EQ(state().row, 1);
  EXPECT_EQ(state().col, 4);
  WriteText(program, "\x1F\x1F\x1F\x1F");  // down stops at row H-1
  EXPECT_EQ(state().row, 3);
  WriteText(program, "\x1C\x1C\x1C\x1C\x1C");  // no wrap from the last row
  EXPECT_EQ(state().row, 3);
  EXPECT_EQ(state().col, 4);
}

// A tab writes at least one blank and stops at columns 9, 17 and so on: one blank from column 8,
// eight from column 9.
TEST_F(Screen, TabAtColumnEightReachesNine) {
  Start();
  WriteText(program, "1234567\t|");
  EXPECT_EQ(Trimmed(1), "1234567 |");
  WriteTextLine(program, "");
  WriteText(program, "12345678\t|");
  EXPECT_EQ(Trimmed(2), "12345678        |");
}

TEST(Attribute, Formula) {
  EXPECT_EQ(AttributeFor(7, 0), 0x07);
  EXPECT_EQ(AttributeFor(11, 0), 0x0B);
  EXPECT_EQ(AttributeFor(15, 9), 0x1F);  // background bit 3 is not shown
  EXPECT_EQ(AttributeFor(27, 4), 0xCB);  // 16 and over blink
}

TEST_F(Screen, SetTextColorRefusesBadValues) {
  Start();
  // The lists cover no values, too many, and each position above its limit; the last shows that a
  // value after an omitted one is still checked.
  const std::vector<std::vector<std::optional<long>>> bad = {
      {}, {32}, {7, 16}, {7, 0, 16}, {7, 0, 0, 0}, {-1}, {256}, {std::nullopt, 300}};
  for (const auto& values : bad) {
    try {
      SetTextColor(program, values);
      ADD_FAILURE() << "accepted " << values.size() << " values";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.number, 5);
    }
  }
  // In {7, 16} the first value is good, yet nothing was stored.
  EXPECT_EQ(state().attribute, 0x07);
  SetTextColor(program, {std::nullopt, 2});
  // Foreground 7 is kept: 2 * 16 + 7 is 27h.
  EXPECT_EQ(state().attribute, 0x27);
  SetTextColor(program, {31, std::nullopt, 15});
  // Background 2 is kept: 15 + 32 + 128 is AFh. The border is accepted but has no part in the
  // attribute.
  EXPECT_EQ(state().attribute, 0xAF);
}

TEST_F(Screen, RedirectedOutputPairsCrAndLf) {
  program.stdout_console = false;
  ConsoleStart(program);
  ClearScreen(program);
  WriteText(program, "a\rb\nc\r\n");
  WriteTextLine(program, "end");
  // The CR and the LF after c each become a pair, which gives the empty line before end.
  EXPECT_EQ(fake.console.stdout_bytes, "a\r\nb\r\nc\r\n\r\nend\r\n");
  EXPECT_TRUE(fake.console.video_calls.empty());
}

// Lines for a redirected standard output go out in one write, a long one
// too (past the stack buffer); on the screen they are lines as ever.
TEST_F(Screen, RedirectedLinesGoOutInOneWrite) {
  program.stdout_console = false;
  ConsoleStart(program);
  const std::string long_line(700, 'x');
  WriteTextLines(program, {"Yeargate", "a\rb"});
  // The bound is 1402 for the long line and 4 for the other, above 512, so this write takes the
  // heap path.
  WriteTextLines(program, {long_line, "\n"});
  EXPECT_EQ(fake.console.stdout_bytes, "Yeargate\r\na\r\nb\r\n" + long_line + "\r\n\r\n\r\n");
  EXPECT_EQ(fake.console.stdout_writes, 2);

  Start(20, 5);
  WriteTextLines(program, {"one", "two"});
  EXPECT_EQ(Trimmed(1), "one");
  EXPECT_EQ(Trimmed(2), "two");
}

TEST_F(Screen, DosOutputKeepsCellAttributes) {
  Start(20, 5);
  SetTextColor(program, {11, 0});
  // The first CR LF moves to row 2. The cells there keep 07h from the start although the current
  // colour is 0Bh.
  ConsoleDosOutput(program, "\r\nab\r\n");
  EXPECT_EQ(Trimmed(2), "ab");
  EXPECT_EQ(state().at(2, 1).attr, 0x07);
  EXPECT_EQ(state().row, 3);
}

}  // namespace
}  // namespace yg
