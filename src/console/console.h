// The text screen: an in-memory model of cells, cursor and attribute, drawn
// through the host console's video services, or redirected standard output.
#ifndef YEARGATE_CONSOLE_CONSOLE_H_
#define YEARGATE_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yg {

struct Program;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
};

struct ConsoleState {
  int width = 80;
  int height = 25;
  int row = 1;  // both from 1; col may stand at width + 1 (pending wrap)
  int col = 1;
  int foreground = 7;
  int background = 0;
  int border = 0;
  uint8_t attribute = 0x07;
  bool redirected = false;
  bool screen_used = false;
  bool bottom_line_start = false;
  std::vector<Cell> cells;  // height rows of width cells

  Cell& at(int r, int c) { return cells[static_cast<size_t>((r - 1) * width + (c - 1))]; }
  const Cell& at(int r, int c) const {
    return cells[static_cast<size_t>((r - 1) * width + (c - 1))];
  }
};

uint8_t AttributeFor(int foreground, int background);

void ConsoleStart(Program& program);
void ClearScreen(Program& program);
// Foreground, background and border, each may be left out; more than three
// values, none at all, or any out of range is error 5.
void SetTextColor(Program& program, const std::vector<std::optional<long>>& values);
void WriteText(Program& program, std::string_view text);
void WriteTextLine(Program& program, std::string_view text);
// WriteTextLine of each line in turn; a redirected standard output gets them
// all in one write.
void WriteTextLines(Program& program, std::initializer_list<std::string_view> lines);
// DOS function 06h: the untrapped report and the key prompt.
void ConsoleDosOutput(Program& program, std::string_view bytes);
void ConsoleEnd(Program& program);

}  // namespace yg

#endif  // YEARGATE_CONSOLE_CONSOLE_H_
