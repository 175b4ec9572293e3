// A slow, plain second reading of numbers from text, written apart from
// text/number.cc, for the fuzz target and the tests to hold the scanner
// against. It takes the text apart character by character into the pieces
// the rules name (sign, digits, point, exponent, suffix) and computes the
// value with the host's 80-bit long double, which is the extended format
// the value procedure is defined in.
#ifndef YEARGATE_FUZZ_NUMBER_REFERENCE_H_
#define YEARGATE_FUZZ_NUMBER_REFERENCE_H_

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace yg::reference {

static_assert(LDBL_MANT_DIG == 64, "the reference needs the x87 extended format");

struct Number {
  double value = 0;
  int error = 0;  // 0, 6 or 13
  // The value is one the rules leave open (a prefixed number beyond 32
  // bits, "@" after a prefix): only the absence of a crash is checked.
  bool unsettled = false;
};

inline bool IsLeadingBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
inline bool IsInnerBlank(char c) { return IsLeadingBlank(c) || c == '\r'; }
inline char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Compares two non-negative decimal integers written as digit strings.
inline int CompareDecimal(std::string a, std::string b) {
  auto strip = [](std::string& s) {
    size_t i = s.find_first_not_of('0');
    s = i == std::string::npos ? std::string() : s.substr(i);
  };
  strip(a);
  strip(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

// Whether the integer written by `digits`, with its sign, lies in
// -low ... high (both given as digit strings).
inline bool InRange(const std::string& digits, bool negative, const char* low,
                    const char* high) {
  return CompareDecimal(digits, negative ? low : high) <= 0;
}

// 10^k or 10^-k, the long double nearest to it (glibc rounds correctly).
inline long double PowerOfTen(int k, bool reciprocal) {
  std::string text = std::string("1e") + (reciprocal ? "-" : "") + std::to_string(k);
  return std::strtold(text.c_str(), nullptr);
}

inline Number Decimal(std::string_view s) {
  // The characters the number may use: at most 255 from its start, with
  // the inner blanks taken out; `cr_before[i]` says whether a carriage
  // return stood before the i-th character kept.
  std::string t;
  std::vector<bool> cr_before;
  bool cr = false;
  for (size_t i = 0; i < s.size() && i < 255; ++i) {
    if (IsInnerBlank(s[i])) {
      cr = cr || s[i] == '\r';
      continue;
    }
    t.push_back(s[i]);
    cr_before.push_back(cr);
  }
  size_t j = 0;
  auto at = [&](size_t k) { return k < t.size() ? t[k] : '\0'; };

  bool negative = false, sign = false;
  if (at(j) == '+' || at(j) == '-') {
    sign = true;
    negative = at(j) == '-';
    ++j;
  }
  std::string before, after;  // digits before and after the point
  bool point = false;
  for (;;) {
    char c = at(j);
    if (j < t.size() && IsDigit(c)) {
      (point ? after : before).push_back(c);
      ++j;
    } else if (j < t.size() && c == '.' && !point) {
      point = true;
      ++j;
    } else {
      if (j < t.size() && c == '.' && before.empty() && after.empty()) ++j;
      break;
    }
  }
  bool letter = false;
  long exponent = 0;
  if (j < t.size() && (Fold(at(j)) == 'E' || Fold(at(j)) == 'D')) {
    letter = true;
    ++j;
    bool exponent_negative = false;
    if (j < t.size() && (at(j) == '+' || at(j) == '-')) {
      exponent_negative = at(j) == '-';
      ++j;
    }
    while (j < t.size() && IsDigit(at(j))) {
      long d = at(j) - '0';
      exponent = (exponent > 3276 || exponent * 10 + d > 32767) ? 32767 : exponent * 10 + d;
      ++j;
    }
    if (exponent_negative) exponent = -exponent;
  }
  bool digits = !before.empty() || !after.empty();
  bool crossed_cr = j < t.size() ? cr_before[j] : cr;
  bool moved = sign || digits || point || letter || crossed_cr;

  Number n;
  std::string all = before + after;
  if (moved && j < t.size()) {
    char suffix = t[j];
    bool whole = digits && !point && !letter;
    if (suffix == '%' && !(whole && InRange(all, negative, "32768", "32767"))) n.error = 13;
    if (suffix == '&' && !(whole && InRange(all, negative, "2147483648", "2147483647"))) {
      n.error = 13;
    }
    if (suffix == '@') {
      bool fits = !letter && after.size() <= 4 &&
                  InRange(all + std::string(4 - std::min<size_t>(4, after.size()), '0'),
                          negative, "9223372036854775808", "9223372036854775807");
      if (!fits) n.error = 13;
    }
  }
  if (n.error != 0) return n;

  // The significant digits, the first 19 of them as M, and the power P.
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return n;  // +0, whatever the sign
  std::string significant = all.substr(first);
  std::string m_digits = significant.substr(0, 19);
  m_digits.append(19 - m_digits.size(), '0');
  long leading_after_point = 0;
  if (before.find_first_not_of('0') == std::string::npos) {
    size_t nz = after.find_first_not_of('0');
    leading_after_point = static_cast<long>(nz);
  }
  long before_significant = static_cast<long>(before.size()) -
                            static_cast<long>(std::min(before.size(), first));
  long p = exponent + before_significant - leading_after_point - 19;
  if (p < -346) p = -346;
  if (p > 314) p = 314;

  long double x = static_cast<long double>(std::strtoull(m_digits.c_str(), nullptr, 10));
  long magnitude = p < 0 ? -p : p;
  for (int place = 0, weight = 1; magnitude > 0; ++place, weight *= 8, magnitude /= 8) {
    long d = magnitude % 8;
    if (d != 0) {
      volatile long double factor = PowerOfTen(static_cast<int>(d * weight), p < 0);
      x = x * factor;
    }
  }
  volatile double rounded = static_cast<double>(x);
  if (std::isinf(rounded)) {
    n.error = 6;
    return n;
  }
  n.value = negative ? -rounded : rounded;
  return n;
}

inline Number Prefixed(std::string_view s) {
  // `s` starts right after the "&".
  unsigned base = 8;
  size_t i = 0;
  if (!s.empty() && Fold(s[0]) == 'H') {
    base = 16;
    i = 1;
  } else if (!s.empty() && Fold(s[0]) == 'O') {
    i = 1;
  }
  std::string_view r = s.substr(i, 255);
  size_t j = 0;
  bool negative = false, sign = false;
  if (j < r.size() && (r[j] == '+' || r[j] == '-')) {
    sign = true;
    negative = r[j] == '-';
    ++j;
  }
  uint64_t v = 0;
  bool digits = false, beyond = false;
  for (; j < r.size(); ++j) {
    char c = Fold(r[j]);
    unsigned d = IsDigit(c) ? static_cast<unsigned>(c - '0')
                 : (c >= 'A' && c <= 'Z') ? static_cast<unsigned>(c - 'A' + 10)
                                          : 99;
    if (d >= base) break;
    digits = true;
    v = v * base + d;
    if (v > 0xFFFFFFFFu) {
      beyond = true;
      v &= 0xFFFFFFFFu;
    }
  }
  Number n;
  n.unsettled = beyond;
  long long value;
  if (!negative && v <= 0xFFFF) {
    value = v >= 0x8000 ? static_cast<long long>(v) - 0x10000 : static_cast<long long>(v);
  } else {
    uint64_t w = negative ? (0x100000000u - v) & 0xFFFFFFFFu : v;
    value = w >= 0x80000000u ? static_cast<long long>(w) - 0x100000000LL
                             : static_cast<long long>(w);
  }
  if ((sign || digits) && j < r.size()) {
    char suffix = r[j];
    if (suffix == '%' && !(digits && value >= -32768 && value <= 32767)) n.error = 13;
    bool fits_32 = negative ? v <= 0x80000000u : v <= 0x7FFFFFFFu;
    if (suffix == '&' && !(digits && fits_32)) n.error = 13;
    if (suffix == '@') n.unsettled = true;
  }
  if (n.error == 0) n.value = static_cast<double>(value);
  return n;
}

inline Number ScanNumber(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsLeadingBlank(s[i])) ++i;
  if (i < s.size() && s[i] == '&') return Prefixed(s.substr(i + 1));
  return Decimal(s.substr(i));
}

inline Number TextToNumber(std::string_view s) {
  if (s.size() < 128) return ScanNumber(s);
  size_t i = 0;
  while (i + 1 < s.size() && IsLeadingBlank(s[i])) ++i;
  return ScanNumber(s.substr(i, 128));
}

struct Single {
  float value = 0;
  int error = 0;
};

inline Single NarrowToSingle(double x) {
  // 2^128 - 2^103, halfway between the largest single and 2^128.
  const double limit = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  if (std::isnan(x) || std::fabs(x) >= limit) return {0, 6};
  return {static_cast<float>(x), 0};
}

struct Int32 {
  int32_t value = 0;
  int error = 0;
};

inline Int32 NarrowToInt32(double x) {
  if (std::isnan(x)) return {0, 6};
  double r = std::nearbyint(x);  // the default mode: nearest, ties to even
  if (r < -2147483648.0 || r > 2147483647.0) return {0, 6};
  return {static_cast<int32_t>(r), 0};
}

}  // namespace yg::reference

#endif  // YEARGATE_FUZZ_NUMBER_REFERENCE_H_
