// The field reader on a 50 MB file of mixed fields, read through the real
// POSIX host and a read channel, next to a plain getc loop over the same
// file. Target: the reader no slower than the getc loop.
//
//   field_reader_bench [runs [megabytes]]
//
// The file is made in a fresh temporary directory at the start and removed
// at the end. Each line holds a city, a comma, a blank and a state, a quoted
// name with a comma in it, an integer, a decimal number and a free text,
// ended by CR LF. The reader's results are checked against what was written.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "platform/posix/posix_host.h"
#include "runtime/program.h"
#include "text/field_reader.h"

namespace {

constexpr long kChannel = 1;
constexpr char kDosName[] = "FIELDS.TXT";
constexpr int kFieldsPerLine = 6;

// What the file holds, to check the reader against.
struct Tally {
  uint64_t lines = 0;
  uint64_t text_bytes = 0;
  int64_t integer_sum = 0;
  double decimal_sum = 0;  // quarters only, so every sum is exact
  bool operator==(const Tally&) const = default;
};

// A small deterministic generator; the file is the same on every run.
struct Lcg {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state >> 33);
  }
  template <size_t N>
  const char* Pick(const std::array<const char*, N>& from) {
    return from[Next() % N];
  }
};

constexpr std::array<const char*, 8> kCities = {
    "Lewisville", "Dallas", "Fort Worth", "San Antonio",
    "El Paso",    "Austin", "Corpus Christi", "Amarillo"};
constexpr std::array<const char*, 6> kStates = {"TX", "OK", "NM", "LA", "AR", "CO"};
constexpr std::array<const char*, 6> kNames = {
    "Doe, John", "Smith, Jane Q.", "O'Brien, Pat", "Nguyen, Lan",
    "Garcia, Maria Elena", "Lee, Al"};
constexpr std::array<const char*, 6> kTexts = {
    "05/12/70", "SYSOP", "C:\\BBS\\NODE1\\", "Y",
    "The quick brown fox jumps over the lazy dog", "32768"};

Tally WriteFieldFile(const std::filesystem::path& path, uint64_t min_bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror("field_reader_bench: cannot create the field file");
    std::exit(1);
  }
  Lcg lcg{20260101};
  Tally tally;
  uint64_t written = 0;
  std::string line;
  while (written < min_bytes) {
    const std::string city = lcg.Pick(kCities);
    const std::string state = lcg.Pick(kStates);
    const std::string name = lcg.Pick(kNames);
    const std::string text = lcg.Pick(kTexts);
    const int32_t integer = static_cast<int32_t>(lcg.Next() % 200000) - 100000;
    const double decimal = static_cast<double>(lcg.Next() % 40000) / 4.0;
    char number_text[64];
    std::snprintf(number_text, sizeof number_text, "%d, %.2f", integer, decimal);
    line = city + ", " + state + ",\"" + name + "\"," + number_text + ",  " + text + "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
    ++tally.lines;
    tally.text_bytes += city.size() + state.size() + name.size() + text.size();
    tally.integer_sum += integer;
    tally.decimal_sum += decimal;
  }
  if (std::fclose(out) != 0) {
    std::perror("field_reader_bench: cannot write the field file");
    std::exit(1);
  }
  return tally;
}

// Reads every field of the file through the channel. `held`: the channel
// holds the file whole first (4 KiB reads), as the door reads YEARGATE.CFG
// and DOOR.SYS; otherwise it reads the file in its 512-byte buffer.
Tally ReadFields(uint64_t lines, bool held) {
  yg::PosixHost host;
  yg::Program program(host);
  Tally tally;
  try {
    yg::OpenChannel(program, kDosName, kChannel, yg::ChannelMode::kRead);
    if (held) yg::HoldWholeFile(program, kChannel, SIZE_MAX);
    for (uint64_t i = 0; i < lines; ++i) {
      tally.text_bytes += yg::ReadTextField(program, kChannel).size();
      tally.text_bytes += yg::ReadTextField(program, kChannel).size();
      tally.text_bytes += yg::ReadTextField(program, kChannel).size();
      tally.integer_sum += static_cast<int64_t>(
          yg::ReadNumberField(program, kChannel, yg::NumberTarget::kInt32));
      tally.decimal_sum += yg::ReadNumberField(program, kChannel, yg::NumberTarget::kSingle);
      tally.text_bytes += yg::ReadTextField(program, kChannel).size();
      ++tally.lines;
    }
  } catch (const yg::RaisedError& e) {
    std::fprintf(stderr, "field_reader_bench: error %u after %llu lines\n", e.number,
                 static_cast<unsigned long long>(tally.lines));
    std::exit(1);
  }
  // The data is used up: one more call must meet its end.
  bool ended = false;
  try {
    yg::ReadTextField(program, kChannel);
  } catch (const yg::RaisedError& e) {
    ended = e.number == yg::kInputPastEnd;
  }
  if (!ended) {
    std::fprintf(stderr, "field_reader_bench: data left after the last field\n");
    std::exit(1);
  }
  yg::CloseChannel(program, kChannel);
  return tally;
}

