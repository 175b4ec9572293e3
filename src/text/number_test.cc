/*
 * Checks the number scanner and the two narrowings, mostly through tables of texts with the
 * expected double or error. CheckRows sends each text through TextToNumberCore, compares the
 * result bit for bit and then narrows it to single as the row demands. The 255-character limit,
 * the integer narrowing and the edges of the single range are tested by direct calls to the Core
 * functions. The raising versions get a short test with a Program, and a random test at the end
 * holds the scanner to finite values and two errors.
 */
#include "text/number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "errors/error_trap.h"
#include "testing/fake/fake_platform.h"
#include "runtime/program.h"

namespace yg {
namespace {

// Comparing bits tells +0 from -0, which == treats as equal.
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// Expected where a negative number with nonzero digits rounds to zero, as in -1E-400. A text whose
// digits are all zero gives +0 even after a minus sign.
constexpr double kNegativeZero = -0.0;

// What NarrowToSingle makes of a row's double.
enum class Narrow { kSame, kOverflow, kGiven, kUnchecked };

struct Row {
  std::string text;
  double value = 0;  // compared bit for bit
  uint16_t error = 0;
  Narrow narrow = Narrow::kSame;
  // Read only for kGiven rows.
  float single = 0;
};

Row Value(std::string text, double value, Narrow narrow = Narrow::kSame, float single = 0) {
  return {std::move(text), value, 0, narrow, single};
}
// A value that need not be a single.
Row Double(std::string text, double value) {
  return {std::move(text), value, 0, Narrow::kUnchecked};
}
// Value and narrowing keep their defaults; CheckRows leaves such a row before it looks at them.
Row Error(std::string text, uint16_t error) { return {std::move(text), 0, error}; }

// Texts under 128 characters reach ScanNumberCore unchanged, so the ScanNumberTest tables can use
// this helper as well.
void CheckRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE("text \"" + row.text + "\"");
    ScanResult r = TextToNumberCore(row.text);
    // A wrong error leaves CheckRows at once and skips the rows after it, while the EXPECT checks
    // below let the table go on.
    ASSERT_EQ(r.error, row.error);
    if (row.error != 0) continue;
    EXPECT_EQ(Bits(r.value), Bits(row.value)) << r.value << " vs " << row.value;
    SingleResult s = NarrowToSingleCore(r.value);
    switch (row.narrow) {
      case Narrow::kSame:
        EXPECT_EQ(s.error, 0);
        // Widening a single to double is exact, so equal bits mean that narrowing lost nothing.
        EXPECT_EQ(Bits(static_cast<double>(s.value)), Bits(row.value));
        break;
      case Narrow::kOverflow:
        EXPECT_EQ(s.error, kOverflow);
        break;
      case Narrow::kGiven:
        EXPECT_EQ(s.error, 0);
        EXPECT_EQ(Bits(s.value), Bits(row.single));
        break;
      case Narrow::kUnchecked:
        break;
    }
  }
}

