// 80-bit extended arithmetic (64-bit significand, round to nearest, ties to
// even) and the roundings into double and single, all done in integers so
// that number conversion gives the same bits on every host and compiler.
#ifndef YEARGATE_TEXT_EXTENDED_H_
#define YEARGATE_TEXT_EXTENDED_H_

#include <bit>
#include <cstdint>

namespace yg {

// value = significand × 2^exponent. The significand has its top bit set; the
// conversion never needs the value 0 here. The exponents that decimal
// conversion reaches (about ±1200) lie far inside the extended range, so the
// extended format's own overflow and underflow never come into play.
struct Extended {
  uint64_t significand = 0;
  int32_t exponent = 0;
};

// 64 × 64 → 128-bit product.
struct Wide {
  uint64_t high = 0;
  uint64_t low = 0;
};

// The product from 32-bit halves, for compilers without a 128-bit integer.
constexpr Wide MultiplyWideByHalves(uint64_t a, uint64_t b) {
  uint64_t a_lo = a & 0xFFFFFFFFu, a_hi = a >> 32;
  uint64_t b_lo = b & 0xFFFFFFFFu, b_hi = b >> 32;
  uint64_t ll = a_lo * b_lo, lh = a_lo * b_hi, hl = a_hi * b_lo, hh = a_hi * b_hi;
  uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return {hh + (lh >> 32) + (hl >> 32) + (mid >> 32), (mid << 32) | (ll & 0xFFFFFFFFu)};
}

constexpr Wide MultiplyWide(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Unsigned128;
  Unsigned128 p = static_cast<Unsigned128>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
  return MultiplyWideByHalves(a, b);
#endif
}

// A nonzero integer, exactly (every 64-bit integer is an extended value).
constexpr Extended ExtendedFromInteger(uint64_t m) {
  int lead = std::countl_zero(m);
  return {m << lead, -lead};
}

// The product, rounded to extended.
constexpr Extended ExtendedMultiply(Extended a, Extended b) {
  Wide p = MultiplyWide(a.significand, b.significand);  // in [2^126, 2^128)
  Extended r{p.high, a.exponent + b.exponent + 64};
  uint64_t rest = p.low;  // the dropped bits, aligned to the top
  if (!(p.high >> 63)) {
    r.significand = p.high << 1 | p.low >> 63;
    rest = p.low << 1;
    r.exponent -= 1;
  }
  constexpr uint64_t kHalf = uint64_t{1} << 63;
  if (rest > kHalf || (rest == kHalf && (r.significand & 1))) {
    if (++r.significand == 0) {
      r.significand = kHalf;
      r.exponent += 1;
    }
  }
  return r;
}

// The table constant 10^(digit·8^place) (10^−(digit·8^place) when
// `reciprocal`): place 0 or 1 with digit 1 to 7, place 2 with digit 1 to 5.
// Each is the extended value nearest to the exact power.
Extended PowerOfTenConstant(int place, int digit, bool reciprocal);

// m × 10^p for a nonzero m, with p held to −346 … 314 first: m loaded
// exactly, then one multiplication by a table constant for each nonzero
// octal digit of |p|, lowest first, each product rounded to extended.
Extended ScaleByPowerOfTen(uint64_t m, int p);

// A rounding into a narrower binary format: the bit pattern, or `overflow`
// when the magnitude reaches halfway between the format's largest value and
// the next power of two.
struct Rounded {
  uint64_t bits = 0;
  bool overflow = false;
};

// The magnitude of `x` rounded to double: subnormal results kept, 0 below
// the smallest of them. The sign bit is left to the caller.
Rounded RoundToDouble(Extended x);

// A double (given as its bit pattern) rounded to single, keeping its sign;
// subnormal results kept, 0 below them. Infinities and NaNs overflow.
Rounded RoundToSingle(uint64_t double_bits);

}  // namespace yg

#endif  // YEARGATE_TEXT_EXTENDED_H_
