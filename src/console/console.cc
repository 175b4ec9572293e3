/*
 * Text goes to the selected output channel, to redirected standard output as plain bytes, or to a
 * cell model that is drawn through the host's video calls. ConsoleStart must run first, because it
 * sets the mode and sizes the cells. Each screen operation then changes model and video together
 * and ends by placing the cursor and flushing. Rows 1 to height - 1 form a scrolling window, and
 * writing never enters the bottom row.
 */
#include "console/console.h"

#include <algorithm>

#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "runtime/program.h"

namespace yg {

namespace {

constexpr uint8_t kStartAttribute = 0x07;

HostConsole& Video(Program& program) { return program.console; }

// The hidden hardware cursor follows the model; a pending wrap shows in
// column W.
void PlaceCursor(Program& program) {
  ConsoleState& c = program.screen;
  Video(program).VideoSetCursor(c.row, std::min(c.col, c.width));
}

// Copies from the top down, so each row is read before it is overwritten. At height 25, rows 2 to
// 24 move to 1 to 23, row 24 is blanked and row 25 stays. At height 2 there is nothing to copy and
// only row 1 is blanked. The cursor is left to the caller.
void ScrollWindow(Program& program) {
  ConsoleState& c = program.screen;
  int last = c.height - 1;
  for (int r = 1; r < last; ++r) {
    std::copy_n(&c.at(r + 1, 1), c.width, &c.at(r, 1));
  }
  std::fill_n(&c.at(last, 1), c.width, Cell{' ', c.attribute});
  Video(program).VideoScrollUp(1, last, c.attribute);
}

// The first screen operation hides the cursor and, when the cursor stood on
// the bottom row at start, scrolls the window once.
void TouchScreen(Program& program) {
  ConsoleState& c = program.screen;
  if (c.screen_used) return;
  // Set before any drawing, so a nested call, as when byte 12 reaches ClearScreen, returns at
  // once. ConsoleEnd reads it to know whether the cursor must be shown again.
  c.screen_used = true;
  Video(program).VideoShowCursor(false);
  if (c.bottom_line_start) ScrollWindow(program);
}

void BlankRows(Program& program, int top, int bottom) {
  ConsoleState& c = program.screen;
  // Rows lie one after another in the cells, so a single fill covers them; top must not be below
  // bottom.
  std::fill(&c.at(top, 1), &c.at(bottom, 1) + c.width, Cell{' ', c.attribute});
  Video(program).VideoClear(top, bottom, c.attribute);
}

void EndLine(Program& program) {
  ConsoleState& c = program.screen;
  // Going to column 1 also settles a pending wrap: after 80 characters on an 80-column row, the
  // line end moves down one row, not two.
  c.col = 1;
  if (c.row == c.height) c.row = c.height - 1;
  if (c.row == c.height - 1) {
    ScrollWindow(program);
  } else {
    ++c.row;
  }
}

// Stores a run of character bytes at the cursor, keeping each cell's
// attribute when `keep_attribute` (the DOS teletype path).
void PutRun(Program& program, std::string_view run, bool keep_attribute) {
  ConsoleState& c = program.screen;
  while (!run.empty()) {
    // The wrap waits until another byte arrives. At width 10, 13 bytes from column 1 fill the row,
    // leave the column at 11, then end the line and put 3 on the next row. After this check the
    // column is within the row, so there is room for at least one byte.
    if (c.col > c.width) EndLine(program);
    size_t room = static_cast<size_t>(c.width - c.col + 1);
    std::string_view part = run.substr(0, room);
    int start = c.col;
    if (keep_attribute) {
      // Cells may differ in attribute: draw one at a time.
      for (char ch : part) {
        Cell& cell = c.at(c.row, c.col);
        cell.ch = static_cast<uint8_t>(ch);
        Video(program).VideoPut(c.row, c.col, std::string_view(&ch, 1), cell.attr);
        ++c.col;
      }
    } else {
      for (char ch : part) c.at(c.row, c.col++) = Cell{static_cast<uint8_t>(ch), c.attribute};
      Video(program).VideoPut(c.row, start, part, c.attribute);
    }
    run.remove_prefix(part.size());
  }
}

void ControlByte(Program& program, uint8_t byte) {
  ConsoleState& c = program.screen;
  const int last = c.height - 1;
  switch (byte) {
    case 7:
      Video(program).Bell();
      break;
    case 9:
      do {
        PutRun(program, " ", false);
      } while ((c.col - 1) % 8 != 0);
      break;
    // Each of the two ends a line by itself, so CR LF in ordinary text moves down twice, unlike in
    // ConsoleDosOutput.
    case 10:
    case 13:
      EndLine(program);
      break;
    case 11:
      c.row = 1;
      c.col = 1;
      break;
    case 12:
      ClearScreen(program);
      break;
    case 28:
      // A pending wrap counts as the last column here: the cursor goes to the next row, or stays
      // put on the window's last row.
      if (c.col < c.width) {
        ++c.col;
      } else if (c.row < last) {
        ++c.row;
        c.col = 1;
      }
      break;
    case 29:
      if (c.col > 1) {
        c.col = std::min(c.col - 1, c.width);
      } else if (c.row > 1) {
        --c.row;
        c.col = c.width;
      }
      break;
    case 30:
      if (c.row > 1) --c.row;
      break;
    case 31:
      if (c.row < last) ++c.row;
      break;
    // The remaining bytes below 20h, such as 0, 1 and 27, are drawn as characters.
    default: {
      char glyph = static_cast<char>(byte);
      PutRun(program, std::string_view(&glyph, 1), false);
    }
  }
}

// Text for a redirected standard output: each CR or LF written as CR LF.
// Writes at most twice text.size() bytes at `out`; returns the end.
char* RedirectedInto(std::string_view text, char* out) {
  for (char ch : text) {
    if (ch == '\r' || ch == '\n') {
      *out++ = '\r';
      *out++ = '\n';
    } else {
      *out++ = ch;
    }
  }
  return out;
}

// Redirected lines, each ended by CR LF, in one write: a buffer on the stack
// carries the door's own lines, the heap only a longer text.
void WriteRedirected(Program& program, std::initializer_list<std::string_view> texts,
                     bool line_end) {
  size_t bound = 0;
  // Worst case: every byte is a CR or LF and doubles. A 255-byte line with its end needs 512 and
  // still fits the stack buffer; one byte more goes to the heap.
  for (std::string_view text : texts) bound += 2 * text.size() + (line_end ? 2 : 0);
  char fixed[512];
  std::string spill;
  char* start = fixed;
  if (bound > sizeof fixed) {
    spill.resize(bound);
    start = spill.data();
  }
  char* out = start;
  for (std::string_view text : texts) {
    out = RedirectedInto(text, out);
    if (line_end) {
      *out++ = '\r';
      *out++ = '\n';
    }
  }
  program.console.WriteStdout(std::string_view(start, static_cast<size_t>(out - start)));
}

void ScreenText(Program& program, std::string_view text) {
  ConsoleState& c = program.screen;
  if (c.redirected) {
    WriteRedirected(program, {text}, false);
    return;
  }
  TouchScreen(program);
  while (!text.empty()) {
    // Compared unsigned, or bytes from 80h up would count as control bytes where char is signed.
    auto byte = static_cast<uint8_t>(text.front());
    if (byte < 0x20) {
      ControlByte(program, byte);
      text.remove_prefix(1);
      continue;
    }
    size_t n = 1;
    while (n < text.size() && static_cast<uint8_t>(text[n]) >= 0x20) ++n;
    PutRun(program, text.substr(0, n), false);
    text.remove_prefix(n);
  }
  PlaceCursor(program);
  Video(program).VideoFlush();
}

}  // namespace

// The background's low three bits go to bits 4 to 6, the foreground's low four to bits 0 to 3, and
// a foreground of 16 or more sets bit 7. For 27 on 4: 64 + 11 + 128 = 203, or CBh.
uint8_t AttributeFor(int foreground, int background) {
  int attr = (background & 7) * 16 + (foreground & 15);
  if (foreground >= 16) attr += 0x80;
  return static_cast<uint8_t>(attr);
}

void ConsoleStart(Program& program) {
  ConsoleState& c = program.screen;
  c = ConsoleState{};
  c.redirected = !program.stdout_console;
  if (!c.redirected) {
    VideoInfo info = program.console.VideoStart();
    c.width = std::max(info.width, 1);
    // Two rows at least, so the window above the bottom row is never empty.
    c.height = std::max(info.height, 2);
    c.row = std::clamp(info.cursor_row, 1, c.height);
    c.col = std::clamp(info.cursor_col, 1, c.width);
    // Writing starts inside the window; the flag makes TouchScreen scroll once to empty that row
    // first.
    if (c.row == c.height) {
      c.row = c.height - 1;
      c.bottom_line_start = true;
    }
  }
  // Needs the final width and height. When redirected, the default size is used.
  c.cells.assign(static_cast<size_t>(c.width * c.height), Cell{' ', kStartAttribute});
}

void ClearScreen(Program& program) {
  ConsoleState& c = program.screen;
  // With standard output redirected there is no screen of ours to clear.
  if (c.redirected) return;
  TouchScreen(program);
  BlankRows(program, 1, c.height - 1);
  // The one place where the bottom row is blanked.
  BlankRows(program, c.height, c.height);
  c.row = 1;
  c.col = 1;
  PlaceCursor(program);
  Video(program).VideoFlush();
}

void SetTextColor(Program& program, const std::vector<std::optional<long>>& values) {
  ConsoleState& c = program.screen;
  if (values.empty() || values.size() > 3) RaiseError(program, kIllegalFunctionCall);
  constexpr long kLimits[3] = {31, 15, 15};
  // Values are gathered in a copy and stored only after all have passed, so a refused call changes
  // nothing. One left out keeps its current setting. RaiseError must not return: a fourth value
  // would index past both arrays.
  int settings[3] = {c.foreground, c.background, c.border};
  for (size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) continue;
    long v = *values[i];
    if (v < 0 || v > 255 || v > kLimits[i]) RaiseError(program, kIllegalFunctionCall);
    settings[i] = static_cast<int>(v);
  }
  c.foreground = settings[0];
  c.background = settings[1];
  c.border = settings[2];
  c.attribute = AttributeFor(c.foreground, c.background);
}

