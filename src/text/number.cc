#include "text/number.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "errors/error_trap.h"
#include "runtime/program.h"
#include "text/extended.h"

namespace yg {

namespace {

// Characters read from the start of a number; beyond them the text ends.
constexpr size_t kReadLimit = 255;

// Characters of a long text that TextToNumber examines.
constexpr size_t kExaminedLength = 128;

// Significant digits held in the 64-bit significand.
constexpr int kSignificantDigits = 19;

constexpr int kEnd = -1;

constexpr bool IsLeadingBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Passed over anywhere inside a decimal number.
constexpr bool IsInnerBlank(unsigned char c) {
  return c <= ' ' && (IsLeadingBlank(c) || c == '\r');  // one test for most bytes
}

constexpr std::array<uint64_t, 20> kTens = [] {
  std::array<uint64_t, 20> tens{};
  uint64_t t = 1;
  for (uint64_t& entry : tens) {
    entry = t;
    t *= 10;
  }
  return tens;
}();

// Value of a digit or letter of a prefixed number (letters folded); 36 for
// anything else.
constexpr unsigned DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 36;
}

// Whether a whole decimal number of `significant` digits, whose digits `m`
// holds when there are at most 19, lies in −limit … limit − 1.
constexpr bool WholeFits(uint64_t m, int significant, bool negative, uint64_t limit) {
  if (significant > kSignificantDigits) return false;
  return negative ? m <= limit : m < limit;
}

// Whether 10000 times the decimal number lies in −2^63 … 2^63 − 1; `m` holds
// its digits as an integer, `after_point` of them (at most four) fractional.
constexpr bool CurrencyFits(uint64_t m, int significant, int after_point, bool negative) {
  // More than 19 digits with at most 4 after the point is at least 10^15.
  if (significant > kSignificantDigits) return false;
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  return m <= limit / kTens[4 - after_point];
}

// A number after "&": hexadecimal after "H", octal otherwise. `i` is the
// position just after the "&".
ScanResult ScanPrefixed(std::string_view chars, size_t i) {
  unsigned base = 8;
  if (i < chars.size()) {
    unsigned char c = static_cast<unsigned char>(chars[i]);
    if (c == 'H' || c == 'h') {
      base = 16;
      ++i;
    } else if (c == 'O' || c == 'o') {
      ++i;
    }
  }
  const size_t end = std::min(chars.size(), i + kReadLimit);
  bool sign = false, negative = false, digits = false;
  if (i < end && (chars[i] == '+' || chars[i] == '-')) {
    sign = true;
    negative = chars[i] == '-';
    ++i;
  }
  // Digits beyond 32 bits wrap around, keeping the low 32 bits.
  uint32_t v = 0;
  for (; i < end; ++i) {
    unsigned d = DigitValue(static_cast<unsigned char>(chars[i]));
    if (d >= base) break;
    v = v * base + d;
    digits = true;
  }
  int32_t value = !negative && v <= 0xFFFF ? static_cast<int16_t>(v)
                                           : static_cast<int32_t>(negative ? 0u - v : v);
  if (i < end && (sign || digits)) {
    char suffix = chars[i];
    if (suffix == '%' && !(digits && value >= -32768 && value <= 32767)) {
      return {0, kTypeMismatch};
    }
    // "&" checks the digits' value with its sign, before the 16-bit reading.
    bool fits_32 = negative ? v <= uint32_t{1} << 31 : v < uint32_t{1} << 31;
    if (suffix == '&' && !(digits && fits_32)) {
      return {0, kTypeMismatch};
    }
    // "@" takes any prefixed number: every one of them is a whole 32-bit
    // value, well inside the currency range.
  }
  return {static_cast<double>(value), 0};
}

// A decimal number starting at `i`, inner blanks passed over throughout.
ScanResult ScanDecimal(std::string_view chars, size_t i) {
  const size_t end = std::min(chars.size(), i + kReadLimit);
  const unsigned char* s = reinterpret_cast<const unsigned char*>(chars.data());
  bool moved = false;  // whether the number got anywhere from its start
  auto next = [&]() -> int {
    while (i < end && IsInnerBlank(s[i])) {
      moved = moved || s[i] == '\r';
      ++i;
    }
    return i < end ? s[i] : kEnd;
  };

  bool negative = false;
  int c = next();
  if (c == '+' || c == '-') {
    negative = c == '-';
    moved = true;
    ++i;
    c = next();
  }

  uint64_t m = 0;       // the first 19 significant digits
  int kept = 0;         // digits in m
  int significant = 0;  // all significant digits, dropped ones included
  int adjustment = -kSignificantDigits;
  int after_point = 0;
  bool digit = false, point = false;
  for (;; c = next()) {
    if (c >= '0' && c <= '9') {
      digit = true;
      if (point) ++after_point;
      if (significant == 0 && c == '0') {
        if (point) --adjustment;  // before the point a leading zero nets 0
      } else {
        if (kept < kSignificantDigits) {
          m = m * 10 + static_cast<unsigned>(c - '0');
          ++kept;
        }
        ++significant;
        if (!point) ++adjustment;
      }
      ++i;
    } else if (c == '.' && !point) {
      point = true;
      ++i;
    } else {
      // A second point ends the significand; with no digit before it, it is
      // consumed.
      if (c == '.' && !digit) ++i;
      break;
    }
  }
  moved = moved || digit || point;

  bool letter = false;
  int exponent = 0;
  c = next();
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    letter = moved = true;
    ++i;
    c = next();
    bool exponent_negative = false;
    if (c == '+' || c == '-') {
      exponent_negative = c == '-';
      ++i;
      c = next();
    }
    while (c >= '0' && c <= '9') {
      exponent = exponent > 3276 ? 32767 : std::min(32767, exponent * 10 + (c - '0'));
      ++i;
      c = next();
    }
    if (exponent_negative) exponent = -exponent;
  }

