// Text values the door forms and compares: today's date as text, the three
// slices, and byte-wise comparison.
#ifndef YEARGATE_TEXT_TEXT_OPS_H_
#define YEARGATE_TEXT_TEXT_OPS_H_

#include <compare>
#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace yg {

struct Program;

// Today's date from the platform, read anew on each call: MM-DD-YYYY.
Text TodayText(Program& program);

// Slices; counts and positions are 16-bit and count from 1. A negative
// count, or a CharsFrom position of 0 or less, raises error 5. The overloads
// for a temporary text reuse its storage.
Text FirstChars(Program& program, const Text& text, int16_t n);
Text FirstChars(Program& program, Text&& text, int16_t n);
Text LastChars(Program& program, const Text& text, int16_t n);
Text LastChars(Program& program, Text&& text, int16_t n);
// At most `length` characters from `position` on; 32767 means to the end.
Text CharsFrom(Program& program, const Text& text, int16_t position, int16_t length);
Text CharsFrom(Program& program, Text&& text, int16_t position, int16_t length);

// Bytes compared as unsigned values over the shorter length; then the
// shorter text is the lesser.
std::strong_ordering TextCompare(std::string_view a, std::string_view b);

// Same length and same bytes.
bool TextEquals(std::string_view a, std::string_view b);

}  // namespace yg

#endif  // YEARGATE_TEXT_TEXT_OPS_H_
