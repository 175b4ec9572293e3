// Fuzz target: the number scanner and the two narrowings, each held against
// the slow reference reading.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/number_reference.h"
#include "text/number.h"

namespace {

using yg::fuzz::Escaped;
using yg::fuzz::Expect;

std::string Bits(double d) { return std::to_string(std::bit_cast<uint64_t>(d)); }

void CheckScan(const char* what, std::string_view text, yg::ScanResult got,
               yg::reference::Number want) {
  if (want.unsettled) return;
  std::string where = std::string(what) + " of \"" + Escaped(text) + "\"";
  Expect(got.error == want.error, where + ": error " + std::to_string(got.error) +
                                      ", reference " + std::to_string(want.error));
  if (want.error != 0) return;
  Expect(std::bit_cast<uint64_t>(got.value) == std::bit_cast<uint64_t>(want.value),
         where + ": bits " + Bits(got.value) + ", reference " + Bits(want.value));
}

void CheckNarrowing(double value) {
  yg::SingleResult single = yg::NarrowToSingleCore(value);
  yg::reference::Single want_single = yg::reference::NarrowToSingle(value);
  std::string where = "narrowing " + Bits(value);
  Expect(single.error == want_single.error, where + " to single: error differs");
  if (single.error == 0) {
    Expect(std::bit_cast<uint32_t>(single.value) == std::bit_cast<uint32_t>(want_single.value),
           where + " to single: bits differ");
  }
  yg::Int32Result whole = yg::NarrowToInt32Core(value);
  yg::reference::Int32 want_whole = yg::reference::NarrowToInt32(value);
  Expect(whole.error == want_whole.error, where + " to int32: error differs");
  if (whole.error == 0) {
    Expect(whole.value == want_whole.value, where + " to int32: value differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  yg::ScanResult scanned = yg::ScanNumberCore(text);
  CheckScan("ScanNumber", text, scanned, yg::reference::ScanNumber(text));
  CheckScan("TextToNumber", text, yg::TextToNumberCore(text), yg::reference::TextToNumber(text));
  if (scanned.error == 0) CheckNarrowing(scanned.value);
  // Any double at all, from the input's first eight bytes.
  if (size >= 8) {
    uint64_t bits = 0;
    std::memcpy(&bits, data, sizeof bits);
    CheckNarrowing(std::bit_cast<double>(bits));
  }
  return 0;
}
