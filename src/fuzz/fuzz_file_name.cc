// Fuzz target: NormalizeFileName with the POSIX host's drive and current
// directory inside a small real tree, the canonical shape, and the host's
// lookup of names inside the tree.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/file_name_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once; removed when the fuzzer exits.
  static const yg::fuzz::NameTree tree;
  std::string failure =
      yg::fuzz::CheckFileName(tree, std::string_view(reinterpret_cast<const char*>(data), size));
  yg::fuzz::Expect(failure.empty(), failure);
  return 0;
}