// A suffix is checked only once the number got somewhere. In "-&H1F" the minus sign counts as
// progress, "&" is then met as a suffix with no digit before it, and the result is 13. "%5" has
// made no progress at its "%", so it is simply 0.
TEST(TextToNumberTest, ReadsTheNumberAtTheFront) {
  CheckRows({
      Value("96", 96),
      Value("05", 5),
      Value(" 05", 5),
      Value("12/70", 12),
      Value("21-1996", 21),
      Value("1 2", 12),
      Value("- 5", -5),
      Value("+7", 7),
      Value("", 0),
      Value("AB", 0),
      Value("/7", 0),
      Value(".5", 0.5),
      Value("1,000", 1),
      Value("5-3", 5),
      Value("1E3", 1000),
      Value("1d2", 100),
      Value("1E", 1),
      Value("2.5E-1", 0.25),
      Value("0E99999", 0),
      Value("-0", 0),
      Value("&H1F", 31),
      Value("&h1f", 31),
      Value("&O17", 15),
      Value("&17", 15),
      Value("&8", 0),
      Value("& H1F", 0),
      Value("&HFFFF", -1),
      Value("&H8000", -32768),
      Value("&H10000", 65536),
      Value("&HFFFFFFFF", -1),
      Value("&H-1", -1),
      Value("&H", 0),
      Value("&H-", 0),
      Error("-&H1F", kTypeMismatch),
      Value("5%", 5),
      Value("5 %", 5),
      Value("%5", 0),
      Error("1.5%", kTypeMismatch),
      Error("-%", kTypeMismatch),
      Error("40000%", kTypeMismatch),
      Double("70000&", 70000),
      Value("1.5#", 1.5),
      Value("1.5@", 1.5),
      Error("1.23456@", kTypeMismatch),
      Error("1E400", kOverflow),
      Value("1E-400", 0),
      Value("-1E-400", kNegativeZero),
      Value("1.7976931348623158E308", DBL_MAX, Narrow::kOverflow),
      Error("1.7976931348623159E308", kOverflow),
      Value("3.4028235E38", 3.4028235E38, Narrow::kGiven, FLT_MAX),
      Value("3.4028236E38", 3.4028236E38, Narrow::kOverflow),
      Value("1E-310", 1E-310, Narrow::kGiven, 0.0f),
  });
  // The table compares with a literal of the same text; this adds that the result is a subnormal
  // and not zero.
  EXPECT_EQ(std::fpclassify(TextToNumberCore("1E-310").value), FP_SUBNORMAL);
}

TEST(TextToNumberTest, LongTextsAreExaminedFromTheirFirstNonBlank) {
  // A carriage return is passed over inside a number but is no leading blank. The 150 returns are
  // therefore not stripped, fill the 128-character window and hide the 42, while the short
  // "\r\r42" reads as 42. With 125 spaces the text has 127 characters, one too few for the window
  // to apply.
  std::string spaces(150, ' '), returns(150, '\r'), tail(48, ' ');
  CheckRows({
      Value(spaces + "42" + tail, 42),
      Value(returns + "42" + tail, 0),
      Value("\r\r42", 42),
      Value(std::string(200, ' '), 0),
      Value(std::string(199, ' ') + "7", 7),  // the last character stays
      // Only 128 characters are examined: the final 5 is never seen.
      Double("1" + std::string(127, '0') + "5", 1E127),
      Value(std::string(125, ' ') + "42", 42),  // short: scanned whole
  });
  // ScanNumber has no such window.
  EXPECT_EQ(ScanNumberCore("1" + std::string(127, '0') + "5").value, 1E128);
}

// 0xFFFF63C0 negated in 32 bits is 0x9C40, or 40000, and the sign rules out the 16-bit reading. In
// 9007199254740993.0001 the final 1 is the 20th significant digit and is dropped, which leaves an
// exact tie between ...992 and ...994 that goes to the even ...992.
TEST(TextToNumberTest, WrappedPrefixAndDroppedDigits) {
  CheckRows({
      Value("&H-FFFF63C0", 40000),
      Double("9007199254740993.0001", 9007199254740992.0),
      Double("9007199254740993", 9007199254740992.0),
      Double("9007199254740995", 9007199254740996.0),
  });
}

