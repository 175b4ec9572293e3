// One fuzz input for the number scanner: the bytes are scanned as a field's
// characters and as a text value, and the result is narrowed; each outcome
// is held against the reference reading. Shared by the fuzz target and the
// tests.
#ifndef YEARGATE_FUZZ_NUMBER_HARNESS_H_
#define YEARGATE_FUZZ_NUMBER_HARNESS_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/number_reference.h"
#include "text/number.h"

namespace yg::fuzz {

inline std::string Bits(double d) { return std::to_string(std::bit_cast<uint64_t>(d)); }

inline std::string CompareScan(const char* what, std::string_view text, ScanResult got,
                               reference::Number want) {
  if (want.unsettled) return {};
  std::string where = std::string(what) + " of \"" + Escaped(text) + "\"";
  if (got.error != want.error) {
    return where + ": error " + std::to_string(got.error) + ", reference " +
           std::to_string(want.error);
  }
  if (want.error == 0 && std::bit_cast<uint64_t>(got.value) != std::bit_cast<uint64_t>(want.value)) {
    return where + ": bits " + Bits(got.value) + ", reference " + Bits(want.value);
  }
  return {};
}

inline std::string CompareNarrowing(double value) {
  std::string where = "narrowing " + Bits(value);
  SingleResult single = NarrowToSingleCore(value);
  reference::Single want_single = reference::NarrowToSingle(value);
  if (single.error != want_single.error) return where + " to single: the error differs";
  if (single.error == 0 &&
      std::bit_cast<uint32_t>(single.value) != std::bit_cast<uint32_t>(want_single.value)) {
    return where + " to single: the bits differ";
  }
  Int32Result whole = NarrowToInt32Core(value);
  reference::Int32 want_whole = reference::NarrowToInt32(value);
  if (whole.error != want_whole.error) return where + " to int32: the error differs";
  if (whole.error == 0 && whole.value != want_whole.value) return where + " to int32: differs";
  return {};
}

// Empty when the scanner and the narrowings agree with the reference.
inline std::string CheckNumber(std::string_view text) {
  ScanResult scanned = ScanNumberCore(text);
  std::string failure = CompareScan("ScanNumber", text, scanned, reference::ScanNumber(text));
  if (failure.empty()) {
    failure = CompareScan("TextToNumber", text, TextToNumberCore(text),
                          reference::TextToNumber(text));
  }
  if (failure.empty() && scanned.error == 0) failure = CompareNarrowing(scanned.value);
  // Any double at all, from the input's first eight bytes.
  if (failure.empty() && text.size() >= 8) {
    uint64_t bits = 0;
    std::memcpy(&bits, text.data(), sizeof bits);
    failure = CompareNarrowing(std::bit_cast<double>(bits));
  }
  return failure;
}

}  // namespace yg::fuzz

#endif  // YEARGATE_FUZZ_NUMBER_HARNESS_H_
