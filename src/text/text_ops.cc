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

Range FromRange(Program& program, size_t length, int16_t position, int16_t count) {
  if (position <= 0) RaiseError(program, kIllegalFunctionCall);
  CheckCount(program, count);
  return Clip(length, static_cast<size_t>(position), static_cast<size_t>(count));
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

Text CharsFrom(Program& program, const Text& text, int16_t position, int16_t length) {
  return Cut(text, FromRange(program, text.size(), position, length));
}

Text CharsFrom(Program& program, Text&& text, int16_t position, int16_t length) {
  Range r = FromRange(program, text.size(), position, length);
  return Cut(std::move(text), r);
}

std::strong_ordering TextCompare(std::string_view a, std::string_view b) {
  size_t shorter = std::min(a.size(), b.size());
  for (size_t i = 0; i < shorter; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x <=> y;
  }
  return a.size() <=> b.size();
}

bool TextEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && TextCompare(a, b) == 0;
}

}  // namespace yg
