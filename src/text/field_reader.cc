#include "text/field_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <span>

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

// Bytes compared eight at a time, as one 64-bit word.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// The high bit of each byte of `word` that equals `byte`; above the lowest
// such byte others may be set too, so only the lowest is to be trusted.
constexpr uint64_t BytesEqual(uint64_t word, uint8_t byte) {
  uint64_t x = word ^ (kOnes * byte);
  return (x - kOnes) & ~x & kHighs;
}

// The first byte of `bytes` that is one of `kStops`, eight bytes at a time
// where the host is little-endian; bytes.size() when there is none.
template <uint8_t... kStops>
size_t FindFirst(std::span<const uint8_t> bytes) {
  size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= bytes.size(); at += 8) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      // The lowest bit set is a true match: a false one only stands above
      // a true one of the same stop.
      uint64_t hits = (BytesEqual(word, kStops) | ...);
      if (hits != 0) return at + static_cast<size_t>(std::countr_zero(hits)) / 8;
    }
  }
  for (; at < bytes.size(); ++at) {
    if (((bytes[at] == kStops) || ...)) return at;
  }
  return bytes.size();
}

// The high bit of each byte of `word` below `limit` (at most 80h); as with
// BytesEqual only the lowest is to be trusted.
constexpr uint64_t BytesBelow(uint64_t word, uint8_t limit) {
  return (word - kOnes * limit) & ~word & kHighs;
}

// The bytes that end a run of content outside quotes: CR, LF, comma, NUL,
// 1Ah, and in a numeric field the space.
template <bool kTextField>
constexpr bool StopsUnquoted(uint8_t b) {
  return b == kCr || b == kLf || b == kComma || b == kNul || b == kCtrlZ ||
         (!kTextField && b == kSpace);
}

// FindFirst for the unquoted stops, cheaper per word: every control byte
// (below 1Bh) is a candidate, told apart from the stops one by one (a tab
// is the usual one), and the comma and the space are compared exactly.
template <bool kTextField>
inline size_t FindUnquotedStop(std::span<const uint8_t> bytes) {
  size_t at = 0;
  if constexpr (std::endian::native == std::endian::little) {
    while (at + 8 <= bytes.size()) {
      uint64_t word;
      std::memcpy(&word, bytes.data() + at, sizeof word);
      uint64_t hits = BytesBelow(word, kCtrlZ + 1) | BytesEqual(word, kComma);
      if constexpr (!kTextField) hits |= BytesEqual(word, kSpace);
      if (hits == 0) {
        at += 8;
        continue;
      }
      size_t found = at + static_cast<size_t>(std::countr_zero(hits)) / 8;
      if (StopsUnquoted<kTextField>(bytes[found])) return found;
      at = found + 1;
    }
  }
  for (; at < bytes.size(); ++at) {
    if (StopsUnquoted<kTextField>(bytes[at])) return at;
  }
  return bytes.size();
}

size_t FindUnquotedStop(std::span<const uint8_t> bytes, bool text_field) {
  return text_field ? FindUnquotedStop<true>(bytes) : FindUnquotedStop<false>(bytes);
}

// Collects bytes in the fixed work area and joins full areas onto the raw
// text, so a field is never cut at the area's size. A field that lies whole
// in the channel's buffer is not copied at all: the raw text is then a view
// of the buffer, which must be settled (copied into the area) before the
// buffer is filled again. A field shorter than the area is never copied out
// of it: only the value is allocated.
class RawText {
 public:
  explicit RawText(Program& program) : program_(program) {}

  // A quoted field's opening quote: part of the raw text for its bound,
  // never of its value.
  void CountQuote() { quote_ = 1; }

  // Bytes of the channel's buffer, valid until it is filled again.
  void Take(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    if (view_.empty() && used_ == 0 && joined_.empty()) {
      view_ = {bytes, count};
      return;
    }
    Settle();
    Append(bytes, count);
  }

  void Add(uint8_t byte) {
    Settle();
    if (used_ == area_.size()) Spill();
    area_[used_++] = byte;
  }

  // The view copied into the area: called before the buffer is filled again.
  void Settle() {
    if (view_.empty()) return;
    std::span<const uint8_t> view = view_;
    view_ = {};
    Append(view.data(), view.size());
  }

