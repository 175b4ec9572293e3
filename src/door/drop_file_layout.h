// How a DOOR.SYS is laid out: standard (the field model gives it back
// exactly), carried over line by line, or too short to be a drop file.
#ifndef YEARGATE_DOOR_DROP_FILE_LAYOUT_H_
#define YEARGATE_DOOR_DROP_FILE_LAYOUT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "door/drop_file_format.h"

namespace yg {

struct DropLine {
  size_t start = 0;   // first byte of the line's content
  size_t length = 0;  // content bytes, without the line end
  size_t end = 0;     // line-end bytes: 2 for CR LF, 1 for CR or LF, 0 at the end
  bool crlf() const { return end == 2; }
};

struct DropFileLayout {
  enum class Kind { kStandard, kLineByLine, kTooShort };
  Kind kind = Kind::kTooShort;
  std::vector<DropLine> lines;  // lines of the data before the first 1Ah
  size_t data_end = 0;          // offset of the first 1Ah, or the size
  int reason_line = 0;          // the first line that makes it non-standard
  std::string reason;           // why it is not standard, for people
};

DropFileLayout ClassifyDropFile(std::string_view bytes);

// The content of line `number` (from 1).
std::string_view LineContent(std::string_view bytes, const DropFileLayout& layout, int number);

// The file again, byte for byte, but for the content of one line.
std::string ReplaceLine(std::string_view bytes, const DropFileLayout& layout, int number,
                        std::string_view content);

}  // namespace yg

#endif  // YEARGATE_DOOR_DROP_FILE_LAYOUT_H_
