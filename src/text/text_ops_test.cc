/*
 * Checks the date text, the two slices and text equality against a platform whose date the tests
 * set. The fixture builds a Program on the fake, so a date put into the fake is what the next
 * TodayText call reads. Slices run from a table of rows, while the reuse of a temporary's storage
 * has a test of its own.
 */
#include "text/text_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error_trap.h"
#include "testing/fake/fake_platform.h"
#include "runtime/program.h"

namespace yg {
namespace {

class TextOpsTest : public ::testing::Test {
 protected:
  // Declared before program, which is built from it: members are constructed in this order.
  FakePlatform fake;
  Program program{fake};
};

TEST_F(TextOpsTest, TodayTextIsMonthDayAndFourDigitYear) {
  struct Row {
    DosDate date;
    const char* text;
  };
  for (Row row : {Row{{1996, 3, 15}, "03-15-1996"}, Row{{2000, 1, 1}, "01-01-2000"},
                  Row{{1980, 12, 31}, "12-31-1980"}, Row{{2099, 12, 31}, "12-31-2099"},
                  Row{{2100, 1, 1}, "01-01-2100"}, Row{{2357, 7, 4}, "07-04-2357"}}) {
    fake.date = row.date;
    EXPECT_EQ(TodayText(program), row.text);
  }
}

TEST_F(TextOpsTest, TodayTextReadsTheDateOnEveryCall) {
  // Compared as a difference, so reads made before this point do not matter.
  int before = fake.date_reads;
  fake.date = {1999, 12, 31};
  EXPECT_EQ(TodayText(program), "12-31-1999");
  fake.date = {2000, 1, 1};
  EXPECT_EQ(TodayText(program), "01-01-2000");
  EXPECT_EQ(fake.date_reads, before + 2);
}

using Slice = std::function<Text(Program&, const Text&)>;

struct SliceRow {
  const char* what;
  Slice slice;
  Text text;
  Text result;  // unused when `fails`
  bool fails = false;
};

// The text arrives as a const reference, so the rows reach the copying overload and not the one
// for temporaries.
Slice First(int16_t n) {
  return [n](Program& p, const Text& t) { return FirstChars(p, t, n); };
}
Slice Last(int16_t n) {
  return [n](Program& p, const Text& t) { return LastChars(p, t, n); };
}

TEST_F(TextOpsTest, Slices) {
  std::vector<SliceRow> rows = {
      {"last 2", Last(2), "03-15-1996", "96"},
      {"first 2", First(2), "03-15-1996", "03"},
      {"last 2 of one", Last(2), "7", "7"},
      {"first 2 of one", First(2), "7", "7"},
      {"last 2 of empty", Last(2), "", ""},
      {"first 2 of empty", First(2), "", ""},
      {"first 0", First(0), "05/12/70", ""},
      {"last 0", Last(0), "05/12/70", ""},
      {"bytes kept", First(3), std::string("a\0\xFF" "b", 4), std::string("a\0\xFF", 3)},
      {"first -1", First(-1), "05/12/70", "", true},
      {"last -1", Last(-1), "05/12/70", "", true},
  };
  for (const SliceRow& row : rows) {
    SCOPED_TRACE(row.what);
    if (!row.fails) {
      EXPECT_EQ(row.slice(program, row.text), row.result);
      continue;
    }
    // The call must throw; if it returns, ADD_FAILURE marks the row and the loop goes on.
    try {
      row.slice(program, row.text);
      ADD_FAILURE() << "no error raised";
    } catch (const RaisedError& e) {
      EXPECT_EQ(e.number, 5);
    }
  }
}

TEST_F(TextOpsTest, SliceOfATemporaryReusesItsStorage) {
  // Long enough that common libraries keep the characters on the heap, where their address can
  // survive a move.
  Text fresh(100, 'x');
  fresh.replace(0, 10, "03-15-1996");
  const char* storage = fresh.data();
  Text first = FirstChars(program, std::move(fresh), 2);
  EXPECT_EQ(first, "03");
  EXPECT_EQ(first.data(), storage);

  // Indexes 98 and 99 hold y and z; erasing the front shifts them down within the same buffer.
  Text other(100, 'y');
  other.back() = 'z';
  storage = other.data();
  Text last = LastChars(program, std::move(other), 2);
  EXPECT_EQ(last, "yz");
  EXPECT_EQ(last.data(), storage);

  EXPECT_EQ(FirstChars(program, TodayText(program), 2), "03");
}

TEST(TextEqualsTest, IsSameLengthAndSameBytes) {
  EXPECT_FALSE(TextEquals("10", "10 "));
  EXPECT_FALSE(TextEquals("a", "A"));
  EXPECT_TRUE(TextEquals("", ""));
  EXPECT_TRUE(TextEquals("25", "25"));
  EXPECT_FALSE(TextEquals(" 25", "25"));
  EXPECT_FALSE(TextEquals(std::string("a\0", 2), "a"));
}

}  // namespace
}  // namespace yg
