// Fuzz target: a whole door run in the in-memory platform with an arbitrary
// YEARGATE.CFG, DOOR.SYS and YEARGATE.LOG, today's date and at most one
// injected failure; the files and the screen are checked afterwards.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/door_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string failure =
      yg::fuzz::CheckDoorRun(std::string_view(reinterpret_cast<const char*>(data), size));
  yg::fuzz::Expect(failure.empty(), failure);
  return 0;
}
