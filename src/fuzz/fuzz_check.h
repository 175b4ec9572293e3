// What a fuzz target does when an invariant fails: says which, with the
// input's bytes, and aborts, so that libFuzzer keeps the input as a crash.
#ifndef YEARGATE_FUZZ_FUZZ_CHECK_H_
#define YEARGATE_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace yg::fuzz {

// The bytes with everything but printable ASCII escaped.
inline std::string Escaped(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

inline void Expect(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

}  // namespace yg::fuzz

#endif  // YEARGATE_FUZZ_FUZZ_CHECK_H_