  if (moved) {
    bool whole = digit && !point && !letter;
    if (c == '%' && !(whole && WholeFits(m, significant, negative, 32768))) {
      return {0, kTypeMismatch};
    }
    if (c == '&' && !(whole && WholeFits(m, significant, negative, uint64_t{1} << 31))) {
      return {0, kTypeMismatch};
    }
    if (c == '@' &&
        !(!letter && after_point <= 4 && CurrencyFits(m, significant, after_point, negative))) {
      return {0, kTypeMismatch};
    }
  }

  if (significant == 0) return {0.0, 0};  // +0 whatever the sign
  Extended x = ScaleByPowerOfTen(m * kTens[kSignificantDigits - kept], exponent + adjustment);
  Rounded r = RoundToDouble(x);
  if (r.overflow) return {0, kOverflow};
  return {std::bit_cast<double>(r.bits | uint64_t{negative} << 63), 0};
}

}  // namespace

ScanResult ScanNumberCore(std::string_view chars) {
  size_t i = 0;
  while (i < chars.size() && IsLeadingBlank(static_cast<unsigned char>(chars[i]))) ++i;
  if (i < chars.size() && chars[i] == '&') return ScanPrefixed(chars, i + 1);
  return ScanDecimal(chars, i);
}

ScanResult TextToNumberCore(std::string_view text) {
  if (text.size() >= kExaminedLength) {
    size_t i = 0;
    while (i + 1 < text.size() && IsLeadingBlank(static_cast<unsigned char>(text[i]))) ++i;
    text = text.substr(i, kExaminedLength);
  }
  return ScanNumberCore(text);
}

SingleResult NarrowToSingleCore(double value) {
  // A value single precision holds exactly (the usual one: an age, a
  // limit) is that value whatever the rounding.
  auto narrow = static_cast<float>(value);
  if (std::isfinite(value) && static_cast<double>(narrow) == value) return {narrow, 0};
  Rounded r = RoundToSingle(std::bit_cast<uint64_t>(value));
  if (r.overflow) return {0, kOverflow};
  return {std::bit_cast<float>(static_cast<uint32_t>(r.bits)), 0};
}

Int32Result NarrowToInt32Core(double value) {
  // NaN fails here too.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return {0, kOverflow};
  // Both steps are exact for magnitudes below 2^32.
  int64_t whole = static_cast<int64_t>(value);
  double fraction = value - static_cast<double>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && (whole & 1))) {
    ++whole;
  } else if (fraction < -0.5 || (fraction == -0.5 && (whole & 1))) {
    --whole;
  }
  if (whole < INT32_MIN || whole > INT32_MAX) return {0, kOverflow};
  return {static_cast<int32_t>(whole), 0};
}

double ScanNumber(Program& program, std::string_view chars) {
  ScanResult r = ScanNumberCore(chars);
  if (r.error != 0) RaiseError(program, r.error);
  return r.value;
}

double TextToNumber(Program& program, std::string_view text) {
  ScanResult r = TextToNumberCore(text);
  if (r.error != 0) RaiseError(program, r.error);
  return r.value;
}

float NarrowToSingle(Program& program, double value) {
  SingleResult r = NarrowToSingleCore(value);
  if (r.error != 0) RaiseError(program, r.error);
  return r.value;
}

int32_t NarrowToInt32(Program& program, double value) {
  Int32Result r = NarrowToInt32Core(value);
  if (r.error != 0) RaiseError(program, r.error);
  return r.value;
}

}  // namespace yg
