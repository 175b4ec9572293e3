// Test helpers for code that raises numbered errors.
#ifndef YEARGATE_TESTING_EXPECT_RAISES_H_
#define YEARGATE_TESTING_EXPECT_RAISES_H_

#include <gtest/gtest.h>

#include "errors/error_numbers.h"
#include "errors/error_trap.h"

namespace yg::test {

// Whether running `body` raises error `number` (with no trap armed, raised
// errors arrive as RaisedError).
template <typename Body>
::testing::AssertionResult RaisesError(ErrorNumber number, Body&& body) {
  try {
    body();
  } catch (const RaisedError& error) {
    if (error.number == number) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "raised error " << error.number << ", expected " << number;
  }
  return ::testing::AssertionFailure() << "raised no error, expected " << number;
}

}  // namespace yg::test

#define EXPECT_RAISES(number, statement) \
  EXPECT_TRUE(::yg::test::RaisesError((number), [&] { statement; }))

#endif  // YEARGATE_TESTING_EXPECT_RAISES_H_