void WriteText(Program& program, std::string_view text) {
  if (program.channels.output != 0) {
    ChannelWriteText(program, text, false);
    return;
  }
  ScreenText(program, text);
}

void WriteTextLine(Program& program, std::string_view text) {
  if (program.channels.output != 0) {
    ChannelWriteText(program, text, true);
    return;
  }
  ConsoleState& c = program.screen;
  if (c.redirected) {
    // The line and its end in one write.
    WriteRedirected(program, {text}, true);
    return;
  }
  ScreenText(program, text);
  // ScreenText has already placed the cursor and flushed, so the line end needs both again.
  EndLine(program);
  PlaceCursor(program);
  Video(program).VideoFlush();
}

void WriteTextLines(Program& program, std::initializer_list<std::string_view> lines) {
  if (program.channels.output == 0 && program.screen.redirected) {
    WriteRedirected(program, lines, true);
    return;
  }
  for (std::string_view line : lines) WriteTextLine(program, line);
}

// Goes past the selected output channel, and redirected bytes are written unchanged, without
// pairing CR and LF.
void ConsoleDosOutput(Program& program, std::string_view bytes) {
  ConsoleState& c = program.screen;
  if (c.redirected) {
    program.console.WriteStdout(bytes);
    return;
  }
  TouchScreen(program);
  // The teletype keeps each cell's attribute; CR returns, LF ends the line.
  for (size_t i = 0; i < bytes.size(); ++i) {
    char ch = bytes[i];
    if (ch == '\r') {
      // CR LF counts as one line end only within one call; split over two calls it ends two lines.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      EndLine(program);
    } else if (ch == '\n') {
      EndLine(program);
    } else {
      PutRun(program, std::string_view(&ch, 1), true);
    }
  }
  PlaceCursor(program);
  Video(program).VideoFlush();
}

void ConsoleEnd(Program& program) {
  ConsoleState& c = program.screen;
  // Without a screen operation, as when redirected, the cursor was never hidden and nothing is
  // sent.
  if (!c.screen_used) return;
  PlaceCursor(program);
  Video(program).VideoShowCursor(true);
  Video(program).VideoFlush();
}

}  // namespace yg
