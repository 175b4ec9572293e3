// Fuzz target: the field reader over arbitrary bytes with arbitrary text and
// number calls, each call held against the reference reading.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/field_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string failure =
      yg::fuzz::CheckFieldReads(std::string_view(reinterpret_cast<const char*>(data), size));
  yg::fuzz::Expect(failure.empty(), failure);
  return 0;
}