// A second point ends the digits and is consumed only if no digit came before it. "1..%" therefore
// stops at the point and never sees the "%". The exponent is capped at 32767 as it is read: in
// 65537 the digits reach 6553, and the next one sets the cap, so the exponent cannot wrap.
TEST(ScanNumberTest, DecimalForms) {
  CheckRows({
      Double("1 . 5 E - 1", 0.15),
      Value("\t-\n5", -5),
      Value("1\r2", 12),
      Double("1.2.3", 1.2),
      Value("..5", 0),
      Value("1..%", 1),
      Value("1E+", 1),
      Value("1E-", 1),
      Double("2D-1", 0.2),
      Value("2e+1", 20),
      Value("E5", 0),
      Value(".", 0),
      Value("+", 0),
      Double("000123.4500", 123.45),
      Double("0.000000000000000000000000012345", 1.2345E-26),
      Double("12345678901234567890123", 1.2345678901234567890E22),
      Value("-1E-99999", kNegativeZero),
      Value("1E-32768", 0),
      Value("1E-65537", 0),  // no wrap-around to 1E-1
      Error("1E65536", kOverflow),
      Error("1E32767", kOverflow),
      Value("0.1", 0.1, Narrow::kGiven, 0.1f),
      Value("4.9406564584124654E-324", 4.9406564584124654E-324, Narrow::kGiven, 0.0f),
      Value("2.4703282292062328E-324", 4.9406564584124654E-324, Narrow::kGiven, 0.0f),
      Value("2.4703282292062327E-324", 0),
      Value("2.2250738585072014E-308", 2.2250738585072014E-308, Narrow::kGiven, 0.0f),
  });
}

// Blanks are skipped before the "&" but not after it, so "&H 1F" has no digits and "&H1 F" stops
// at 1. Without a minus sign, values up to FFFF are read as 16-bit signed, which makes &H+FFFF -1;
// larger ones are read as 32-bit signed.
TEST(ScanNumberTest, PrefixedForms) {
  CheckRows({
      Value("&HfF", 255),
      Value("&HG", 0),
      Value("&O8", 0),
      Value("&o7", 7),
      Value("&Hz", 0),
      Value("&H 1F", 0),
      Value("&H1 F", 1),
      Value(" \t\n&H1F", 31),
      Value("&H+FFFF", -1),
      Value("&H7FFF", 32767),
      Double("&H80000000", -2147483648.0),
      Value("&37777777777", -1),
      Double("&H123456789", 0x23456789),  // beyond 32 bits: the low 32 bits
  });
}

// "%" and "&" need a digit and neither point nor exponent, so "5.%" fails although its value is
// whole. Leading zeros are not significant and do not count toward the 19 digits. "@" allows up to
// four digits after the point, even zeros count, and it needs no digit at all: "-@" is 0 while
// "-&" is an error.
TEST(ScanNumberTest, SuffixChecks) {
  CheckRows({
      Value("32767%", 32767),
      Value("-32768%", -32768),
      Error("32768%", kTypeMismatch),
      Error("-32769%", kTypeMismatch),
      Value("000000000000000000000000012%", 12),
      Error("12345678901234567890%", kTypeMismatch),
      Value("-0%", 0),
      Error("1E2%", kTypeMismatch),
      Error("5.%", kTypeMismatch),
      Error("..%", kTypeMismatch),
      Double("2147483647&", 2147483647),
      Double("-2147483648&", -2147483648.0),
      Error("2147483648&", kTypeMismatch),
      Error("-&", kTypeMismatch),
      Double("922337203685477.5807@", 922337203685477.5807),
      Error("922337203685477.5808@", kTypeMismatch),
      Double("-922337203685477.5808@", -922337203685477.5808),
      Error("-922337203685477.5809@", kTypeMismatch),
      Error("1E2@", kTypeMismatch),
      Error("1.00000@", kTypeMismatch),
      Value("-@", 0),
      Value("@5", 0),
      Value(" %", 0),
      Value("5!", 5),
  });
}

// "%" tests the value after the 16-bit reading, so &HFFFF% passes as -1. "&" tests the digits
// before it, so FFFFFFFF is too large although it would read as -1. With neither sign nor digit
// the suffix is not checked, which is why "&H%" is 0 and "&H-%" is an error.
TEST(ScanNumberTest, PrefixedSuffixChecks) {
  CheckRows({
      Value("&HFFFF%", -1),
      Value("&H8000%", -32768),
      Error("&H10000%", kTypeMismatch),
      Value("&HFFFF&", -1),
      Error("&HFFFFFFFF&", kTypeMismatch),
      Double("&H7FFFFFFF&", 2147483647),
      Double("&H-80000000&", -2147483648.0),
      Error("&H-80000001&", kTypeMismatch),
      Error("&H-%", kTypeMismatch),
      Error("&H-&", kTypeMismatch),
      Value("&H%", 0),
      Value("&H&", 0),
      Value("&H1F@", 31),
      Value("&H@", 0),
      // A carriage return is no leading blank: the number is decimal, got
      // somewhere, and has no digit for "&".
      Error("\r&H1F", kTypeMismatch),
  });
}

