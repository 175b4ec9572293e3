#include "door/age_rule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/fake/fake_host.h"
#include "runtime/program.h"

namespace yg {
namespace {

class DecideLevelTest : public ::testing::Test {
 protected:
  AgeDecision Decide(float limit1, float limit2, const Text& birth, const Text& today,
                     const Text& level = "10") {
    DoorConfig config{.DropFileDir = {}, .Reserved2 = {}, .Reserved3 = 0,
                      .AgeLimit1 = limit1, .AgeLimit2 = limit2,
                      .PassLevel = "20", .FailLevel = "10"};
    return DecideLevel(program, level, birth, today, config);
  }

  FakeHost host;
  Program program{host.files, host.console};
};

struct Case {
  float limit1, limit2;
  const char* birth;
  const char* today;  // MM-DD-YYYY
  float age;          // ignored for an unknown birth date (-1)
  const char* level;
};

TEST_F(DecideLevelTest, AgeTable) {
  const std::vector<Case> cases = {
      // The birth month and day decide whether this year's birthday has come.
      {0, 26, "05/12/70", "03-15-1996", 25, "10"},
      {0, 26, "05/12/70", "05-01-1996", 25, "10"},
      {0, 26, "05/12/70", "05-11-1996", 25, "10"},
      {0, 26, "05/12/70", "05-12-1996", 26, "20"},
      {0, 26, "05/12/70", "06-01-1996", 26, "20"},
      // Both limits: the lowest and the highest passing ages.
      {13, 19, "01/01/13", "12-22-2026", 13, "20"},
      {13, 19, "01/01/07", "12-22-2026", 19, "20"},
      {13, 19, "01/01/14", "12-22-2026", 12, "10"},
      {13, 19, "01/01/06", "12-22-2026", 20, "10"},
      // Only the first: the highest passing age.
      {18, 0, "01/01/08", "12-22-2026", 18, "20"},
      {18, 0, "01/01/96", "12-22-2026", 30, "10"},
      // Only the second: the lowest passing age.
      {0, 18, "01/01/09", "12-22-2026", 17, "10"},
      {0, 18, "01/01/08", "12-22-2026", 18, "20"},
      // Neither: every age passes.
      {0, 0, "12/31/25", "12-22-2026", 0, "20"},
      // Fractions are kept: 18 is below 18.5.
      {0, 18.5f, "01/01/08", "12-22-2026", 18, "10"},
      // The century: only two digits of each year enter, a negative age gets 100.
      {0, 56, "12/20/70", "12-22-2026", 56, "20"},
      {0, 56, "12/25/70", "12-22-2026", 55, "10"},
      {0, 18, "01/01/00", "12-22-2026", 26, "20"},
      {0, 18, "03/04/105", "12-22-2026", 21, "20"},
      {0, 18, "01-01-1971", "12-22-2026", 55, "20"},
      {0, 18, "05/12/2008", "12-22-2026", 18, "20"},
      {0, 18, "05/12/70", "01-05-2101", 30, "20"},
      // Today's date as a birth date: 0 years old.
      {0, 18, "12/22/26", "12-22-2026", 0, "10"},
      // The day of the month: 17 on the first of the birth month.
      {0, 18, "12/31/08", "12-01-2026", 17, "10"},
      {0, 18, "12/31/08", "12-31-2026", 18, "20"},
      // A leap-day birthday is reached on the first of March, or on the
      // 29th itself in a leap year.
      {0, 18, "02/29/08", "02-28-2026", 17, "10"},
      {0, 18, "02/29/08", "03-01-2026", 18, "20"},
      {0, 20, "02/29/08", "02-29-2028", 20, "20"},
      // A day that cannot be read (characters 1, 2, 4, 5 not all digits)
      // counts as not reached in the birth month, and only then.
      {0, 18, "12/3/08", "12-31-2026", 17, "10"},
      {0, 18, "12/3x/08", "12-31-2026", 17, "10"},
      {0, 18, "5/12/08", "05-31-2026", 17, "10"},
      {0, 18, "5/12/08", "06-01-2026", 18, "20"},
      {0, 18, "12.31.08", "12-31-2026", 18, "20"},
      // Unknown birth dates never pass a gate, whatever the limits.
      {0, 18, "00/00/00", "12-22-2026", -1, "10"},
      {0, 18, "", "12-22-2026", -1, "10"},
      {0, 18, "unknown", "12-22-2026", -1, "10"},
      {0, 18, "2440719", "12-22-2026", -1, "10"},
      {0, 18, "1970-05-12", "12-22-2026", -1, "10"},
      {18, 0, "00/00/00", "12-22-2026", -1, "10"},
      {0, 0, "13/01/00", "12-22-2026", -1, "10"},
      {0, 0, ".5/01/00", "12-22-2026", -1, "10"},
  };
  for (const Case& c : cases) {
    std::string what = std::string(c.birth) + " on " + c.today + " limits " +
                       std::to_string(c.limit1) + "/" + std::to_string(c.limit2);
    AgeDecision d = Decide(c.limit1, c.limit2, c.birth, c.today);
    EXPECT_TRUE(d.managed) << what;
    EXPECT_EQ(d.level, c.level) << what;
    EXPECT_EQ(d.birth_known, c.age >= 0) << what;
    if (c.age >= 0) {
      EXPECT_EQ(d.age, c.age) << what;
    }
  }
}

TEST_F(DecideLevelTest, EveryMonthBoundary) {
  char birth[16], today[16];
  for (int month = 1; month <= 12; ++month) {
    std::snprintf(birth, sizeof birth, "%02d/15/08", month);
    struct Day {
      int month, day;
      float age;
    };
    // The day before the birthday, the birthday, the last day of the month
    // before and the first of the month after.
    std::vector<Day> days = {{month, 14, 17}, {month, 15, 18}};
    days.push_back(month == 1 ? Day{12, 31, 18} : Day{month - 1, 28, 17});
    days.push_back(month == 12 ? Day{1, 1, 17} : Day{month + 1, 1, 18});
    for (const Day& day : days) {
      int year = (month == 1 && day.month == 12) ? 2025 : (month == 12 && day.month == 1) ? 2027
                                                                                         : 2026;
      std::snprintf(today, sizeof today, "%02d-%02d-%04d", day.month, day.day, year);
      float expected = day.age + static_cast<float>(year - 2026);
      AgeDecision d = Decide(0, 18, birth, today);
      EXPECT_EQ(d.age, expected) << birth << " on " << today;
    }
  }
}

TEST_F(DecideLevelTest, UnmanagedLevelsAndSameLevelTexts) {
  AgeDecision d = Decide(0, 18, "05/12/70", "12-22-2026", "30");
  EXPECT_FALSE(d.managed);
  EXPECT_TRUE(d.level.empty());
  // Same texts for both levels: every managed caller gets that text.
  DoorConfig same;
  same.AgeLimit2 = 18;
  same.PassLevel = same.FailLevel = "10";
  EXPECT_EQ(DecideLevel(program, "10", "01/01/20", "01-05-2026", same).level, "10");
}

}  // namespace
}  // namespace yg
