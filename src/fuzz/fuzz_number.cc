// Fuzz target: the number scanner and the two narrowings, each held against
// the slow reference reading.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/number_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string failure =
      yg::fuzz::CheckNumber(std::string_view(reinterpret_cast<const char*>(data), size));
  yg::fuzz::Expect(failure.empty(), failure);
  return 0;
}
