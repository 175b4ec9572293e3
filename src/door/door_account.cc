/*
 * Turns the account of a run into text and back, and sends it over the parent's channel.
 * OpenDoorAccount takes the channel and the drop file's identity while that file is open;
 * TellDoorAccount later fills the values from the bytes that were read and writes them in one
 * piece. Writer and parser walk the same field table, so keys and order agree.
 */
#include "door/door_account.h"

#include "door/drop_file_format.h"
#include "door/drop_file_read.h"
#include "files/channel.h"
#include "platform/process.h"
#include "runtime/program.h"

namespace yg {

namespace {

constexpr std::string_view kFirstLine = "yeargate-account 1\n";

struct Field {
  std::string_view key;
  Text DoorAccountValues::*value;
};

constexpr Field kFields[] = {
    {"user_number", &DoorAccountValues::user_number},
    {"name", &DoorAccountValues::name},
    {"alias", &DoorAccountValues::alias},
    {"old_level", &DoorAccountValues::old_level},
    {"new_level", &DoorAccountValues::new_level},
    {"replaced", &DoorAccountValues::replaced},
};

}  // namespace

// The name "Ann Lee" becomes "name 7:Ann Lee" and a line end. The length goes ahead of the value,
// so the value may itself hold colons or line ends.
std::string DoorAccountText(const DoorAccountValues& values) {
  std::string text(kFirstLine);
  for (const Field& field : kFields) {
    const Text& value = values.*field.value;
    text.append(field.key);
    text += ' ';
    text += std::to_string(value.size());
    text += ':';
    text += value;
    text += '\n';
  }
  return text;
}

std::optional<DoorAccountValues> ParseDoorAccount(std::string_view text) {
  if (text.substr(0, kFirstLine.size()) != kFirstLine) return std::nullopt;
  text.remove_prefix(kFirstLine.size());
  DoorAccountValues values;
  for (const Field& field : kFields) {
    if (text.substr(0, field.key.size()) != field.key || text.size() <= field.key.size() ||
        text[field.key.size()] != ' ') {
      return std::nullopt;
    }
    text.remove_prefix(field.key.size() + 1);
    size_t length = 0, digits = 0;
    // Nine digits at most keep the length below 1,000,000,000, so neither it nor length + 1
    // overflows; a tenth digit fails the colon test below.
    while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') {
      length = length * 10 + static_cast<size_t>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits >= text.size() || text[digits] != ':') return std::nullopt;
    text.remove_prefix(digits + 1);
    // The size is tested first, so text[length] lies within the text.
    if (text.size() < length + 1 || text[length] != '\n') return std::nullopt;
    values.*field.value = Text(text.substr(0, length));
    text.remove_prefix(length + 1);
  }
  // Bytes after the last field make the whole account invalid.
  if (!text.empty()) return std::nullopt;
  return values;
}

DoorAccount OpenDoorAccount(Program& program) {
  DoorAccount account;
  if (program.watch != nullptr) return account;
  account.channel = OpenParentChannel(kDoorAccountVariable);
  if (account.channel == nullptr) return account;
  if (FileChannel* drop = FindChannel(program, kDropChannel)) {
    FileId id = program.files.Identity(drop->handle);
    // An identity that is not known leaves replaced empty.
    if (id.known) account.replaced = std::to_string(id.device) + ":" + std::to_string(id.inode);
  }
  return account;
}

void TellDoorAccount(DoorAccount& account, std::string_view bytes, const DropFileLayout& layout,
                     const Text& name, const Text& new_level) {
  if (account.channel == nullptr) return;
  try {
    DoorAccountValues values;
    // A line the drop file does not reach gives an empty value, such as the alias in a file of
    // fewer than 36 lines.
    auto line = [&](int n) {
      return n <= static_cast<int>(layout.lines.size()) ? Text(LineContent(bytes, layout, n))
                                                       : Text();
    };
    values.user_number = line(kUserNumberLine);
    values.name = name;
    values.alias = line(kAliasLine);
    // The old level comes from the bytes as read, since the caller's level already holds the new
    // one.
    values.old_level = line(kLevelLine);
    values.new_level = new_level;
    values.replaced = account.replaced;
    account.channel->Write(DoorAccountText(values));
  } catch (...) {
    // No memory left for the account: yeargate-apply then applies nothing.
  }
}

}  // namespace yg
