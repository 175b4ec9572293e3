// Text values the door forms and compares: today's date as text, the two
// slices, and byte-wise equality.
#ifndef YEARGATE_TEXT_TEXT_OPS_H_
#define YEARGATE_TEXT_TEXT_OPS_H_

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace yg {

struct Program;

// Today's date from the platform, read anew on each call: MM-DD-YYYY.
Text TodayText(Program& program);

// Slices; counts are 16-bit, and a negative count raises error 5. The
// overloads for a temporary text reuse its storage.
Text FirstChars(Program& program, const Text& text, int16_t n);
Text FirstChars(Program& program, Text&& text, int16_t n);
Text LastChars(Program& program, const Text& text, int16_t n);
Text LastChars(Program& program, Text&& text, int16_t n);

// Same length and same bytes.
bool TextEquals(std::string_view a, std::string_view b);

}  // namespace yg

#endif  // YEARGATE_TEXT_TEXT_OPS_H_
