/*
 * Checks the slow reference reading against a table of expected values, then uses it to judge
 * ScanNumberCore on random texts. Table cases go through TextToNumber, which adds the
 * 128-character window; the random texts are shorter than that and go straight to ScanNumber.
 */
#include "fuzz/number_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "text/number.h"

namespace yg::reference {
namespace {

// The reference must itself give the documented readings before the fuzz
// target may trust it.
TEST(NumberReference, GivesTheDocumentedReadings) {
  // A nonzero error makes the value irrelevant; it is then not compared.
  struct Case {
    std::string text;
    double value;
    int error;
  };
  const double largest = 1.7976931348623157e308;
  // The long texts exercise the window: leading spaces are skipped before the 128 characters are
  // taken, so 42 is reached, but a carriage return is no leading blank and 150 of them fill the
  // window. In "&H-FFFF63C0" the negation wraps at 32 bits: 100000000h - FFFF63C0h = 9C40h, or
  // 40000. The 20th digit of 9007199254740993.0001 is dropped, leaving a tie that rounds to the
  // even neighbour.
  const std::vector<Case> cases = {
      {"96", 96, 0},           {"05", 5, 0},          {" 05", 5, 0},
      {"12/70", 12, 0},        {"21-1996", 21, 0},    {"1 2", 12, 0},
      {"- 5", -5, 0},          {"+7", 7, 0},          {"", 0, 0},
      {"AB", 0, 0},            {"/7", 0, 0},          {".5", 0.5, 0},
      {"1,000", 1, 0},         {"5-3", 5, 0},         {"1E3", 1000, 0},
      {"1d2", 100, 0},         {"1E", 1, 0},          {"2.5E-1", 0.25, 0},
      {"0E99999", 0, 0},       {"&H1F", 31, 0},       {"&h1f", 31, 0},
      {"&O17", 15, 0},         {"&17", 15, 0},        {"&8", 0, 0},
      {"& H1F", 0, 0},         {"&HFFFF", -1, 0},     {"&H8000", -32768, 0},
      {"&H10000", 65536, 0},   {"&HFFFFFFFF", -1, 0}, {"&H-1", -1, 0},
      {"&H", 0, 0},            {"&H-", 0, 0},         {"-&H1F", 0, 13},
      {"5%", 5, 0},            {"5 %", 5, 0},         {"%5", 0, 0},
      {"1.5%", 0, 13},         {"-%", 0, 13},         {"40000%", 0, 13},
      {"70000&", 70000, 0},    {"1.5#", 1.5, 0},      {"1.5@", 1.5, 0},
      {"1.23456@", 0, 13},     {"1E400", 0, 6},       {"1E-400", 0, 0},
      {"1.7976931348623158E308", largest, 0},
      {"1.7976931348623159E308", 0, 6},
      {"&H-FFFF63C0", 40000, 0},
      {"9007199254740993.0001", 9007199254740992.0, 0},
      {std::string(150, ' ') + "42" + std::string(48, ' '), 42, 0},
      {std::string(150, '\r') + "42" + std::string(48, ' '), 0, 0},
      {"\r\r42", 42, 0},
  };
  for (const Case& c : cases) {
    Number n = TextToNumber(c.text);
    EXPECT_EQ(n.error, c.error) << c.text;
    if (c.error == 0) {
      EXPECT_EQ(n.value, c.value) << c.text;
    }
  }
  // EXPECT_EQ takes -0 and +0 as equal, so the sign needs its own check: an underflow keeps it,
  // while a text with only zero digits returns before it is applied.
  EXPECT_TRUE(std::signbit(TextToNumber("-1E-400").value));
  EXPECT_FALSE(std::signbit(TextToNumber("-0").value));
  EXPECT_EQ(NarrowToSingle(3.4028235e38).value, 3.4028235e38f);
  // The limit is about 3.40282357E38: the value above rounds down to the largest single, this one
  // lies beyond.
  EXPECT_EQ(NarrowToSingle(TextToNumber("3.4028236E38").value).error, 6);
  EXPECT_EQ(NarrowToSingle(1e-310).value, 0.0f);
  EXPECT_EQ(NarrowToInt32(2.5).value, 2);
  EXPECT_EQ(NarrowToInt32(3.5).value, 4);
  EXPECT_EQ(NarrowToInt32(2147483648.0).error, 6);
}

// A short run of what the fuzz target does, so that a disagreement shows in
// the ordinary test suite too.
TEST(NumberReference, AgreesWithTheScannerOnRandomShortTexts) {
  // Extra zeros make leading and trailing zeros more frequent.
  const std::string alphabet = "0123456789000.+-eEdD&hHoO%&@#! \t\n\r,xZ9";
  std::mt19937 random(20240601);
  for (int round = 0; round < 100000; ++round) {
    std::string text;
    size_t length = random() % 24;
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    Number want = ScanNumber(text);
    if (want.unsettled) continue;
    ScanResult got = ScanNumberCore(text);
    ASSERT_EQ(got.error, want.error) << text;
    if (want.error == 0) {
      // Comparing bits also catches a zero of the wrong sign.
      ASSERT_EQ(std::bit_cast<uint64_t>(got.value), std::bit_cast<uint64_t>(want.value)) << text;
    }
  }
}

}  // namespace
}  // namespace yg::reference