// The suffix is checked before the digits are scaled to a double, so 13 wins over 6. "#" and "x"
// have no check, and the scaling then overflows.
TEST(ScanNumberTest, TypeMismatchIsReportedBeforeOverflow) {
  CheckRows({
      Error("1E400%", kTypeMismatch),
      Error("1E400@", kTypeMismatch),
      Error("1E400#", kOverflow),
      Error("1E400x", kOverflow),
  });
}

TEST(ScanNumberTest, ReadsAtMost255CharactersFromTheStart) {
  // "1", 252 zeros and "E5" are exactly 255 characters, giving 10^(252+5). One more zero pushes
  // the 5 out, and the bare "E" adds nothing to 10^253.
  std::string zeros252(252, '0'), zeros253(253, '0');
  EXPECT_EQ(ScanNumberCore("1" + zeros252 + "E5").value, 1E257);   // 255 characters
  EXPECT_EQ(ScanNumberCore("1" + zeros253 + "E5").value, 1E253);   // the 5 is beyond
  EXPECT_EQ(ScanNumberCore("1.5" + std::string(251, ' ') + "%").error, kTypeMismatch);
  EXPECT_EQ(ScanNumberCore("1.5" + std::string(252, ' ') + "%").error, 0);
  // Counted from after the prefix, and after leading blanks.
  EXPECT_EQ(ScanNumberCore("&H" + std::string(254, '0') + "1").value, 1);
  EXPECT_EQ(ScanNumberCore("&H" + std::string(255, '0') + "1").value, 0);
  EXPECT_EQ(ScanNumberCore(std::string(300, ' ') + "1" + zeros252 + "E5").value, 1E257);
}

// The result counts only when error is 0.
struct Int32Row {
  double value;
  int32_t result;
  uint16_t error;
};

TEST(NarrowToInt32Test, WholeExactlyOthersToNearestEven) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (Int32Row row : std::vector<Int32Row>{
           {7, 7, 0},
           {2.5, 2, 0},
           {3.5, 4, 0},
           {-2.5, -2, 0},
           {-3.5, -4, 0},
           {0.5, 0, 0},
           {1.5, 2, 0},
           {-0.5, 0, 0},
           {2.6, 3, 0},
           {-2.4, -2, 0},
           {0.49999999999999994, 0, 0},
           {2147483647, 2147483647, 0},
           {2147483647.4, 2147483647, 0},
           {2147483647.5, 0, kOverflow},
           {2147483648.0, 0, kOverflow},
           {-2147483648.0, INT32_MIN, 0},
           {-2147483648.5, INT32_MIN, 0},
           {-2147483648.6, 0, kOverflow},
           {1e300, 0, kOverflow},
           {nan, 0, kOverflow},
           {inf, 0, kOverflow},
           {-inf, 0, kOverflow},
       }) {
    Int32Result r = NarrowToInt32Core(row.value);
    EXPECT_EQ(r.error, row.error) << row.value;
    if (row.error == 0) {
      EXPECT_EQ(r.value, row.result) << row.value;
    }
  }
}

