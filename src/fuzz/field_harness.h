// One fuzz input for the field reader: a list of calls and a file. The
// calls are made on a read channel over the file in the in-memory platform,
// and each outcome (value, error, bytes consumed) is held against the
// reference reading. Shared by the fuzz target and the tests.
#ifndef YEARGATE_FUZZ_FIELD_HARNESS_H_
#define YEARGATE_FUZZ_FIELD_HARNESS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "fuzz/field_reference.h"
#include "fuzz/fuzz_check.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_platform.h"
#include "runtime/program.h"
#include "text/field_reader.h"

namespace yg::fuzz {

// The first kCallBytes bytes choose the calls, two bits each (text, single,
// 32-bit integer, text); the rest is the file.
inline constexpr size_t kCallBytes = 8;

// Empty when every call agrees with the reference; otherwise what differed.
inline std::string CheckFieldReads(std::string_view input) {
  std::string_view calls = input.substr(0, std::min(input.size(), kCallBytes));
  std::string_view file = input.substr(calls.size());

  FakePlatform platform;
  platform.disk().PutFile("C:\\F.TXT", std::string(file));
  Program program(platform);
  OpenChannel(program, "C:\\F.TXT", 1, ChannelMode::kRead);
  FileChannel& channel = *FindChannel(program, 1);
  reference::FieldData want_data(file);

  // The bytes the reader has consumed: the file position less what the
  // channel's buffer still holds.
  auto consumed = [&]() -> size_t {
    uint64_t position = 0;
    platform.Seek(channel.handle, 0, SeekFrom::kCurrent, position);
    return static_cast<size_t>(position) - channel.held + channel.position;
  };

  std::string trail = "file \"" + Escaped(file) + "\"";
  for (size_t n = 0; n < kCallBytes * 4; ++n) {
    unsigned choice = n / 4 < calls.size()
                          ? (static_cast<unsigned char>(calls[n / 4]) >> (2 * (n % 4))) & 3u
                          : 0u;
    reference::FieldKind kind = choice == 1   ? reference::FieldKind::kSingle
                                : choice == 2 ? reference::FieldKind::kInt32
                                              : reference::FieldKind::kText;
    size_t before = consumed();
    reference::Field want = want_data.Read(kind);
    Text got_text;
    double got_number = 0;
    ErrorNumber got_error = kNoError;
    try {
      if (kind == reference::FieldKind::kText) {
        got_text = ReadTextField(program, 1);
      } else {
        got_number = ReadNumberField(program, 1,
                                     kind == reference::FieldKind::kSingle ? NumberTarget::kSingle
                                                                           : NumberTarget::kInt32);
      }
    } catch (const RaisedError& e) {
      got_error = e.number;
    }
    std::string where = trail + ", call " + std::to_string(n + 1) + " (" +
                        (kind == reference::FieldKind::kText     ? "text"
                         : kind == reference::FieldKind::kSingle ? "single"
                                                                 : "int32") +
                        ")";
    if (got_error != want.error) {
      return where + ": error " + std::to_string(got_error) + ", reference " +
             std::to_string(want.error);
    }
    // Where a raw text grows too long is the reader's own business.
    if (got_error == kIllegalFunctionCall) return {};
    if (consumed() != want_data.position()) {
      return where + ": consumed up to " + std::to_string(consumed()) + ", reference " +
             std::to_string(want_data.position());
    }
    if (got_error != kNoError) continue;
    size_t taken = consumed() - before;
    if (kind == reference::FieldKind::kText) {
      if (got_text.size() > taken) {
        return where + ": a value of " + std::to_string(got_text.size()) + " bytes from " +
               std::to_string(taken) + " consumed";
      }
      if (got_text != want.text) {
        return where + ": \"" + Escaped(got_text) + "\", reference \"" + Escaped(want.text) + "\"";
      }
    } else if (std::bit_cast<uint64_t>(got_number) != std::bit_cast<uint64_t>(want.number)) {
      return where + ": " + std::to_string(got_number) + ", reference " +
             std::to_string(want.number);
    }
  }
  return {};
}

}  // namespace yg::fuzz

#endif  // YEARGATE_FUZZ_FIELD_HARNESS_H_
