#include "text/field_reader.h"

#include <array>

#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "errors/program.h"
#include "files/channel.h"
#include "text/number.h"

namespace yg {

namespace {

constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kTab = 0x09;
constexpr uint8_t kComma = 0x2C;
constexpr uint8_t kQuote = 0x22;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

// Collects bytes in the fixed work area and joins full areas onto the raw
// text, so a field is never cut at the area's size.
class RawText {
 public:
  explicit RawText(Program& program) : program_(program) {}

  void Add(uint8_t byte) {
    if (used_ == area_.size()) Spill();
    area_[used_++] = byte;
  }

  Text Take() {
    Spill();
    return std::move(joined_);
  }

 private:
  void Spill() {
    if (joined_.size() + used_ > kMaxRawField) RaiseError(program_, kIllegalFunctionCall);
    joined_.append(reinterpret_cast<const char*>(area_.data()), used_);
    used_ = 0;
  }

  Program& program_;
  std::array<uint8_t, kFieldWorkArea> area_{};
  size_t used_ = 0;
  Text joined_;
};

FileChannel& CheckChannel(Program& program, long number) {
  FileChannel* channel = (number >= 1 && number <= 255) ? FindChannel(program, number) : nullptr;
  if (channel == nullptr) RaiseError(program, kBadNameOrNumber);
  switch (channel->mode) {
    case ChannelMode::kWrite:
    case ChannelMode::kAppend:
      RaiseError(program, kInputPastEnd);
    case ChannelMode::kBinary:
      RaiseError(program, kBadFileMode);
    case ChannelMode::kRead:
    case ChannelMode::kRandom:
      break;
  }
  return *channel;
}

// After a CR that ends a field: on a disk file an LF right after it belongs
// to the same line end.
void FinishLine(Program& program, FileChannel& channel) {
  if (channel.char_device) return;
  std::optional<uint8_t> next = ReadByte(program, channel);
  if (next && *next != kLf) UnreadByte(channel);
}

// After a field that ended at a quote, a space or the end of the data.
void FinishField(Program& program, FileChannel& channel) {
  for (;;) {
    std::optional<uint8_t> next = ReadByte(program, channel);
    if (!next || *next == kComma) return;
    if (*next == kSpace) continue;
    if (*next == kCr) {
      FinishLine(program, channel);
      return;
    }
    UnreadByte(channel);  // it starts the next field
    return;
  }
}

Text CollectRaw(Program& program, FileChannel& channel, bool text_field) {
  RawText raw(program);
  std::optional<uint8_t> byte;
  do {
    byte = ReadByte(program, channel);
    if (!byte) RaiseError(program, kInputPastEnd);
  } while (*byte == kSpace);

  if (text_field && *byte == kQuote) {
    raw.Add(kQuote);
    for (;;) {
      byte = ReadByte(program, channel);
      if (!byte || *byte == kQuote) break;
      if (*byte != kNul) raw.Add(*byte);
    }
    FinishField(program, channel);
    return raw.Take();
  }

  bool after_lf = false;
  for (;;) {
    if (!byte) break;
    uint8_t b = *byte;
    if (b == kCr && !after_lf) {
      FinishLine(program, channel);
      return raw.Take();
    }
    if (b == kComma) return raw.Take();
    if (b == kSpace && !text_field) break;
    if (b == kLf) {
      if (!text_field) raw.Add(b);
      after_lf = true;
    } else if (b == kCr) {
      after_lf = false;  // a CR right after line feeds is dropped
    } else if (b != kNul) {
      raw.Add(b);
      after_lf = false;
    }
    byte = ReadByte(program, channel);
  }
  FinishField(program, channel);
  return raw.Take();
}

}  // namespace

Text FormTextValue(const Text& raw) {
  size_t start = 0;
  while (start < raw.size() &&
         (raw[start] == ' ' || raw[start] == '\t' || raw[start] == '\n')) {
    ++start;
  }
  if (start < raw.size() && raw[start] == '"') {
    size_t close = raw.find('"', start + 1);
    return raw.substr(start + 1, close == Text::npos ? Text::npos : close - start - 1);
  }
  size_t end = raw.size();
  while (end > start && raw[end - 1] == ' ') --end;
  return raw.substr(start, end - start);
}

Text ReadTextField(Program& program, long channel) {
  FileChannel& ch = CheckChannel(program, channel);
  return FormTextValue(CollectRaw(program, ch, true));
}

double ReadNumberField(Program& program, long channel, NumberTarget target) {
  FileChannel& ch = CheckChannel(program, channel);
  Text raw = CollectRaw(program, ch, false);
  double value = ScanNumber(program, raw);
  if (target == NumberTarget::kSingle) return NarrowToSingle(program, value);
  return NarrowToInt32(program, value);
}

}  // namespace yg
