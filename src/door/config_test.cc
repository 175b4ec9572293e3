#include "door/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yg {
namespace {

TEST(HostLineEnds, OnlyAFileWithoutAnyCrIsConverted) {
  struct Case {
    std::string in, out;
    bool converted;
  };
  const std::vector<Case> cases = {
      {"a\nb\n", "a\r\nb\r\n", true},
      {"a\nb", "a\r\nb", true},
      {"a\n\nb\n", "a\r\n\r\nb\r\n", true},
      // Only the data before the first 1Ah counts, and only it changes.
      {"a\nb\n\x1A\r\n\n", "a\r\nb\r\n\x1A\r\n\n", true},
      // Any CR in the data: byte for byte.
      {"a\r\nb\n", "a\r\nb\n", false},
      {"a\rb\n", "a\rb\n", false},
      {"a\r\nb\r\n", "a\r\nb\r\n", false},
      {"one entry", "one entry", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    bool converted = !c.converted;
    EXPECT_EQ(HostLineEnds(c.in, &converted), c.out) << c.in;
    EXPECT_EQ(converted, c.converted) << c.in;
  }
}

}  // namespace
}  // namespace yg
