/*
 * Reads the seven configuration entries into a DoorConfig. LoadConfig opens the file, has
 * PrepareConfig hold its bytes and turn bare LF line ends into CR LF, then reads the entries in
 * table order and stores each by its index. Only after the last read does BrokenLevelEntry judge
 * the two levels, because it depends on the state the reads leave on the channel.
 */
#include "door/config.h"

#include <algorithm>
#include <utility>

#include "door/door_files.h"
#include "door/door_watch.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "runtime/program.h"
#include "text/field_reader.h"

namespace yg {

// The cases follow the order of kConfigEntries, so a change to one needs the same change to the
// other. An index above 6 stores nothing.
void StoreConfigEntry(DoorConfig& config, size_t index, Text text, double value) {
  switch (index) {
    case 0: config.DropFileDir = std::move(text); break;
    case 1: config.Reserved2 = std::move(text); break;
    case 2: config.Reserved3 = value; break;
    case 3: config.AgeLimit1 = static_cast<float>(value); break;
    case 4: config.AgeLimit2 = static_cast<float>(value); break;
    case 5: config.PassLevel = std::move(text); break;
    case 6: config.FailLevel = std::move(text); break;
    default: break;
  }
}

std::string HostLineEnds(std::string_view bytes, bool* converted) {
  // Without a 1Ah find gives npos, and the minimum makes the whole file data.
  size_t data_end = std::min(bytes.find('\x1A'), bytes.size());
  std::string_view data = bytes.substr(0, data_end);
  bool lf_only = data.find('\r') == std::string_view::npos &&
                 data.find('\n') != std::string_view::npos;
  if (converted != nullptr) *converted = lf_only;
  if (!lf_only) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char c : data) {
    if (c == '\n') out += '\r';
    out += c;
  }
  out.append(bytes.substr(data_end));
  return out;
}

bool PrepareConfig(Program& program) {
  bool converted = false;
  const std::string& held = HoldWholeFile(program, kConfigChannel, kConfigFileLimit);
  std::string bytes = HostLineEnds(held, &converted);
  // The watch gets the bytes as they were held, before the converted ones replace them.
  if (program.watch != nullptr) program.watch->ConfigBytes(held, converted);
  if (converted) ReplaceHeldBytes(program, kConfigChannel, std::move(bytes));
  return converted;
}

int BrokenLevelEntry(Program& program, const Text& pass_level, const Text& fail_level) {
  constexpr std::string_view kBreaking("\r\n\x1A", 3);
  if (pass_level.find_first_of(kBreaking) != Text::npos) return 6;
  if (fail_level.find_first_of(kBreaking) != Text::npos) return 7;
  const FileChannel* channel = FindChannel(program, kConfigChannel);
  // A 1Ah can have cut the FailLevel only if the reads ran into the end of the data; otherwise the
  // entry ended before it.
  if (channel == nullptr || !channel->end_reached || !channel->whole) return 0;
  const std::string& bytes = channel->whole->bytes;
  size_t mark = bytes.find('\x1A');
  if (mark == std::string::npos) return 0;
  // A line end or a comma just before the 1Ah ended the FailLevel there:
  // the 1Ah cut nothing (a DOS editor's end mark after the last entry).
  if (mark > 0 && std::string_view("\r\n,").find(bytes[mark - 1]) != std::string_view::npos) {
    return 0;
  }
  size_t line_end = std::min(bytes.find_first_of("\r\n", mark), bytes.size());
  // "30", a 1Ah and "40" on one line give 7, as the 40 was lost. Where only blanks, tabs or more
  // 1Ah bytes follow up to the line end, nothing was lost and the result is 0.
  for (size_t i = mark + 1; i < line_end; ++i) {
    if (bytes[i] != ' ' && bytes[i] != '\t' && bytes[i] != '\x1A') return 7;
  }
  return 0;
}

DoorConfig LoadConfig(Program& program) {
  WatchStep(program, DoorStep::kOpenConfig);
  OpenDoorFile(program, DoorFile::kConfig);
  WatchStep(program, DoorStep::kReadConfig);
  PrepareConfig(program);
  DoorConfig config;
  for (size_t i = 0; i < kConfigEntries.size(); ++i) {
    const ConfigEntry& entry = kConfigEntries[i];
    // Entries count from 1 for the watch, in step with the 6 and 7 that BrokenLevelEntry returns.
    const int number = static_cast<int>(i) + 1;
    WatchStep(program, DoorStep::kReadEntry, number);
    Text text;
    double value = 0;
    if (entry.numeric) {
      value = ReadNumberField(program, kConfigChannel, entry.target);
    } else {
      text = ReadTextField(program, kConfigChannel);
    }
    if (program.watch != nullptr) program.watch->ConfigEntry(number, text, value);
    StoreConfigEntry(config, i, std::move(text), value);
  }
  if (int broken = BrokenLevelEntry(program, config.PassLevel, config.FailLevel)) {
    WatchStep(program, DoorStep::kCheckLevel, broken);
    RaiseError(program, kIllegalFunctionCall);
  }
  return config;
}

}  // namespace yg
