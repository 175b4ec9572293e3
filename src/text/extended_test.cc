/*
 * Checks the conversion of decimal text to doubles and singles against exact arithmetic on big
 * integers. Big holds whole numbers of any size, Exact adds a binary exponent, and RoundBits and
 * IsNearest judge each rounding from those exact values. The first tests take the steps one by
 * one: the table of powers, the 64-bit product, the scaling, and the rounding to each format. The
 * later ones build texts with their expected parts and run them through CheckDecimal, which
 * repeats the scaling with ReferenceScale and then judges the scanner's result. The random
 * generators have fixed seeds, so a failing case comes back on every run.
 */
#include "text/extended.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "text/number.h"

namespace yg {
namespace {

// A slow, plain big-integer and exact dyadic reference: every rounding the
// conversion is meant to do is redone here from the exact values.

struct Big {
  std::vector<uint32_t> limb;  // lowest first, no zero limb on top

  // Zero becomes an empty limb list, the one form that Zero, Bits and Cmp count on.
  static Big Of(uint64_t v) {
    Big b;
    while (v != 0) {
      b.limb.push_back(static_cast<uint32_t>(v));
      v >>= 32;
    }
    return b;
  }
  bool Zero() const { return limb.empty(); }
  void Trim() {
    while (!limb.empty() && limb.back() == 0) limb.pop_back();
  }
  // Counts from the top limb, so it holds only for a trimmed value: limbs {0, 1}, which is 2^32,
  // give 64 − 31 = 33.
  int Bits() const {
    return Zero() ? 0 : static_cast<int>(limb.size() * 32) - std::countl_zero(limb.back());
  }
  // Bits above the top limb read as 0, so callers need not check the length; i must not be
  // negative.
  bool Bit(int i) const {
    size_t j = static_cast<size_t>(i) / 32;
    return j < limb.size() && (limb[j] >> (i % 32) & 1);
  }
  uint64_t Low64() const {
    uint64_t v = 0;
    for (size_t j = 0; j < 2 && j < limb.size(); ++j) v |= uint64_t{limb[j]} << (32 * j);
    return v;
  }
};

// A longer limb list means a larger number only because neither side has a zero limb on top; every
// operation that could leave one trims its result.
int Cmp(const Big& a, const Big& b) {
  if (a.limb.size() != b.limb.size()) return a.limb.size() < b.limb.size() ? -1 : 1;
  for (size_t j = a.limb.size(); j-- > 0;) {
    if (a.limb[j] != b.limb[j]) return a.limb[j] < b.limb[j] ? -1 : 1;
  }
  return 0;
}

Big Add(const Big& a, const Big& b) {
  Big r;
  uint64_t carry = 0;
  // The carry keeps the loop going past both operands, so a last carry gets a limb of its own.
  for (size_t j = 0; j < std::max(a.limb.size(), b.limb.size()) || carry; ++j) {
    uint64_t t = carry;
    if (j < a.limb.size()) t += a.limb[j];
    if (j < b.limb.size()) t += b.limb[j];
    r.limb.push_back(static_cast<uint32_t>(t));
    carry = t >> 32;
  }
  r.Trim();
  return r;
}

// With a < b the last borrow would be lost and the result would wrap, so callers compare first.
Big Sub(const Big& a, const Big& b) {  // a ≥ b
  Big r = a;
  int64_t borrow = 0;
  for (size_t j = 0; j < r.limb.size(); ++j) {
    int64_t t = int64_t{r.limb[j]} - borrow - (j < b.limb.size() ? b.limb[j] : 0);
    borrow = t < 0;
    // A negative t is brought back into 32 bits by adding 2^32, and the borrow takes that back
    // from the next limb.
    r.limb[j] = static_cast<uint32_t>(t + (borrow << 32));
  }
  r.Trim();
  return r;
}

Big Mul(const Big& a, const Big& b) {
  Big r;
  r.limb.assign(a.limb.size() + b.limb.size() + 1, 0);
  for (size_t i = 0; i < a.limb.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.limb.size() || carry; ++j) {
      // The sum cannot overflow: (2^32 − 1)^2 plus an old limb and a carry, each at most 2^32 − 1,
      // is exactly 2^64 − 1.
      uint64_t t = r.limb[i + j] + carry;
      if (j < b.limb.size()) t += uint64_t{a.limb[i]} * b.limb[j];
      r.limb[i + j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  r.Trim();
  return r;
}

// Whole limbs of zeros go in first, then the rest of the shift is done limb by limb; n must not be
// negative.
Big Shl(const Big& a, int n) {
  Big r;
  for (int i = 0; i < n / 32; ++i) r.limb.push_back(0);
  uint32_t carry = 0;
  for (uint32_t x : a.limb) {
    // A shift by a multiple of 32 is kept apart because moving a 32-bit value by 32 places is
    // undefined in C++.
    r.limb.push_back(n % 32 ? (x << (n % 32)) | carry : x);
    carry = n % 32 ? x >> (32 - n % 32) : 0;
  }
  r.limb.push_back(carry);
  r.Trim();
  return r;
}

// Copies the kept bits one at a time. The result grows only when a set bit needs the room, so its
// top limb is never zero and no Trim is needed; a shift past the length gives zero.
Big Shr(const Big& a, int n) {
  Big r;
  for (int i = n; i < a.Bits(); ++i) {
    if (a.Bit(i)) {
      size_t j = static_cast<size_t>(i - n) / 32;
      if (r.limb.size() <= j) r.limb.resize(j + 1, 0);
      r.limb[j] |= uint32_t{1} << ((i - n) % 32);
    }
  }
  return r;
}

Big Pow(uint64_t base, int k) {
  Big r = Big::Of(1);
  for (int i = 0; i < k; ++i) r = Mul(r, Big::Of(base));
  return r;
}

// floor(a / b) by shift and subtract; the remainder in `rest`.
Big Div(const Big& a, const Big& b, Big& rest) {
  Big q;
  rest = Big{};
  for (int i = a.Bits() - 1; i >= 0; --i) {
    // Before this step the remainder is below b, so doubled and with one more bit it stays below
    // 2b, and a single subtraction is enough. 7 / 2 goes through remainders 1, 3 − 2 = 1 and 3 − 2
    // = 1, and sets quotient bits 1 and 0: 3, rest 1.
    rest = Shl(rest, 1);
    if (a.Bit(i)) rest = Add(rest, Big::Of(1));
    if (Cmp(rest, b) >= 0) {
      rest = Sub(rest, b);
      q = Add(q, Shl(Big::Of(1), i));
    }
  }
  return q;
}

// mant × 2^exp.
struct Exact {
  Big mant;
  int exp = 0;
};

int Cmp(const Exact& a, const Exact& b) {
  // Both are brought to the smaller exponent, so each shift goes left and no bit is lost: 3 × 2^2
  // against 1 × 2^4 becomes 3 against 4.
  int e = std::min(a.exp, b.exp);
  return Cmp(Shl(a.mant, a.exp - e), Shl(b.mant, b.exp - e));
}

Exact Distance(const Exact& a, const Exact& b) {
  int e = std::min(a.exp, b.exp);
  Big x = Shl(a.mant, a.exp - e), y = Shl(b.mant, b.exp - e);
  // The larger goes first, as Sub needs; the result is the absolute difference, still exact.
  return {Cmp(x, y) >= 0 ? Sub(x, y) : Sub(y, x), e};
}

// Nearest with `bits` significant bits, ties to even (no exponent range).
Exact RoundBits(const Exact& x, int bits) {
  int length = x.mant.Bits();
  // A short value is widened to exactly `bits` bits without changing it, so a nonzero result has
  // one form only and Same can compare it field by field.
  if (length <= bits) return {Shl(x.mant, bits - length), x.exp - (bits - length)};
  int cut = length - bits;
  Big q = Shr(x.mant, cut);
  Big rest = Sub(x.mant, Shl(q, cut));
  // The part cut off is compared with half a unit of the last kept bit, 2^(cut − 1).
  int c = Cmp(rest, Shl(Big::Of(1), cut - 1));
  if (c > 0 || (c == 0 && q.Bit(0))) q = Add(q, Big::Of(1));
  // Rounding up can carry into one more bit. With 3 bits, 15 is cut to 7 with a tie, goes up to 8,
  // and is returned as 4 with the exponent raised by 2: 4 × 2^2 = 16.
  if (q.Bits() > bits) return {Shr(q, 1), x.exp + cut + 1};
  return {q, x.exp + cut};
}

Exact FromExtended(Extended x) { return {Big::Of(x.significand), x.exponent}; }

bool Same(Extended code, const Exact& ref) {
  // Asks for identical fields, not just equal values: the reference has its top bit at 63, so the
  // code's significand must be normalized as well.
  return ref.mant.Bits() == 64 && code.significand == ref.mant.Low64() &&
         code.exponent == ref.exp;
}

// For the reciprocal, 10^k < 2^(4k), so 2^(4k + 70) / 10^k is above 2^70 and leaves spare bits
// below the 64 that are kept.
Exact ReferenceConstant(int k, bool reciprocal) {
  if (!reciprocal) return RoundBits({Pow(10, k), 0}, 64);
  // 1 / 10^k = (q + rest / 10^k) × 2^−s with q of 70 bits or more; one
  // sticky bit below q keeps the rounding exact.
  int s = 4 * k + 70;
  Big rest;
  Big q = Div(Shl(Big::Of(1), s), Pow(10, k), rest);
  Big mant = Shl(q, 1);
  // A remainder sets the bit below q, so a value slightly above a halfway point cannot pass for an
  // exact tie.
  if (!rest.Zero()) mant = Add(mant, Big::Of(1));
  return RoundBits({mant, -s - 1}, 64);
}

// The reference constants and exact powers of ten, made once per test.
struct Reference {
  std::map<int, Exact> constants;  // by exponent: 10^k, and 10^−k under −k
  std::vector<Big> tens;           // 10^0 … 10^400

  Reference() {
    for (int scale : {1, 8, 64}) {
      // Five is enough for the 64s: the largest exponent that ReferenceScale looks up is 346 = 5 ×
      // 64 + 3 × 8 + 2.
      for (int digit = 1; digit <= (scale < 64 ? 7 : 5); ++digit) {
        constants[digit * scale] = ReferenceConstant(digit * scale, false);
        constants[-digit * scale] = ReferenceConstant(digit * scale, true);
      }
    }
    tens.push_back(Big::Of(1));
    while (tens.size() <= 400) tens.push_back(Mul(tens.back(), Big::Of(10)));
  }
};

// Splits |p| into octal digits, lowest first, and rounds to 64 bits after each product. The order
// matters, since another one could round differently. For p = −25, octal 31, it multiplies by
// 10^−1 and then by 10^−24.
Exact ReferenceScale(const Reference& ref, uint64_t m, int p) {
  // For a 19-digit m the limits lose nothing: 10^18 × 10^314 is already far over the largest
  // double, and 10^19 × 10^−346 is below half the smallest subnormal.
  p = std::clamp(p, -346, 314);
  Exact x = RoundBits({Big::Of(m), 0}, 64);
  int magnitude = p < 0 ? -p : p;
  int scale = 1;
  for (int place = 0; place < 3; ++place, scale *= 8) {
    int digit = magnitude / scale % 8;
    if (digit == 0) continue;
    const Exact& c = ref.constants.at(p < 0 ? -digit * scale : digit * scale);
    x = RoundBits({Mul(x.mant, c.mant), x.exp + c.exp}, 64);
  }
  return x;
}

// Binary formats: significand bits, the unbiased exponent of the smallest
// normal, and the exponent field width.
struct Format {
  int precision;
  int min_exponent;
  int field_bits;
};
constexpr Format kDouble{53, -1022, 11};
constexpr Format kSingle{24, -126, 8};

// The value of a positive bit pattern; the infinity pattern stands for the
// power of two above the largest value.
Exact ValueOfBits(uint64_t bits, Format f) {
  uint64_t fraction_mask = (uint64_t{1} << (f.precision - 1)) - 1;
  int field = static_cast<int>(bits >> (f.precision - 1));
  uint64_t fraction = bits & fraction_mask;
  int unit = f.min_exponent - (f.precision - 1);  // exponent of the subnormal step
  // Field 0 has no hidden bit but the same step as field 1, hence the − 1 below. The single
  // 3F800000h has field 127 and gives 2^23 × 2^(−149 + 126) = 1.
  if (field == 0) return {Big::Of(fraction), unit};
  return {Big::Of(fraction | (fraction_mask + 1)), unit + field - 1};
}

// Halfway between the largest finite value and the next power of two; for a single, (2^25 − 1) ×
// 2^103. The largest value has an odd significand, so a tie here goes up, and callers test with ≥.
Exact OverflowBound(Format f) {
  int max_exponent = (1 << (f.field_bits - 1)) - 1;
  return {Big::Of((uint64_t{1} << (f.precision + 1)) - 1), max_exponent - f.precision};
}

// Whether the positive pattern `bits` is the value nearest to x among its
// neighbours, an exact tie going to the even pattern.
::testing::AssertionResult IsNearest(const Exact& x, uint64_t bits, Format f) {
  // Positive patterns one apart are neighbouring values, also across a change of exponent, so ± 1
  // finds both neighbours.
  Exact here = Distance(x, ValueOfBits(bits, f));
  for (int step : {-1, 1}) {
    // Zero has no positive pattern below it, and bits − 1 would wrap around.
    if (bits == 0 && step < 0) continue;
    Exact there = Distance(x, ValueOfBits(bits + step, f));
    int c = Cmp(here, there);
    if (c > 0 || (c == 0 && (bits & 1))) {
      return ::testing::AssertionFailure() << "pattern " << std::hex << bits
                                           << " is not the nearest; step " << step;
    }
  }
  return ::testing::AssertionSuccess();
}

// The table is addressed by octal place and digit, standing for the exponent digit × 8^place, with
// the reciprocals apart.
TEST(ExtendedTest, TableConstantsAreTheNearestExtendedValues) {
  int scale = 1;
  for (int place = 0; place < 3; ++place, scale *= 8) {
    for (int digit = 1; digit <= (place < 2 ? 7 : 5); ++digit) {
      for (bool reciprocal : {false, true}) {
        Exact ref = ReferenceConstant(digit * scale, reciprocal);
        EXPECT_TRUE(Same(PowerOfTenConstant(place, digit, reciprocal), ref))
            << "10^" << (reciprocal ? "-" : "") << digit * scale;
      }
    }
  }
}

TEST(ExtendedTest, WideProductByHalvesMatchesTheNativeOne) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 10000; ++i) {
    // The growing shift makes b from 64 bits down to a single bit long, so small and zero high
    // halves come up too.
    uint64_t a = random(), b = random() >> (i % 64);
    Wide native = MultiplyWide(a, b), halves = MultiplyWideByHalves(a, b);
    ASSERT_EQ(native.high, halves.high);
    ASSERT_EQ(native.low, halves.low);
    // The exact product is a third opinion, which would show a mistake that both routines share.
    Big exact = Mul(Big::Of(a), Big::Of(b));
    ASSERT_EQ(Shr(exact, 64).Low64(), halves.high);
    ASSERT_EQ(exact.Low64(), halves.low);
  }
}

TEST(ExtendedTest, MultiplyRoundsToNearestEven) {
  std::mt19937_64 random(11);
  // Two factors with the top bit set give 127 or 128 bits, so the cut falls at 63 or 64: 2^63
  // squared has 127 bits, all ones squared has 128.
  std::vector<std::pair<uint64_t, uint64_t>> cases = {
      {uint64_t{1} << 63, uint64_t{1} << 63},
      {~uint64_t{0}, ~uint64_t{0}},
      {0x8000000000000001u, 0x8000000000000001u},  // 2^126 + 2^64 + 1: sticky
      {0xC000000000000000u, 0xAAAAAAAAAAAAAAABu},
      {0x8000000000000003u, 0xFFFFFFFFFFFFFFFFu},
  };
  for (int i = 0; i < 20000; ++i) {
    cases.push_back({random() | uint64_t{1} << 63, random() | uint64_t{1} << 63});
  }
  // Odd 33-bit by odd 32-bit factors, shifted up: products of 65 significant
  // bits are exact ties.
  for (int i = 0; i < 2000; ++i) {
    uint64_t a = (random() >> 31) | 1 | uint64_t{1} << 32;
    uint64_t b = (random() >> 32) | 1 | uint64_t{1} << 31;
    // The shifts put each factor's top bit at 63. A 64-bit odd product then fits exactly, while a
    // 65-bit one has just its last bit, half a unit, left over.
    cases.push_back({a << 31, b << 32});
  }
  for (auto [a, b] : cases) {
    Extended x{a, -3}, y{b, 5};
    // The exponents −3 and 5 add up to the 2 given here.
    Exact ref = RoundBits({Mul(Big::Of(a), Big::Of(b)), 2}, 64);
    ASSERT_TRUE(Same(ExtendedMultiply(x, y), ref)) << std::hex << a << " " << b;
  }
}

TEST(ExtendedTest, ScaleMatchesTheReferenceProcedure) {
  Reference ref;
  std::mt19937_64 random(13);
  std::vector<std::pair<uint64_t, int>> cases;
  // Runs past both limits of the exponent on purpose, so the clamping is compared as well.
  for (int p = -400; p <= 400; ++p) cases.push_back({1000000000000000000u, p});
  for (int i = 0; i < 4000; ++i) {
    uint64_t m = 1000000000000000000u + random() % 9000000000000000000u;
    cases.push_back({m, static_cast<int>(random() % 700) - 350});
  }
  for (auto [m, p] : cases) {
    ASSERT_TRUE(Same(ScaleByPowerOfTen(m, p), ReferenceScale(ref, m, p))) << m << "e" << p;
  }
}

// Extended values around every kind of double boundary, and random ones.
std::vector<Extended> RoundingCases() {
  std::mt19937_64 random(17);
  std::vector<Extended> cases;
  const uint64_t kTop = uint64_t{1} << 63;
  // The exponent of the leading bit: −1074 is the smallest subnormal double, −1075 half of it,
  // −1022 the smallest normal and 1024 beyond the finite range.
  for (int top : {-1140, -1138, -1137, -1136, -1075, -1074, -1073, -1060, -1023, -1022,
                  -1021, -1, 0, 1, 1000, 1022, 1023, 1024}) {
    // A normal double drops the low 11 bits, so 400h is an exact tie above an even last bit and
    // C00h one above an odd bit; 3FFh, 401h and BFFh lie just beside them.
    for (uint64_t low : {0x0u, 0x1u, 0x3FFu, 0x400u, 0x401u, 0x7FFu, 0xC00u, 0xBFFu}) {
      for (uint64_t sig : {kTop, ~uint64_t{0}, kTop | 0x800, ~uint64_t{0x7FF}}) {
        cases.push_back({(sig & ~uint64_t{0xFFF}) | low | kTop, top - 63});
      }
    }
    // Halfway in the subnormal range: one bit below the kept ones.
    for (int cut = 1; cut < 64; ++cut) {
      // Which cut is the tie depends on the exponent: with the leading bit at 2^−1060 a double
      // keeps the 15 bits down to 2^−1074, so cut 49 leaves exactly half a unit.
      uint64_t sig = (random() | kTop) & ~((uint64_t{1} << cut) - 1);
      cases.push_back({sig | uint64_t{1} << (cut - 1), top - 63});
    }
  }
  for (int i = 0; i < 20000; ++i) {
    cases.push_back({random() | kTop, static_cast<int>(random() % 2200) - 1150 - 63});
  }
  return cases;
}

TEST(ExtendedTest, RoundToDoubleIsNearestAndOverflowsAtTheHalfwayBound) {
  for (Extended x : RoundingCases()) {
    Rounded r = RoundToDouble(x);
    Exact exact = FromExtended(x);
    bool beyond = Cmp(exact, OverflowBound(kDouble)) >= 0;
    ASSERT_EQ(r.overflow, beyond) << std::hex << x.significand << " " << std::dec << x.exponent;
    // The pattern is judged only without overflow; with it, the flag alone is checked.
    if (!beyond) {
      ASSERT_TRUE(IsNearest(exact, r.bits, kDouble))
          << std::hex << x.significand << " " << std::dec << x.exponent;
    }
  }
}

TEST(ExtendedTest, RoundToSingleIsNearestAndKeepsTheSign) {
  std::mt19937_64 random(19);
  std::vector<uint64_t> cases;
  // Exponent fields of the double: 873 is 2^−150, half the smallest single subnormal, 897 is
  // 2^−126, the smallest normal single, and 1151 is 2^128, past the largest.
  for (int field : {0, 1, 800, 873, 874, 875, 876, 896, 897, 898, 1023, 1150, 1151, 1152, 2046}) {
    // A normal single drops 29 bits of the double's fraction, so 10000000h is the tie above an
    // even bit and 30000000h the one above an odd bit.
    for (uint64_t low : {0x0u, 0x1u, 0x0FFFFFFFu, 0x10000000u, 0x10000001u, 0x1FFFFFFFu,
                         0x30000000u}) {
      uint64_t high = random() & 0xFFFFFE0000000u;
      cases.push_back(uint64_t(field) << 52 | high | low);
      // With all kept bits set, rounding up has to carry into the exponent.
      cases.push_back(uint64_t(field) << 52 | 0xFFFFFE0000000u | low);
    }
  }
  for (int i = 0; i < 20000; ++i) {
    uint64_t field = 850 + random() % 330;
    cases.push_back(field << 52 | (random() & ((uint64_t{1} << 52) - 1)));
  }
  cases.push_back(0x7FEFFFFFFFFFFFFFu);
  for (uint64_t bits : cases) {
    for (uint64_t sign : {uint64_t{0}, uint64_t{1} << 63}) {
      Rounded r = RoundToSingle(bits | sign);
      Exact exact = ValueOfBits(bits, kDouble);
      bool beyond = Cmp(exact, OverflowBound(kSingle)) >= 0;
      ASSERT_EQ(r.overflow, beyond) << std::hex << bits;
      if (beyond) continue;
      ASSERT_EQ(r.bits >> 31, sign >> 63) << std::hex << bits;
      ASSERT_TRUE(IsNearest(exact, r.bits & 0x7FFFFFFF, kSingle)) << std::hex << bits;
    }
  }
  EXPECT_TRUE(RoundToSingle(0x7FF0000000000000u).overflow);  // infinity
  EXPECT_TRUE(RoundToSingle(0x7FF8000000000000u).overflow);  // NaN
}

// Decimal texts, from their parts, checked against the reference procedure.

struct DecimalParts {
  bool negative = false;
  std::string whole, fraction;  // digits before and after the point
  int exponent = 0;             // written exponent after the cap
  std::string text;
};

// M and P as the significant digits give them.
bool ReferenceMP(const DecimalParts& d, uint64_t& m, int& p) {
  std::string all = d.whole + d.fraction;
  size_t first = all.find_first_not_of('0');
  // No digit but zeros, or none at all: m and p are left as they were, and the caller handles zero
  // itself.
  if (first == std::string::npos) return false;
  std::string significant = all.substr(first);
  std::string kept = significant.substr(0, 19);
  kept.resize(19, '0');
  m = std::stoull(kept);
  // P makes up for the padding or dropping to 19 digits and for the places after the point. For
  // 0.0125, M is 1250000000000000000 and P is 3 − 19 − 4 = −20. Digits past the 19th are cut off,
  // not rounded.
  p = static_cast<int>(significant.size()) - 19 - static_cast<int>(d.fraction.size()) +
      d.exponent;
  return true;
}

std::string Digits(std::mt19937_64& random, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
  return s;
}

// Inner blanks now and then: they stand anywhere in a decimal number.
std::string Blanks(std::mt19937_64& random) {
  static constexpr char kInner[] = {' ', '\t', '\n', '\r'};
  std::string s;
  while (random() % 8 == 0) s += kInner[random() % 4];
  return s;
}

// The written exponent that puts P at `target`.
int ExponentFor(const std::string& whole, const std::string& fraction, int target) {
  DecimalParts d;
  d.whole = whole;
  d.fraction = fraction;
  uint64_t m;
  // Stays 0 for digits that are all zeros, so the target itself is then written as the exponent.
  int p = 0;
  ReferenceMP(d, m, p);
  return target - p;
}

// Builds the text and the parts that the reference reads side by side; blanks, signs, leading
// zeros and the exponent letter vary without changing the expected value.
DecimalParts MakeCase(std::mt19937_64& random, std::string whole, std::string fraction,
                      std::optional<int> written) {
  DecimalParts d;
  d.negative = random() % 2;
  d.whole = std::move(whole);
  d.fraction = std::move(fraction);
  std::string text = Blanks(random);
  if (d.negative) text += "-" + Blanks(random);
  for (char c : d.whole) text += c + Blanks(random);
  if (!d.fraction.empty() || random() % 4 == 0) text += "." + Blanks(random);
  for (char c : d.fraction) text += c + Blanks(random);
  if (written) {
    text += "EeDd"[random() % 4];
    text += Blanks(random);
    if (*written < 0) {
      text += "-";
    } else if (random() % 2) {
      text += "+";
    }
    text += Blanks(random) + std::string(random() % 3, '0') +
            std::to_string(*written < 0 ? -*written : *written);
    // The text keeps the full exponent while the parts hold the capped one: 40000 is written,
    // 32767 expected.
    d.exponent = std::clamp(*written, -32767, 32767);
  }
  // Ends the text with a character that is no part of the number, so the scan also has to stop at
  // the right place.
  text += ",x/"[random() % 3];
  d.text = text;
  return d;
}

std::vector<DecimalParts> DecimalCases() {
  std::mt19937_64 random(23);
  std::vector<DecimalParts> cases;
  auto target = [&](int low, int high) {
    return low + static_cast<int>(random() % static_cast<uint64_t>(high - low + 1));
  };
  for (int i = 0; i < 100000; ++i) {
    // Either part may be empty, and together they can pass 19 digits, so dropped digits are common
    // here.
    std::string whole = Digits(random, random() % 25);
    std::string fraction = Digits(random, random() % 25);
    if (random() % 4 == 0) whole = std::string(random() % 5, '0') + whole;
    if (random() % 4 == 0) fraction = std::string(random() % 30, '0') + fraction;
    int p = 0;
    switch (random() % 5) {
      case 0: p = target(-30, 30); break;
      case 1: p = target(280, 330); break;        // the overflow edge
      case 2: p = target(-360, -320); break;      // subnormals and zero
      case 3: p = target(-330, -300); break;      // the smallest normals
      default: p = target(-40000, 40000); break;  // the exponent cap
    }
    int written = ExponentFor(whole, fraction, p);
    cases.push_back(MakeCase(random, whole, fraction,
                             written != 0 || random() % 2 ? std::optional(written) : std::nullopt));
  }
  // Long digit strings.
  for (int i = 0; i < 300; ++i) {
    std::string whole = Digits(random, 100 + random() % 60);
    std::string fraction = Digits(random, random() % 20);
    cases.push_back(MakeCase(random, whole, fraction,
                             ExponentFor(whole, fraction, target(-400, 300))));
  }
  // Around the largest double, the overflow bound, the smallest normal and
  // the smallest subnormal: d.ddd…E±x.
  struct Edge {
    const char* digits;
    int exponent;
  };
  for (Edge edge : {Edge{"179769313486231570", 308}, Edge{"179769313486231580", 308},
                    Edge{"179769313486231581", 308}, Edge{"222507385850720138", -308},
                    Edge{"247032822920623272", -324}, Edge{"494065645841246544", -324}}) {
    for (int i = 0; i < 300; ++i) {
      // Up to 7 more digits put the texts on both sides of an edge: the overflow bound begins
      // 1.79769313486231580793, inside the range that the second entry spans.
      std::string digits = edge.digits + Digits(random, random() % 8);
      cases.push_back(MakeCase(random, digits.substr(0, 1), digits.substr(1), edge.exponent));
    }
  }
  return cases;
}

// Takes its own copy, since the division uses it up; the digits come out lowest first and go in at
// the front. Zero gives an empty string.
std::string DecimalDigits(Big v) {
  std::string s;
  Big ten = Big::Of(10), rest;
  while (!v.Zero()) {
    v = Div(v, ten, rest);
    s.insert(s.begin(), static_cast<char>('0' + rest.Low64()));
  }
  return s;
}

// The exact decimal expansion of the positive value x: digits before and
// after the point.
std::pair<std::string, std::string> DecimalOf(const Exact& x) {
  if (x.exp >= 0) return {DecimalDigits(Shl(x.mant, x.exp)), ""};
  // m × 2^−n equals m × 5^n / 10^n, so the digits are those of m × 5^n with the point n places
  // from the end. 3 × 2^−2 gives 75 and, with a zero put in front, 0.75.
  std::string s = DecimalDigits(Mul(x.mant, Pow(5, -x.exp)));
  size_t places = static_cast<size_t>(-x.exp);
  if (s.size() <= places) s.insert(0, places - s.size() + 1, '0');
  return {s.substr(0, s.size() - places), s.substr(s.size() - places)};
}

// Texts of the exact halfway points between two doubles, or between two
// singles, written in full without an exponent.
std::vector<DecimalParts> HalfwayCases() {
  std::mt19937_64 random(29);
  std::vector<DecimalParts> cases;
  for (int i = 0; i < 600; ++i) {
    bool single = i % 2;
    Format f = single ? kSingle : kDouble;
    // Magnitudes whose halfway points have at most 19 significant digits.
    int field = single ? 127 + 10 + static_cast<int>(random() % 30)
                       : 1023 + 50 + static_cast<int>(random() % 14);
    uint64_t fraction = random() & ((uint64_t{1} << (f.precision - 1)) - 1);
    Exact low = ValueOfBits(uint64_t(field) << (f.precision - 1) | fraction, f);
    // Twice the significand plus one, at half the step, is the exact middle between this value and
    // the next pattern.
    Exact mid{Add(Shl(low.mant, 1), Big::Of(1)), low.exp - 1};
    auto [whole, frac] = DecimalOf(mid);
    cases.push_back(MakeCase(random, whole, frac, std::nullopt));
  }
  return cases;
}

void CheckDecimal(const Reference& ref, const DecimalParts& d) {
  SCOPED_TRACE(d.text);
  ScanResult r = ScanNumberCore(d.text);
  uint64_t m;
  int p;
  if (!ReferenceMP(d, m, p)) {
    ASSERT_EQ(r.error, 0);
    ASSERT_EQ(std::bit_cast<uint64_t>(r.value), 0u);  // +0 whatever the sign
    return;
  }
  Exact ext = ReferenceScale(ref, m, p);
  // The scaling is compared by itself first, so a later failure points to the scanning or the
  // final rounding.
  ASSERT_TRUE(Same(ScaleByPowerOfTen(m, p), ext));
  if (Cmp(ext, OverflowBound(kDouble)) >= 0) {
    ASSERT_EQ(r.error, kOverflow);
    return;
  }
  ASSERT_EQ(r.error, 0);
  uint64_t bits = std::bit_cast<uint64_t>(r.value);
  ASSERT_EQ(bits >> 63, d.negative ? 1u : 0u);
  // Nearest to the 64-bit scaled value, not to the text: the scaling has rounded already, and this
  // second rounding is part of the expected procedure.
  ASSERT_TRUE(IsNearest(ext, bits & ~(uint64_t{1} << 63), kDouble));
  // The result is also one of the two doubles around the exact M × 10^P.
  p = std::clamp(p, -346, 314);
  // Compares M × 10^P with a pattern's value in whole numbers, moving each negative power to the
  // other side as a factor; positive means that M × 10^P is the larger.
  auto exact_vs = [&](uint64_t pattern) {
    Exact v = ValueOfBits(pattern, kDouble);
    Big lhs = Big::Of(m), rhs = v.mant;
    if (p >= 0) {
      lhs = Mul(lhs, ref.tens[static_cast<size_t>(p)]);
    } else {
      rhs = Mul(rhs, ref.tens[static_cast<size_t>(-p)]);
    }
    if (v.exp >= 0) {
      rhs = Shl(rhs, v.exp);
    } else {
      lhs = Shl(lhs, -v.exp);
    }
    return Cmp(lhs, rhs);
  };
  uint64_t magnitude = bits & ~(uint64_t{1} << 63);
  if (magnitude > 0) {
    ASSERT_GT(exact_vs(magnitude - 1), 0);
  }
  // For the largest double the next pattern is infinity, which ValueOfBits reads as 2^1024, so the
  // comparison still holds.
  ASSERT_LT(exact_vs(magnitude + 1), 0);
}

TEST(DecimalConversionTest, RandomTextsFollowTheExtendedProcedure) {
  Reference ref;
  for (const DecimalParts& d : DecimalCases()) {
    CheckDecimal(ref, d);
    // An ASSERT in CheckDecimal returns only from that function, so the loop has to stop by itself
    // at the first failure.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(DecimalConversionTest, HalfwayTextsRoundToEven) {
  Reference ref;
  int exact_ties = 0;
  for (const DecimalParts& d : HalfwayCases()) {
    CheckDecimal(ref, d);
    if (::testing::Test::HasFatalFailure()) return;
    std::string all = d.whole + d.fraction;
    // Only a text of at most 19 significant digits is held whole by M and P and so reaches the
    // scaling as a true tie.
    if (all.size() - all.find_first_not_of('0') <= 19) ++exact_ties;
    double value = ScanNumberCore(d.text).value;
    SingleResult narrowed = NarrowToSingleCore(value);
    // The narrowing is judged from the double it was given, not from the text, which has been
    // rounded once by then.
    Exact exact = ValueOfBits(std::bit_cast<uint64_t>(value) & ~(uint64_t{1} << 63), kDouble);
    if (Cmp(exact, OverflowBound(kSingle)) >= 0) continue;
    ASSERT_EQ(narrowed.error, 0);
    ASSERT_TRUE(IsNearest(exact, std::bit_cast<uint32_t>(narrowed.value) & 0x7FFFFFFF, kSingle))
        << d.text;
  }
  EXPECT_GT(exact_ties, 500);  // most are exact ties, not near ones
}

}  // namespace
}  // namespace yg