TEST(NarrowToSingleTest, RangeEdgesAndSpecialValues) {
  // Midway between FLT_MAX, which is 2^128 − 2^104, and 2^128. The tie itself already overflows,
  // and the next double toward zero still gives FLT_MAX.
  const double halfway = 0x1.FFFFFFp127;  // 2^128 − 2^103
  EXPECT_EQ(NarrowToSingleCore(halfway).error, kOverflow);
  EXPECT_EQ(NarrowToSingleCore(-halfway).error, kOverflow);
  EXPECT_EQ(NarrowToSingleCore(std::nextafter(halfway, 0.0)).value, FLT_MAX);
  EXPECT_EQ(NarrowToSingleCore(std::numeric_limits<double>::infinity()).error, kOverflow);
  EXPECT_EQ(NarrowToSingleCore(std::numeric_limits<double>::quiet_NaN()).error, kOverflow);
  EXPECT_EQ(Bits(NarrowToSingleCore(kNegativeZero).value), Bits(-0.0f));
  const double tiny = 0x1p-149;  // the smallest subnormal single
  EXPECT_EQ(Bits(NarrowToSingleCore(tiny / 2).value), 0u);  // a tie goes to even 0
  // Three quarters of the smallest subnormal is nearer to it than to zero, so the lowest bit is
  // set; the negative case adds the sign bit.
  EXPECT_EQ(Bits(NarrowToSingleCore(tiny * 0.75).value), 1u);
  EXPECT_EQ(Bits(NarrowToSingleCore(-tiny * 0.75).value), 0x80000001u);
  EXPECT_EQ(NarrowToSingleCore(16777217.0).value, 16777216.0f);  // ties to even
  // Singles are 2 apart here: 16777219 is midway between 16777218 and 16777220, and the tie goes
  // up, where 16777217 went down.
  EXPECT_EQ(NarrowToSingleCore(16777219.0).value, 16777220.0f);
}

TEST(NumberRaisingTest, ErrorsGoThroughTheProgram) {
  FakePlatform fake;
  Program program(fake);
  // Gives 0 when nothing is raised, so a missing error fails the comparison below.
  auto error_of = [&](auto call) -> unsigned {
    try {
      call();
    } catch (const RaisedError& e) {
      return e.number;
    }
    return 0;
  };
  EXPECT_EQ(TextToNumber(program, " 18"), 18);
  EXPECT_EQ(ScanNumber(program, "7\n8"), 78);
  EXPECT_EQ(NarrowToSingle(program, 0.25), 0.25f);
  EXPECT_EQ(NarrowToInt32(program, 2.5), 2);
  EXPECT_EQ(error_of([&] { TextToNumber(program, "1E400"); }), 6u);
  EXPECT_EQ(error_of([&] { TextToNumber(program, "1.5%"); }), 13u);
  EXPECT_EQ(error_of([&] { ScanNumber(program, "40000%"); }), 13u);
  EXPECT_EQ(error_of([&] { NarrowToSingle(program, 1e39); }), 6u);
  EXPECT_EQ(error_of([&] { NarrowToInt32(program, 3e9); }), 6u);
}

TEST(ScanNumberTest, AnyBytesGiveANumberOr6Or13) {
  // The fixed seed makes each run test the same texts.
  std::mt19937_64 random(31);
  static constexpr char kLikely[] = "0123456789.+-eEdDhHoO&%@#!\r\n\t ,aF";
  for (int i = 0; i < 200000; ++i) {
    // One text in ten may have up to 399 characters, enough to pass both the 128-character window
    // and the 255-character limit; the others stay under 24. Length 0 occurs too.
    size_t length = random() % (i % 10 == 0 ? 400 : 24);
    // An exact-size heap block, so a sanitizer build sees any read past it.
    auto block = std::make_unique<char[]>(length);
    for (size_t j = 0; j < length; ++j) {
      // About two bytes in three come from characters that mean something to the scanner, so that
      // signs, prefixes, exponents and suffixes meet often. The array's terminator is left out of
      // the choice.
      block[j] = random() % 3 ? kLikely[random() % (sizeof kLikely - 1)]
                              : static_cast<char>(random());
    }
    std::string_view text(block.get(), length);
    for (ScanResult r : {ScanNumberCore(text), TextToNumberCore(text)}) {
      ASSERT_TRUE(r.error == 0 || r.error == kOverflow || r.error == kTypeMismatch);
      // Holds for failed scans as well, whose value is 0.
      ASSERT_FALSE(std::isnan(r.value) || std::isinf(r.value));
    }
  }
}

}  // namespace
}  // namespace yg