  // The raw text (without a quoted field's opening quote); valid until the
  // next Add or Take, and while a view, until the buffer is filled again.
  std::string_view View() {
    if (!view_.empty()) return {reinterpret_cast<const char*>(view_.data()), view_.size()};
    if (joined_.empty()) return {reinterpret_cast<const char*>(area_.data()), used_};
    Spill();
    return joined_;
  }

 private:
  void Append(const uint8_t* bytes, size_t count) {
    while (count > 0) {
      if (used_ == area_.size()) Spill();
      size_t n = std::min(count, area_.size() - used_);
      std::memcpy(area_.data() + used_, bytes, n);
      used_ += n;
      bytes += n;
      count -= n;
    }
  }

  void Spill() {
    if (quote_ + joined_.size() + used_ > kMaxRawField) RaiseError(program_, kIllegalFunctionCall);
    joined_.append(reinterpret_cast<const char*>(area_.data()), used_);
    used_ = 0;
  }

  Program& program_;
  std::span<const uint8_t> view_;
  std::array<uint8_t, kFieldWorkArea> area_;  // only the first used_ bytes are read
  size_t used_ = 0;
  size_t quote_ = 0;
  Text joined_;
};

// The next byte, the raw text's view settled first where the buffer is to
// be filled again.
std::optional<uint8_t> Step(Program& program, FileChannel& channel, RawText& raw) {
  if (channel.position >= channel.held) raw.Settle();
  return NextByte(program, channel);
}

