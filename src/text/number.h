// Numbers read from text: the one scanner every number goes through, and the
// narrowing of its double result to single precision and to 32-bit integers.
#ifndef YEARGATE_TEXT_NUMBER_H_
#define YEARGATE_TEXT_NUMBER_H_

#include <cstdint>
#include <string_view>

#include "errors/error_numbers.h"

namespace yg {

struct Program;

// A conversion's outcome without a Program to raise on: `error` is 0, or the
// error number to raise (the value is then 0).
struct ScanResult {
  double value = 0;
  ErrorNumber error = kNoError;
};

struct SingleResult {
  float value = 0;
  ErrorNumber error = kNoError;
};

struct Int32Result {
  int32_t value = 0;
  ErrorNumber error = kNoError;
};

// The number at the front of `chars`: blanks, sign, "&H"/"&O"/"&" prefixes,
// exponent letters E and D, and the type suffixes "%", "&", "@", "#", "!".
// Any bytes are valid input; the scan reads nothing outside `chars` and
// allocates nothing.
ScanResult ScanNumberCore(std::string_view chars);

// ScanNumberCore on the examined part of a text value: a text of 128
// characters or more loses its leading blanks (never its last character)
// and only the next 128 characters are scanned.
ScanResult TextToNumberCore(std::string_view text);

// The double rounded to single. Error 6 from halfway between the largest
// single and 2^128 on, and for infinities and NaNs.
SingleResult NarrowToSingleCore(double value);

// The double as a 32-bit signed integer: whole numbers exactly, others
// rounded to nearest with ties to even. Error 6 outside the range (NaN too).
Int32Result NarrowToInt32Core(double value);

// The same, raising the error through the program's trap.
double ScanNumber(Program& program, std::string_view chars);
double TextToNumber(Program& program, std::string_view text);
float NarrowToSingle(Program& program, double value);
int32_t NarrowToInt32(Program& program, double value);

}  // namespace yg

#endif  // YEARGATE_TEXT_NUMBER_H_
