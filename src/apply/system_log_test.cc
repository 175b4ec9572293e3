/*
 * Checks that SystemLogText replaces each control character with "?" and cuts 600 bytes to 480
 * plus three dots, 483 in all.
 */
#include "apply/system_log.h"

#include <gtest/gtest.h>

#include <string>

namespace yg {
namespace {

TEST(SystemLog, OneLineWhateverTheCallerTyped) {
  EXPECT_EQ(SystemLogText("level 20 for user 7 (A\nB\rC\x1b[2J) not applied"),
            "level 20 for user 7 (A?B?C?[2J) not applied");
  std::string longer(600, 'x');
  std::string text = SystemLogText(longer);
  EXPECT_EQ(text.size(), 483u);
  EXPECT_EQ(text.substr(480), "...");
}

}  // namespace
}  // namespace yg
