#include "text/text_ops.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "runtime/program.h"

namespace yg {

namespace {


// The last `count` decimal digits of `value`, leading zeros kept.
void PutDigits(char* out, int value, int count) {
  for (int place = count - 1; place >= 0; --place) {
    int digit = value % 10;
    out[place] = static_cast<char>('0' + (digit < 0 ? -digit : digit));
    value /= 10;
  }
}

// The part of a text a slice takes: 0-based start and length.
struct Range {
  size_t first = 0;
  size_t count = 0;
};

// From the 1-based `position` (at least 1) on, at most `count` (at least 0)
// characters; empty when the position lies beyond the end.
Range Clip(size_t length, size_t position, size_t count) {
  if (position > length) return {length, 0};
  return {position - 1, std::min(count, length - (position - 1))};
}

void CheckCount(Program& program, int16_t n) {
  if (n < 0) RaiseError(program, kIllegalFunctionCall);
}

Range FirstRange(Program& program, size_t length, int16_t n) {
  CheckCount(program, n);
  return Clip(length, 1, static_cast<size_t>(n));
}

Range LastRange(Program& program, size_t length, int16_t n) {
  CheckCount(program, n);
  size_t count = static_cast<size_t>(n);
  return Clip(length, count > length ? 1 : length - count + 1, count);
}

Text Cut(const Text& text, Range r) { return text.substr(r.first, r.count); }

Text Cut(Text&& text, Range r) {
  text.erase(r.first + r.count);
  text.erase(0, r.first);
  return std::move(text);
}

}  // namespace

Text TodayText(Program& program) {
  DosDate date = program.platform.Today();
  Text text = "00-00-0000";
  PutDigits(&text[0], date.month, 2);
  PutDigits(&text[3], date.day, 2);
  // The year's own four digits: the century the date service implies for
  // 1980 to 2099, and the true one after 2099.
  PutDigits(&text[6], date.year, 4);
  return text;
}

Text FirstChars(Program& program, const Text& text, int16_t n) {
  return Cut(text, FirstRange(program, text.size(), n));
}

Text FirstChars(Program& program, Text&& text, int16_t n) {
  Range r = FirstRange(program, text.size(), n);
  return Cut(std::move(text), r);
}

Text LastChars(Program& program, const Text& text, int16_t n) {
  return Cut(text, LastRange(program, text.size(), n));
}

Text LastChars(Program& program, Text&& text, int16_t n) {
  Range r = LastRange(program, text.size(), n);
  return Cut(std::move(text), r);
}

bool TextEquals(std::string_view a, std::string_view b) { return a == b; }

}  // namespace yg
