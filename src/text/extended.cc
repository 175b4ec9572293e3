#include "text/extended.h"

#include <array>
#include <bit>
#include <cstdint>

namespace yg {

namespace {

// Table constants are computed at compile time from exact powers of five
// (10^k = 5^k × 2^k), so no host floating point stands behind them.

// An unsigned integer of up to 832 bits, 32-bit limbs, lowest first; wide
// enough for 2 × 5^320 (745 bits).
struct BigNumber {
  std::array<uint32_t, 26> limb{};
  int size = 0;  // limbs in use; the highest is nonzero
};

constexpr BigNumber PowerOfFive(int k) {
  BigNumber b;
  b.limb[0] = 1;
  b.size = 1;
  for (int i = 0; i < k; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < b.size; ++j) {
      uint64_t t = uint64_t{b.limb[j]} * 5 + carry;
      b.limb[j] = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) b.limb[b.size++] = static_cast<uint32_t>(carry);
  }
  return b;
}

constexpr int BitLength(const BigNumber& b) {
  if (b.size == 0) return 0;
  return (b.size - 1) * 32 + 32 - std::countl_zero(b.limb[b.size - 1]);
}

constexpr bool BitAt(const BigNumber& b, int i) {
  return (b.limb[i / 32] >> (i % 32)) & 1;
}

constexpr int Compare(const BigNumber& a, const BigNumber& b) {
  if (a.size != b.size) return a.size < b.size ? -1 : 1;
  for (int j = a.size - 1; j >= 0; --j) {
    if (a.limb[j] != b.limb[j]) return a.limb[j] < b.limb[j] ? -1 : 1;
  }
  return 0;
}

// a −= b, for a ≥ b.
constexpr void Subtract(BigNumber& a, const BigNumber& b) {
  int64_t borrow = 0;
  for (int j = 0; j < a.size; ++j) {
    int64_t t = int64_t{a.limb[j]} - (j < b.size ? b.limb[j] : 0) - borrow;
    borrow = t < 0;
    a.limb[j] = static_cast<uint32_t>(t + (borrow << 32));
  }
  while (a.size > 0 && a.limb[a.size - 1] == 0) --a.size;
}

constexpr void Double(BigNumber& a) {
  uint32_t carry = 0;
  for (int j = 0; j < a.size; ++j) {
    uint32_t next = a.limb[j] >> 31;
    a.limb[j] = a.limb[j] << 1 | carry;
    carry = next;
  }
  if (carry != 0) a.limb[a.size++] = carry;
}

constexpr BigNumber PowerOfTwo(int n) {
  BigNumber b;
  b.limb[n / 32] = uint32_t{1} << (n % 32);
  b.size = n / 32 + 1;
  return b;
}

// Rounds 64 leading bits plus a round bit and a sticky flag, nearest, ties
// to even; `exponent` belongs to the 64 bits as an integer.
constexpr Extended RoundBits(uint64_t top, bool round, bool sticky, int exponent) {
  if (round && (sticky || (top & 1))) {
    if (++top == 0) {
      top = uint64_t{1} << 63;
      ++exponent;
    }
  }
  return {top, exponent};
}

// The extended value nearest to 10^k.
constexpr Extended NearestPower(int k) {
  BigNumber five = PowerOfFive(k);
  int length = BitLength(five);
  uint64_t top = 0;
  bool round = false, sticky = false;
  for (int i = length - 1; i >= 0; --i) {
    int place = length - 1 - i;  // 0 for the leading bit
    if (place < 64) {
      top = top << 1 | BitAt(five, i);
    } else if (place == 64) {
      round = BitAt(five, i);
    } else {
      sticky = sticky || BitAt(five, i);
    }
  }
  if (length < 64) top <<= 64 - length;
  // 5^k ≈ top × 2^(length − 64), and 10^k = 5^k × 2^k.
  return RoundBits(top, round, sticky, length - 64 + k);
}

// The extended value nearest to 10^−k, k ≥ 1: the leading bits of 2^L / 5^k
// by long division, where 2^(L−1) < 5^k < 2^L.
constexpr Extended NearestReciprocal(int k) {
  BigNumber divisor = PowerOfFive(k);
  int length = BitLength(divisor);
  BigNumber rest = PowerOfTwo(length);
  uint64_t top = 0;
  bool round = false;
  for (int place = 0; place <= 64; ++place) {
    bool bit = Compare(rest, divisor) >= 0;
    if (bit) Subtract(rest, divisor);
    if (place < 64) {
      top = top << 1 | bit;
    } else {
      round = bit;
    }
    Double(rest);
  }
  // 2^L / 5^k ≈ top × 2^−63, so 10^−k ≈ top × 2^(−63 − L − k).
  return RoundBits(top, round, rest.size != 0, -63 - length - k);
}

constexpr int kTableSize = 19;

constexpr int TableIndex(int place, int digit) { return place * 7 + digit - 1; }

constexpr std::array<Extended, kTableSize> MakeTable(bool reciprocal) {
  std::array<Extended, kTableSize> table{};
  for (int place = 0; place < 3; ++place) {
    int scale = place == 0 ? 1 : place == 1 ? 8 : 64;
    for (int digit = 1; digit <= (place < 2 ? 7 : 5); ++digit) {
      int k = digit * scale;
      table[TableIndex(place, digit)] = reciprocal ? NearestReciprocal(k) : NearestPower(k);
    }
  }
  return table;
}

constexpr std::array<Extended, kTableSize> kPowers = MakeTable(false);
constexpr std::array<Extended, kTableSize> kReciprocals = MakeTable(true);

// Known constants of the format: 10 and 10^7 exactly, 0.1 rounded up.
static_assert(kPowers[0].significand == 0xA000000000000000u && kPowers[0].exponent == -60);
static_assert(kPowers[6].significand == 0x9896800000000000u && kPowers[6].exponent == -40);
static_assert(kReciprocals[0].significand == 0xCCCCCCCCCCCCCCCDu &&
              kReciprocals[0].exponent == -67);

// The magnitude sig × 2^(top − 63) (sig with its top bit set, so `top` is the
// exponent of the leading bit), rounded to a format with `precision`
// significand bits, the leading one included, and smallest normal exponent
// `min_exponent`. The caller has ruled out overflow.
constexpr uint64_t RoundToFormat(uint64_t sig, int top, int precision, int min_exponent) {
  int shift = 64 - precision;
  if (top < min_exponent) shift += min_exponent - top;
  if (shift > 64) return 0;  // below half the smallest subnormal
  uint64_t kept = shift == 64 ? 0 : sig >> shift;
  uint64_t rest = shift == 64 ? sig : sig & ((uint64_t{1} << shift) - 1);
  uint64_t half = uint64_t{1} << (shift - 1);
  if (rest > half || (rest == half && (kept & 1))) ++kept;
  // A subnormal that rounds up to the smallest normal carries into the
  // exponent field by itself; so does a normal that rounds up a binade.
  if (top < min_exponent) return kept;
  return (static_cast<uint64_t>(top - min_exponent) << (precision - 1)) + kept;
}

// Whether sig × 2^(top − 63) reaches halfway between the largest value of
// the format and 2^(max_exponent + 1).
constexpr bool Overflows(uint64_t sig, int top, int precision, int max_exponent) {
  if (top != max_exponent) return top > max_exponent;
  uint64_t halfway = ((uint64_t{1} << (precision + 1)) - 1) << (63 - precision);
  return sig >= halfway;
}

}  // namespace

