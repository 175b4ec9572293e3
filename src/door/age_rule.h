// The age and level rule: works out the caller's age and chooses the level.
#ifndef YEARGATE_DOOR_AGE_RULE_H_
#define YEARGATE_DOOR_AGE_RULE_H_

#include "door/config.h"
#include "text/text.h"

namespace yg {

struct Program;

// Every step of the decision, so a tool can show how it was reached.
struct AgeDecision {
  float this_year = 0;
  float this_month = 0;
  float birth_year = 0;
  float birth_month = 0;
  float age = 0;
  bool year_before_birthday = false;  // the birthday of this year not reached yet
  bool birth_month_now = false;       // this_month equals birth_month: the day decides
  bool birth_day_known = false;       // characters 1, 2, 4 and 5 of the date are digits
  int birth_day = 0;
  int this_day = 0;
  bool century_added = false;         // two-digit arithmetic gave a negative age
  bool birth_known = false;
  bool managed = false;
  int table_row = 0;  // 1 to 3; 0 when the birth date decided
  bool passed = false;
  Text level;  // the level chosen, when managed
};

// The decision alone, without side effects but the number errors (6, 13).
AgeDecision DecideLevel(Program& program, const Text& level, const Text& birth_date,
                        const Text& today, const DoorConfig& config);

// Sets `level` to the chosen level and returns true, or writes the
// not-managed line and returns false: the run ends there, nothing written.
[[nodiscard]] bool ApplyAgeRule(Program& program, Text& level, const Text& birth_date, const Text& today,
                  const DoorConfig& config);

inline constexpr char kNotManagedLine[] = "User is set at the correct security level";

}  // namespace yg

#endif  // YEARGATE_DOOR_AGE_RULE_H_