// The byte that stopped a scan of `bytes` at `stop`, taken from the buffer;
// or, where the scan ran to the buffer's end or met a 1Ah (the end of a
// disk file's data, but a byte of a device's), the channel's next byte.
std::optional<uint8_t> StopByte(Program& program, FileChannel& channel, RawText& raw,
                                std::span<const uint8_t> bytes, size_t stop) {
  if (stop < bytes.size() && bytes[stop] != kCtrlZ) {
    ConsumeBuffered(channel, 1);
    return bytes[stop];
  }
  return Step(program, channel, raw);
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

// What is still to be read once the raw text is collected: nothing (the
// comma is consumed), the rest of a line end, or what follows the field.
// The value is formed before that, while a view of the buffer is valid.
enum class Ending : uint8_t { kDone, kLine, kField };

struct Collected {
  Ending ending = Ending::kField;
  bool quoted = false;
};

void Finish(Program& program, FileChannel& channel, Ending ending) {
  if (ending == Ending::kLine) FinishLine(program, channel);
  if (ending == Ending::kField) FinishField(program, channel);
}

// Inside quotes only the closing quote ends the field; NULs are dropped.
Collected CollectQuoted(Program& program, FileChannel& channel, RawText& raw) {
  raw.CountQuote();
  for (;;) {
    std::span<const uint8_t> bytes = BufferedBytes(channel);
    size_t run = FindFirst<kQuote, kNul, kCtrlZ>(bytes);
    raw.Take(bytes.data(), run);
    ConsumeBuffered(channel, run);
    std::optional<uint8_t> byte = StopByte(program, channel, raw, bytes, run);
    if (!byte || *byte == kQuote) return {Ending::kField, true};
    if (*byte != kNul) raw.Add(*byte);
  }
}

// Outside quotes: a run of content bytes at a time, each other byte by the
// rules.
Collected CollectUnquoted(Program& program, FileChannel& channel, bool text_field,
                          RawText& raw) {
  bool after_lf = false;
  for (;;) {
    std::span<const uint8_t> bytes = BufferedBytes(channel);
    size_t run = FindUnquotedStop(bytes, text_field);
    if (run > 0) {
      raw.Take(bytes.data(), run);
      ConsumeBuffered(channel, run);
      after_lf = false;
    }
    std::optional<uint8_t> byte = StopByte(program, channel, raw, bytes, run);
    if (!byte) return {Ending::kField, false};
    uint8_t b = *byte;
    if (b == kCr && !after_lf) return {Ending::kLine, false};
    if (b == kComma) return {Ending::kDone, false};
    if (b == kSpace && !text_field) return {Ending::kField, false};
    if (b == kLf) {
      if (!text_field) raw.Add(b);
      after_lf = true;
    } else if (b == kCr) {
      after_lf = false;  // a CR right after line feeds is dropped
    } else if (b != kNul) {
      raw.Add(b);  // a byte a scan leaves to the channel: after a buffer's end, a device's 1Ah
      after_lf = false;
    }
  }
}

Collected CollectRaw(Program& program, FileChannel& channel, bool text_field, RawText& raw) {
  // The blanks before the field, from the buffer while it has them.
  for (;;) {
    std::span<const uint8_t> bytes = BufferedBytes(channel);
    size_t blanks = 0;
    while (blanks < bytes.size() && bytes[blanks] == kSpace) ++blanks;
    ConsumeBuffered(channel, blanks);
    if (blanks < bytes.size() && bytes[blanks] != kCtrlZ) break;
    // The buffer's end, or a 1Ah: the channel tells what comes.
    std::optional<uint8_t> byte = NextByte(program, channel);
    if (!byte) RaiseError(program, kInputPastEnd);
    if (*byte != kSpace) {
      UnreadByte(channel);  // just delivered from the buffer: the scan starts on it
      break;
    }
  }
  if (text_field && channel.buffer[channel.position] == kQuote) {
    ConsumeBuffered(channel, 1);
    return CollectQuoted(program, channel, raw);
  }
  return CollectUnquoted(program, channel, text_field, raw);
}

// The common field, read from the buffer in one go: blanks, the raw text
// and what ends it (a comma, a CR and its LF, a quoted field's closing
// quote and the blanks after it) all in the bytes already read, with none of
// the bytes the rules treat specially (LF inside the text, NUL, 1Ah). Where
// anything else comes, or the buffer ends first, nothing is consumed and the
// field is read by the rules byte by byte.
struct QuickField {
  size_t raw_start = 0;
  size_t raw_end = 0;
  size_t consumed = 0;  // bytes of the buffer the whole field takes
  bool quoted = false;
};

// After a CR at at - 1: on a disk file an LF right after it is the line's.
bool QuickLineEnd(const FileChannel& channel, std::span<const uint8_t> bytes, size_t at,
                  size_t& consumed) {
  if (channel.char_device) {
    consumed = at;
    return true;
  }
  if (at >= bytes.size() || bytes[at] == kCtrlZ) return false;
  consumed = bytes[at] == kLf ? at + 1 : at;
  return true;
}

// After a field that ended at a quote or a space: blanks, then a comma, a
// line end, or the first byte of the next field (left unread).
bool QuickFieldEnd(const FileChannel& channel, std::span<const uint8_t> bytes, size_t at,
                   size_t& consumed) {
  while (at < bytes.size() && bytes[at] == kSpace) ++at;
  if (at >= bytes.size() || bytes[at] == kCtrlZ) return false;
  if (bytes[at] == kComma) {
    consumed = at + 1;
    return true;
  }
  if (bytes[at] == kCr) return QuickLineEnd(channel, bytes, at + 1, consumed);
  consumed = at;
  return true;
}

template <bool text_field>
bool ReadQuickField(const FileChannel& channel, QuickField& field) {
  std::span<const uint8_t> bytes = BufferedBytes(channel);
  size_t at = 0;
  while (at < bytes.size() && bytes[at] == kSpace) ++at;
  if (at >= bytes.size() || bytes[at] == kCtrlZ) return false;
  if (text_field && bytes[at] == kQuote) {
    size_t from = at + 1;
    size_t close = from + FindFirst<kQuote, kNul, kCtrlZ>(bytes.subspan(from));
    if (close >= bytes.size() || bytes[close] != kQuote) return false;
    field.raw_start = from;
    field.raw_end = close;
    field.quoted = true;
    return QuickFieldEnd(channel, bytes, close + 1, field.consumed);
  }
  size_t stop = at + FindUnquotedStop<text_field>(bytes.subspan(at));
  if (stop >= bytes.size()) return false;
  field.raw_start = at;
  field.raw_end = stop;
  switch (bytes[stop]) {
    case kComma:
      field.consumed = stop + 1;
      return true;
    case kCr:
      return QuickLineEnd(channel, bytes, stop + 1, field.consumed);
    case kSpace:  // a number's end
      return QuickFieldEnd(channel, bytes, stop + 1, field.consumed);
    default:
      return false;
  }
}

// The buffer filled where it is empty, as the first byte the rules would
// read fills it, and that byte left unread: a file's first field is then
// read in one go too.
void FillIfEmpty(Program& program, FileChannel& channel) {
  if (channel.mode != ChannelMode::kRead || channel.end_reached ||
      channel.position < channel.held) {
    return;
  }
  if (NextByte(program, channel)) UnreadByte(channel);
}

std::string_view QuickRaw(const FileChannel& channel, const QuickField& field) {
  return {reinterpret_cast<const char*>(channel.buffer.data()) + channel.position + field.raw_start,
          field.raw_end - field.raw_start};
}

// A raw text that is a sign, at most 15 digits and at most one point, and
// nothing else, whose value is exact in binary (a whole number, or a
// fraction such as .5 or .25 whose digits 5^k divides): that value, which is
// what the scanner gives for it, without the scan. Others go to the scanner.
bool PlainExact(std::string_view raw, double& value) {
  const size_t size = raw.size();
  size_t i = size != 0 && (raw[0] == '-' || raw[0] == '+') ? 1 : 0;
  if (size == i || size - i > 16) return false;
  uint64_t digits = 0;
  unsigned digit;
  for (; i < size && (digit = static_cast<unsigned char>(raw[i]) - 0x30u) <= 9; ++i) {
    digits = digits * 10 + digit;
  }
  size_t after = 0;
  if (i < size) {
    if (raw[i] != '.') return false;
    size_t point = i++;
    for (; i < size && (digit = static_cast<unsigned char>(raw[i]) - 0x30u) <= 9; ++i) {
      digits = digits * 10 + digit;
    }
    if (i < size) return false;
    after = size - point - 1;
    // The point alone, or with a sign, is no number this reads.
    if (point == (raw[0] == '-' || raw[0] == '+' ? 1u : 0u) && after == 0) return false;
  }
  // At most 15 digits: all of them are in `digits`, which a double holds.
  size_t count = size - (raw[0] == '-' || raw[0] == '+' ? 1 : 0) - (after != 0 || raw.back() == '.');
  if (count > 15) return false;
  if (after != 0) {
    // 5^after divides the digits exactly when the digits times the inverse
    // of 5^after (modulo 2^64) is at most (2^64 - 1) / 5^after; that product
    // is then the quotient. No division.
    struct Five {
      uint64_t power, inverse;
    };
    static constexpr std::array<Five, 16> kFives = [] {
      std::array<Five, 16> fives{};
      uint64_t power = 1, inverse = 1;
      for (Five& entry : fives) {
        entry = {power, inverse};
        power *= 5;
        inverse *= 0xCCCCCCCCCCCCCCCDULL;  // 5 * this is 1 modulo 2^64
      }
      return fives;
    }();
    uint64_t quotient = digits * kFives[after].inverse;
    if (quotient > UINT64_MAX / kFives[after].power) return false;
    digits = quotient;
  }
  // Zero is +0 whatever its sign, as the scanner gives it.
  double magnitude = static_cast<double>(digits) / static_cast<double>(uint64_t{1} << after);
  value = raw[0] == '-' && digits != 0 ? -magnitude : magnitude;
  return true;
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
  FillIfEmpty(program, ch);
  QuickField quick;
  if (ReadQuickField<true>(ch, quick)) {
    std::string_view raw = QuickRaw(ch, quick);
    Text value = quick.quoted ? Text(raw) : FormTextValue(raw);
    ConsumeBuffered(ch, quick.consumed);
    return value;
  }
  RawText raw(program);
  Collected collected = CollectRaw(program, ch, true, raw);
  // A quoted raw text is its value: it holds no quote after the first.
  Text value = collected.quoted ? Text(raw.View()) : FormTextValue(raw.View());
  Finish(program, ch, collected.ending);
  return value;
}

double ReadNumberField(Program& program, long channel, NumberTarget target) {
  FileChannel& ch = CheckChannel(program, channel);
  // Scanned before the rest of the field is read, raised after, as the
  // rules order it.
  ScanResult scanned;
  FillIfEmpty(program, ch);
  QuickField quick;
  if (ReadQuickField<false>(ch, quick)) {
    std::string_view raw = QuickRaw(ch, quick);
    if (!PlainExact(raw, scanned.value)) scanned = ScanNumberCore(raw);
    ConsumeBuffered(ch, quick.consumed);
  } else {
    RawText raw(program);
    Collected collected = CollectRaw(program, ch, false, raw);
    if (!PlainExact(raw.View(), scanned.value)) scanned = ScanNumberCore(raw.View());
    Finish(program, ch, collected.ending);
  }
  if (scanned.error != 0) RaiseError(program, scanned.error);
  if (target == NumberTarget::kSingle) return NarrowToSingle(program, scanned.value);
  return NarrowToInt32(program, scanned.value);
}

}  // namespace yg
