// Reads one comma- or line-delimited field at a time from a read channel.
// Keeps no state between calls: the channel's position carries everything.
#ifndef YEARGATE_TEXT_FIELD_READER_H_
#define YEARGATE_TEXT_FIELD_READER_H_

#include <cstdint>
#include <string_view>

#include "text/text.h"

namespace yg {

struct Program;

enum class NumberTarget : uint8_t { kSingle, kInt32 };

inline constexpr size_t kFieldWorkArea = 255;
inline constexpr size_t kMaxRawField = 32766;

Text ReadTextField(Program& program, long channel);
// The number narrowed to its target, returned exactly as a double.
double ReadNumberField(Program& program, long channel, NumberTarget target);

// Forming values from a raw field text, shared with tools that explain a run.
Text FormTextValue(std::string_view raw);

}  // namespace yg

#endif  // YEARGATE_TEXT_FIELD_READER_H_
