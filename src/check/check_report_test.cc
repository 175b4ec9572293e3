/*
 * Checks how ShowNumber writes whole, fractional and negative values, and when it adds the exact
 * value.
 */
#include "check/check_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yg {
namespace {

TEST(ShowNumber, ShortFormAndExactValue) {
  struct Case {
    double value;
    bool single;
    std::string shown;
  };
  // The float nearest 0.1 needs its exact value beside the short form, while 1e20 as a float shows
  // its exact digits alone.
  const std::vector<Case> cases = {
      {0, true, "0"},
      {18, true, "18"},
      {18.5, true, "18.5"},
      {-69, true, "-69"},
      {static_cast<float>(0.1), true, "0.1 (exactly 0.100000001490116119384765625)"},
      {1e10, true, "10000000000"},
      {static_cast<float>(1e20), true, "100000002004087734272"},
      {2147483647, false, "2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(ShowNumber(c.value, c.single), c.shown) << c.value;
}

}  // namespace
}  // namespace yg
