/*
 * Passes a name holding each of the 256 byte values once through the log's filter. Position equals
 * byte value, so a wrong replacement, a dropped byte or a changed high byte shows up by its
 * number.
 */
#include "door/activity_log.h"

#include <gtest/gtest.h>

#include <string>

namespace yg {
namespace {

TEST(LoggedName, EveryControlByteBecomesAQuestionMark) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string logged = LoggedName(all);
  ASSERT_EQ(logged.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    bool control = b < 0x20 || b == 0x7F;
    EXPECT_EQ(static_cast<unsigned char>(logged[static_cast<size_t>(b)]),
              control ? '?' : static_cast<unsigned char>(b))
        << b;
  }
}

}  // namespace
}  // namespace yg
