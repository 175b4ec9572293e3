#include "door/age_rule.h"

#include <cmath>

#include "console/console.h"
#include "door/door_watch.h"
#include "errors/error_trap.h"
#include "runtime/program.h"
#include "text/number.h"
#include "text/text_ops.h"

namespace yg {

namespace {

float Piece(Program& program, const Text& text) {
  return NarrowToSingle(program, TextToNumber(program, text));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The day in characters 4 and 5, when characters 1, 2, 4 and 5 are digits
// (MM/DD/YY, MM-DD-YYYY and the like).
bool DayOf(const Text& date, int& day) {
  if (date.size() < 5 || !IsDigit(date[0]) || !IsDigit(date[1]) || !IsDigit(date[3]) ||
      !IsDigit(date[4])) {
    return false;
  }
  day = (date[3] - '0') * 10 + (date[4] - '0');
  return true;
}

bool WholeIn(float value, float low, float high) {
  return value >= low && value <= high && std::floor(value) == value;
}

}  // namespace

AgeDecision DecideLevel(Program& program, const Text& level, const Text& birth_date,
                        const Text& today, const DoorConfig& config) {
  AgeDecision d;
  d.this_year = Piece(program, LastChars(program, today, 2));
  d.this_month = Piece(program, FirstChars(program, today, 2));
  d.birth_year = Piece(program, LastChars(program, birth_date, 2));
  d.birth_month = Piece(program, FirstChars(program, birth_date, 2));
  d.birth_day_known = DayOf(birth_date, d.birth_day);
  DayOf(today, d.this_day);
  if (d.this_month < d.birth_month) {
    d.year_before_birthday = true;
  } else if (d.this_month == d.birth_month) {
    // In the birth month the birthday counts from its day; a day that
    // cannot be read is not taken as reached.
    d.birth_month_now = true;
    d.year_before_birthday = !d.birth_day_known || d.this_day < d.birth_day;
  }
  if (d.year_before_birthday) d.this_year = d.this_year - 1.0f;
  d.age = d.this_year - d.birth_year;
  // Only two digits of each year enter: a negative age is one century short.
  if (d.age < 0.0f) {
    d.age = d.age + 100.0f;
    d.century_added = true;
  }
  d.birth_known = WholeIn(d.birth_month, 1.0f, 12.0f) && WholeIn(d.birth_year, 0.0f, 99.0f);

  d.managed = TextEquals(level, config.PassLevel) || TextEquals(level, config.FailLevel);
  if (!d.managed) return d;
  if (!d.birth_known) {
    // An age gate never lets an unknown age pass.
    d.level = config.FailLevel;
    return d;
  }
  if (config.AgeLimit1 == 0.0f) {
    d.table_row = 1;
    d.passed = d.age >= config.AgeLimit2;
  } else if (config.AgeLimit2 == 0.0f) {
    d.table_row = 2;
    d.passed = d.age <= config.AgeLimit1;
  } else {
    d.table_row = 3;
    d.passed = config.AgeLimit1 <= d.age && d.age <= config.AgeLimit2;
  }
  d.level = d.passed ? config.PassLevel : config.FailLevel;
  return d;
}

bool ApplyAgeRule(Program& program, Text& level, const Text& birth_date, const Text& today,
                  const DoorConfig& config) {
  AgeDecision d = DecideLevel(program, level, birth_date, today, config);
  if (program.watch != nullptr) program.watch->Decision(d);
  if (!d.managed) {
    WriteTextLine(program, kNotManagedLine);
    return false;
  }
  level = d.level;
  return true;
}

}  // namespace yg
