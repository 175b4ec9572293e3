#include "text/field_reader.h"

#include <algorithm>
#include <array>

#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "runtime/program.h"
#include "text/number.h"

namespace yg {

namespace {

constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kComma = 0x2C;
constexpr uint8_t kQuote = 0x22;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;
constexpr uint8_t kCtrlZ = 0x1A;

// Collects bytes in the fixed work area and joins full areas onto the raw
// text, so a field is never cut at the area's size. A field shorter than the
// area is never copied out of it: only the value is allocated.
class RawText {
 public:
  explicit RawText(Program& program) : program_(program) {}

  void Add(uint8_t byte) {
    if (used_ == area_.size()) Spill();
    area_[used_++] = byte;
  }

  size_t Room() const { return area_.size() - used_; }
  // At most Room() bytes.
  void Append(const uint8_t* bytes, size_t count) {
    std::copy(bytes, bytes + count, area_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += count;
  }

  // The raw text; valid until the next Add.
  std::string_view View() {
    if (joined_.empty()) return {reinterpret_cast<const char*>(area_.data()), used_};
    Spill();
    return joined_;
  }

 private:
  void Spill() {
    if (joined_.size() + used_ > kMaxRawField) RaiseError(program_, kIllegalFunctionCall);
    joined_.append(reinterpret_cast<const char*>(area_.data()), used_);
    used_ = 0;
  }

  Program& program_;
  std::array<uint8_t, kFieldWorkArea> area_;  // only the first used_ bytes are read
  size_t used_ = 0;
  Text joined_;
};

// Bytes that the rules only append to the raw text; the end mark is left to
// the channel.
bool PlainInQuotes(uint8_t b) { return b != kQuote && b != kNul && b != kCtrlZ; }
bool PlainUnquoted(uint8_t b, bool text_field) {
  return b != kCr && b != kLf && b != kComma && b != kNul && b != kCtrlZ &&
         (text_field || b != kSpace);
}

// After a byte was appended: takes the plain bytes that follow it straight
// from the channel's buffer, each as NextByte and Add would take it, up to
// the end of the buffer or of the work area's room. Any other byte is left
// to NextByte.
void TakePlainRun(FileChannel& channel, RawText& raw, bool quoted, bool text_field) {
  if (channel.mode != ChannelMode::kRead || channel.end_reached) return;
  const size_t start = channel.position;
  const size_t stop = std::min<size_t>(channel.held, start + raw.Room());
  size_t at = start;
  if (quoted) {
    while (at < stop && PlainInQuotes(channel.buffer[at])) ++at;
  } else {
    while (at < stop && PlainUnquoted(channel.buffer[at], text_field)) ++at;
  }
  raw.Append(channel.buffer.data() + start, at - start);
  channel.position = static_cast<uint16_t>(at);
}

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
  std::optional<uint8_t> next = NextByte(program, channel);
  if (next && *next != kLf) UnreadByte(channel);
}

// After a field that ended at a quote, a space or the end of the data.
void FinishField(Program& program, FileChannel& channel) {
  for (;;) {
    std::optional<uint8_t> next = NextByte(program, channel);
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

void CollectRaw(Program& program, FileChannel& channel, bool text_field, RawText& raw) {
  std::optional<uint8_t> byte;
  do {
    byte = NextByte(program, channel);
    if (!byte) RaiseError(program, kInputPastEnd);
  } while (*byte == kSpace);

  if (text_field && *byte == kQuote) {
    raw.Add(kQuote);
    for (;;) {
      byte = NextByte(program, channel);
      if (!byte || *byte == kQuote) break;
      if (*byte != kNul) {
        raw.Add(*byte);
        TakePlainRun(channel, raw, true, true);
      }
    }
    FinishField(program, channel);
    return;
  }

  bool after_lf = false;
  for (;;) {
    if (!byte) break;
    uint8_t b = *byte;
    if (b == kCr && !after_lf) {
      FinishLine(program, channel);
      return;
    }
    if (b == kComma) return;
    if (b == kSpace && !text_field) break;
    if (b == kLf) {
      if (!text_field) raw.Add(b);
      after_lf = true;
    } else if (b == kCr) {
      after_lf = false;  // a CR right after line feeds is dropped
    } else if (b != kNul) {
      raw.Add(b);
      after_lf = false;
      TakePlainRun(channel, raw, false, text_field);
    }
    byte = NextByte(program, channel);
  }
  FinishField(program, channel);
}

}  // namespace

Text FormTextValue(std::string_view raw) {
  size_t start = 0;
  while (start < raw.size() &&
         (raw[start] == ' ' || raw[start] == '\t' || raw[start] == '\n')) {
    ++start;
  }
  if (start < raw.size() && raw[start] == '"') {
    size_t close = raw.find('"', start + 1);
    size_t count = close == std::string_view::npos ? std::string_view::npos : close - start - 1;
    return Text(raw.substr(start + 1, count));
  }
  size_t end = raw.size();
  while (end > start && raw[end - 1] == ' ') --end;
  return Text(raw.substr(start, end - start));
}

Text ReadTextField(Program& program, long channel) {
  FileChannel& ch = CheckChannel(program, channel);
  RawText raw(program);
  CollectRaw(program, ch, true, raw);
  return FormTextValue(raw.View());
}

double ReadNumberField(Program& program, long channel, NumberTarget target) {
  FileChannel& ch = CheckChannel(program, channel);
  RawText raw(program);
  CollectRaw(program, ch, false, raw);
  double value = ScanNumber(program, raw.View());
  if (target == NumberTarget::kSingle) return NarrowToSingle(program, value);
  return NarrowToInt32(program, value);
}

}  // namespace yg
