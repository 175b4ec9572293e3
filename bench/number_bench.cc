// TextToNumber next to the C library's strtod on the same texts, in the same
// run: the short numbers the door reads (date and birth-date pieces, config
// entries), long digit strings, and large exponents.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/fake/fake_platform.h"
#include "runtime/program.h"
#include "text/number.h"

namespace {

// The order matters: these values are the benchmark arguments, cast back from state.range(0), and
// the registrations run from kShort to kMix.
enum Kind { kShort, kLong, kExponent, kMix };

std::vector<std::string> Texts(Kind kind) {
  const std::vector<std::string> short_texts = {"18", "05", "96", "03", "70", "21", "12", "1996"};
  // These hold more digits than a double keeps. 9007199254740993 is 2^53 + 1, halfway between two
  // doubles, so only the final .0001 decides that it rounds up to 9007199254740994.
  const std::vector<std::string> long_texts = {
      "12345678901234567890123456789",
      "0.000123456789012345678901234567",
      "9007199254740993.0001",
      "31415926535897932384626433832795028841971693993751",
      "271828182845904523536028747135266249775724709369995.957496696762772407663",
  };
  // The set includes double's largest finite value, its smallest normal one and its smallest
  // subnormal one.
  const std::vector<std::string> exponent_texts = {
      "1E300",    "1.7976931348623157E308", "2.2250738585072014E-308",
      "6.02214076E23", "4.9406564584124654E-324", "1.602176634E-19",
  };
  switch (kind) {
    case kShort: return short_texts;
    case kLong: return long_texts;
    case kExponent: return exponent_texts;
    // Only kMix gets past the switch; its list joins the other three, 8 + 5 + 6 = 19 texts.
    case kMix: break;
  }
  std::vector<std::string> mix = short_texts;
  mix.insert(mix.end(), long_texts.begin(), long_texts.end());
  mix.insert(mix.end(), exponent_texts.begin(), exponent_texts.end());
  return mix;
}

// Sets the item count, not a label: 1000 iterations over the 8 short texts give 8000 items, so
// rates are per text and comparable between kinds. Call it after the timing loop, when the
// iteration count is final.
void SetLabel(benchmark::State& state, const std::vector<std::string>& texts) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

void BM_TextToNumber(benchmark::State& state) {
  const std::vector<std::string> texts = Texts(static_cast<Kind>(state.range(0)));
  // Built before the loop, so their setup is not timed.
  yg::FakePlatform fake;
  yg::Program program(fake);
  for (auto _ : state) {
    for (const std::string& text : texts) {
      benchmark::DoNotOptimize(yg::TextToNumber(program, text));
    }
  }
  SetLabel(state, texts);
}

void BM_Strtod(benchmark::State& state) {
  const std::vector<std::string> texts = Texts(static_cast<Kind>(state.range(0)));
  for (auto _ : state) {
    for (const std::string& text : texts) {
      char* end = nullptr;
      benchmark::DoNotOptimize(std::strtod(text.c_str(), &end));
      // Keeps the end pointer, strtod's second result, from being optimized away.
      benchmark::DoNotOptimize(end);
    }
  }
  SetLabel(state, texts);
}

// Arguments: 0 short, 1 long digit strings, 2 large exponents, 3 the mix.
BENCHMARK(BM_TextToNumber)->DenseRange(kShort, kMix);
// DenseRange includes both ends, so each function runs four times, on the same texts as the other.
BENCHMARK(BM_Strtod)->DenseRange(kShort, kMix);

}  // namespace

BENCHMARK_MAIN();
