#include "door/age_rule.h"

#include <cmath>

#include "console/console.h"
#include "errors/error_trap.h"
#include "errors/program.h"
#include "text/number.h"
#include "text/text_ops.h"

namespace yg {

namespace {

float Piece(Program& program, const Text& text) {
  return NarrowToSingle(program, TextToNumber(program, text));
}

bool WholeIn(float value, float low, float high) {
  return value >= low && value <= high && std::floor(value) == value;
}

}  // namespace

AgeDecision DecideLevel(Program& program, const Text& level, const Text& birth_date,
                        const Text& today, const DoorConfig& config) {
  AgeDecision d;
  d.ThisYear = Piece(program, LastChars(program, today, 2));
  d.ThisMonth = Piece(program, FirstChars(program, today, 2));
  d.BirthYear = Piece(program, LastChars(program, birth_date, 2));
  d.BirthMonth = Piece(program, FirstChars(program, birth_date, 2));
  if (d.ThisMonth < d.BirthMonth) {
    d.year_before_birthday = true;
    d.ThisYear = d.ThisYear - 1.0f;
  }
  d.Age = d.ThisYear - d.BirthYear;
  // Only two digits of each year enter: a negative age is one century short.
  if (d.Age < 0.0f) {
    d.Age = d.Age + 100.0f;
    d.century_added = true;
  }
  d.birth_known = WholeIn(d.BirthMonth, 1.0f, 12.0f) && WholeIn(d.BirthYear, 0.0f, 99.0f);

  d.managed = TextEquals(level, config.PassLevel) || TextEquals(level, config.FailLevel);
  if (!d.managed) return d;
  if (!d.birth_known) {
    // An age gate never lets an unknown age pass.
    d.level = config.FailLevel;
    return d;
  }
  if (config.AgeLimit1 == 0.0f) {
    d.table_row = 1;
    d.passed = d.Age >= config.AgeLimit2;
  } else if (config.AgeLimit2 == 0.0f) {
    d.table_row = 2;
    d.passed = d.Age <= config.AgeLimit1;
  } else {
    d.table_row = 3;
    d.passed = config.AgeLimit1 <= d.Age && d.Age <= config.AgeLimit2;
  }
  d.level = d.passed ? config.PassLevel : config.FailLevel;
  return d;
}

void ApplyAgeRule(Program& program, Text& level, const Text& birth_date, const Text& today,
                  const DoorConfig& config) {
  AgeDecision d = DecideLevel(program, level, birth_date, today, config);
  if (!d.managed) {
    WriteTextLine(program, kNotManagedLine);
    EndProgram(program);
  }
  level = d.level;
}

}  // namespace yg