// The plain loop: every byte through getc, nothing else.
uint64_t ReadWithGetc(const std::filesystem::path& path, bool unlocked) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    std::perror("field_reader_bench: cannot open the field file");
    std::exit(1);
  }
  uint64_t count = 0;
  if (unlocked) {
    while (getc_unlocked(in) != EOF) ++count;
  } else {
    while (std::getc(in) != EOF) ++count;
  }
  std::fclose(in);
  return count;
}

// The read calls alone that a channel's 512-byte buffer makes over the file.
uint64_t ReadInBlocks(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror("field_reader_bench: cannot open the field file");
    std::exit(1);
  }
  std::array<char, yg::kDiskBufferSize> block;
  uint64_t count = 0;
  for (ssize_t n; (n = ::read(fd, block.data(), block.size())) > 0;) {
    count += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return count;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <typename F>
double Seconds(F&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const uint64_t megabytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;

  std::string pattern = (std::filesystem::temp_directory_path() / "ygfield-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("field_reader_bench: mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  const std::filesystem::path file = dir / kDosName;
  // The channel names the file relative to the current directory, which the
  // host maps onto DOS names whatever the temporary directory is called.
  if (::chdir(dir.c_str()) != 0) {
    std::perror("field_reader_bench: chdir");
    return 1;
  }

  const Tally expected = WriteFieldFile(file, megabytes * 1000 * 1000);
  const uint64_t bytes = std::filesystem::file_size(file);
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("file: %.1f MB, %llu lines, %llu fields\n", mb,
              static_cast<unsigned long long>(expected.lines),
              static_cast<unsigned long long>(expected.lines * kFieldsPerLine));

  // One untimed pass of each, so every timed pass reads from the page cache
  // and the reader's results are checked once.
  if (!(ReadFields(expected.lines, false) == expected) ||
      !(ReadFields(expected.lines, true) == expected) || ReadWithGetc(file, false) != bytes) {
    std::fprintf(stderr, "field_reader_bench: the reader's results differ from the file\n");
    return 1;
  }

  std::vector<double> fields_s, held_s, getc_s, unlocked_s, blocks_s, ratios, held_ratios;
  for (int i = 0; i < runs; ++i) {  // interleaved, so drift hits all alike
    getc_s.push_back(Seconds([&] { ReadWithGetc(file, false); }));
    fields_s.push_back(Seconds([&] { ReadFields(expected.lines, false); }));
    held_s.push_back(Seconds([&] { ReadFields(expected.lines, true); }));
    ratios.push_back(fields_s.back() / getc_s.back());
    held_ratios.push_back(held_s.back() / getc_s.back());
    unlocked_s.push_back(Seconds([&] { ReadWithGetc(file, true); }));
    blocks_s.push_back(Seconds([&] { ReadInBlocks(file); }));
  }
  const double fields = Median(fields_s);
  const double held = Median(held_s);
  const double getc_loop = Median(getc_s);
  const double unlocked = Median(unlocked_s);
  const double blocks = Median(blocks_s);

  std::printf("median of %d runs:\n", runs);
  std::printf("  %-34s %8.1f MB/s  %7.1f ms\n", "getc loop", mb / getc_loop, getc_loop * 1e3);
  std::printf("  %-34s %8.1f MB/s  %7.1f ms\n", "ReadTextField/ReadNumberField", mb / fields,
              fields * 1e3);
  std::printf("  %-34s %8.1f MB/s  %7.1f ms\n", "the same, the file held whole", mb / held,
              held * 1e3);
  std::printf("  %-34s %8.1f MB/s  %7.1f ms  (for reference)\n", "getc_unlocked loop",
              mb / unlocked, unlocked * 1e3);
  std::printf("  %-34s %8.1f MB/s  %7.1f ms  (for reference)\n", "read(2) in 512-byte blocks",
              mb / blocks, blocks * 1e3);
  // Each run's ratio to the getc loop run just before it, the median of
  // those: what the machine does meanwhile falls on both alike.
  const double ratio = Median(ratios);
  const double held_ratio = Median(held_ratios);
  std::printf("field reader time / getc loop time, median of the runs' ratios: %.2f "
              "(target at most 1.00: %s)\n",
              ratio, ratio <= 1.0 ? "met" : "missed");
  std::printf("  the file held whole: %.2f (%s)\n", held_ratio, held_ratio <= 1.0 ? "met" : "missed");

  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
