#include "errors/error_text.h"

#include <gtest/gtest.h>

namespace yg {
namespace {

TEST(ErrorText, TableAndUnknownNumbers) {
  EXPECT_EQ(ErrorText(75), "Path/File access error");
  EXPECT_EQ(ErrorText(16), "String formula too complex");
  EXPECT_EQ(ErrorText(0), "Unprintable error");
  EXPECT_EQ(ErrorText(56), "Unprintable error");
  int known = 0;
  for (unsigned n = 0; n < 300; ++n) known += ErrorText(n) != "Unprintable error";
  EXPECT_EQ(known, 27);
}

}  // namespace
}  // namespace yg
