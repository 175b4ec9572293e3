/*
 * Tests the reference field reader in two stages. Literal files with known readings come first,
 * covering text, numbers and the error codes. Random files then go through the fuzz harness, which
 * compares the reference with the real reader call by call.
 */
#include "fuzz/field_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "fuzz/field_harness.h"

namespace yg::reference {
namespace {

// Reads `count` text fields in a row from one FieldData, so each read starts where the last one
// stopped. A failed read becomes "error N" in the list.
std::vector<std::string> Texts(std::string_view file, int count) {
  FieldData data(file);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    Field f = data.Read(FieldKind::kText);
    out.push_back(f.error != 0 ? "error " + std::to_string(f.error) : f.text);
  }
  return out;
}

// The reference must itself give the documented readings before the fuzz
// target may trust it.
TEST(FieldReference, GivesTheDocumentedReadings) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Texts("Lewisville, TX\r\nnext\r\n", 3), (V{"Lewisville", "TX", "next"}));
  EXPECT_EQ(Texts("\r\n   \r\nx", 3), (V{"", "", "x"}));
  // Tabs are trimmed at the front only; at the back just the spaces go.
  EXPECT_EQ(Texts(" \t a b \t  \r\n", 1), (V{"a b \t"}));
  EXPECT_EQ(Texts("\"a, b\" , next", 2), (V{"a, b", "next"}));
  // The closing quote ends the field even with no comma after it, so "yz" is left for the next
  // read.
  EXPECT_EQ(Texts("\"x\"yz\r\n", 2), (V{"x", "yz"}));
  EXPECT_EQ(Texts("a\"b\r\n", 1), (V{"a\"b"}));
  EXPECT_EQ(Texts("\"open\r\nstill", 2), (V{"open\r\nstill", "error 62"}));
  EXPECT_EQ(Texts("last", 2), (V{"last", "error 62"}));
  EXPECT_EQ(Texts("a,", 2), (V{"a", "error 62"}));
  // The comma leaves an empty field before the line end, where "a," alone has no data left and
  // gives 62.
  EXPECT_EQ(Texts("a,\r\n", 3), (V{"a", "", "error 62"}));
  EXPECT_EQ(Texts("a\x1A" "b", 2), (V{"a", "error 62"}));
  EXPECT_EQ(Texts("one\ntwo\r\n", 1), (V{"onetwo"}));
  // A carriage return straight after a line feed is dropped with it; one on its own ends the
  // field.
  EXPECT_EQ(Texts("a\n\rb\r\n", 1), (V{"ab"}));
  EXPECT_EQ(Texts("a\rb\r\n", 2), (V{"a", "b"}));
  EXPECT_EQ(Texts(std::string("a\0b\r\n", 6), 1), (V{"ab"}));
  EXPECT_EQ(Texts(std::string(300, 'x'), 1), (V{std::string(300, 'x')}));

  FieldData numbers("12 34,56\r\n18abc\r\nabc\r\n7\n8\r\n2.5\r\n3.5\r\n");
  std::vector<double> got;
  for (FieldKind kind : {FieldKind::kSingle, FieldKind::kSingle, FieldKind::kSingle,
                         FieldKind::kSingle, FieldKind::kSingle, FieldKind::kSingle,
                         FieldKind::kInt32, FieldKind::kInt32}) {
    got.push_back(numbers.Read(kind).number);
  }
  // The line feed inside "7\n8" does not split the number, giving 78. Halves round to the even
  // neighbour: 2.5 to 2, 3.5 to 4.
  EXPECT_EQ(got, (std::vector<double>{12, 34, 56, 18, 0, 78, 2, 4}));
  EXPECT_EQ(FieldData(std::string(32767, 'x')).Read(FieldKind::kText).error, 5);
  EXPECT_EQ(FieldData(std::string(32766, 'x')).Read(FieldKind::kText).error, 0);
  EXPECT_EQ(FieldData("1E39").Read(FieldKind::kSingle).error, 6);
  EXPECT_EQ(FieldData("1.5%").Read(FieldKind::kInt32).error, 13);
}

// A short run of what the fuzz target does, so that a disagreement shows in
// the ordinary test suite too.
TEST(FieldReference, AgreesWithTheReaderOnRandomFiles) {
  const std::string alphabet = std::string("ab 1.5E,\"\r\n\t\x1A", 14) + std::string(1, '\0');
  // The fixed seed gives the same files on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 1500; ++round) {
    std::string input;
    for (size_t i = 0; i < fuzz::kCallBytes; ++i) input += static_cast<char>(random());
    size_t length = random() % 48;
    for (size_t i = 0; i < length; ++i) input += alphabet[random() % alphabet.size()];
    ASSERT_EQ(fuzz::CheckFieldReads(input), "");
  }
}

}  // namespace
}  // namespace yg::reference