Extended PowerOfTenConstant(int place, int digit, bool reciprocal) {
  return (reciprocal ? kReciprocals : kPowers)[TableIndex(place, digit)];
}

Extended ScaleByPowerOfTen(uint64_t m, int p) {
  if (p < -346) p = -346;
  if (p > 314) p = 314;
  const std::array<Extended, kTableSize>& table = p < 0 ? kReciprocals : kPowers;
  unsigned magnitude = static_cast<unsigned>(p < 0 ? -p : p);
  Extended x = ExtendedFromInteger(m);
  for (int place = 0; place < 3; ++place) {
    int digit = static_cast<int>(magnitude >> (3 * place) & 7);
    if (digit != 0) x = ExtendedMultiply(x, table[TableIndex(place, digit)]);
  }
  return x;
}

Rounded RoundToDouble(Extended x) {
  int top = x.exponent + 63;
  if (Overflows(x.significand, top, 53, 1023)) return {0, true};
  return {RoundToFormat(x.significand, top, 53, -1022), false};
}

Rounded RoundToSingle(uint64_t double_bits) {
  uint64_t sign = double_bits >> 63;
  int field = static_cast<int>(double_bits >> 52 & 0x7FF);
  uint64_t fraction = double_bits & ((uint64_t{1} << 52) - 1);
  if (field == 0x7FF) return {0, true};
  if (field == 0 && fraction == 0) return {sign << 31, false};
  uint64_t sig;
  int top;
  if (field == 0) {
    int lead = std::countl_zero(fraction);
    sig = fraction << lead;
    top = -1074 + 63 - lead;
  } else {
    sig = (fraction | uint64_t{1} << 52) << 11;
    top = field - 1023;
  }
  if (Overflows(sig, top, 24, 127)) return {0, true};
  return {sign << 31 | RoundToFormat(sig, top, 24, -126), false};
}

}  // namespace yg
