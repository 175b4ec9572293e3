// The door's own account of its run, for yeargate-apply: what it read of
// the caller and what it wrote, on a pipe only yeargate-apply holds (named
// to the door in an environment variable, platform/process.h). Without the
// variable the door opens, writes and shows nothing more than it always
// does.
#ifndef YEARGATE_DOOR_DOOR_ACCOUNT_H_
#define YEARGATE_DOOR_DOOR_ACCOUNT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "door/drop_file_layout.h"
#include "platform/parent_channel.h"
#include "text/text.h"

namespace yg {

struct Program;

inline constexpr int kUserNumberLine = 26;
inline constexpr int kAliasLine = 36;

// What the door tells, each value as the drop file held it (the new level
// as the door wrote it on line 15).
struct DoorAccountValues {
  Text user_number;  // line 26
  Text name;         // the name, as the door read it
  Text alias;        // line 36
  Text old_level;    // line 15 as read
  Text new_level;    // line 15 as written
  std::string replaced;  // which file the new DOOR.SYS replaced ("device:inode"), or empty
};

// The account as it travels: a first line, then each value as its name, its
// length in bytes, a colon, the bytes and a line end; any byte may appear.
std::string DoorAccountText(const DoorAccountValues& values);
// Nothing unless the text is a whole account.
std::optional<DoorAccountValues> ParseDoorAccount(std::string_view text);

// The channel and what must be taken before the door confines itself.
struct DoorAccount {
  std::unique_ptr<ParentChannel> channel;  // none: nobody asked
  std::string replaced;
};

// Looks for the channel (the check, which watches the run, never tells)
// and notes which file DOOR.SYS is; called with the drop file open, before
// the door confines itself.
DoorAccount OpenDoorAccount(Program& program);

// Tells the account, once the new drop file stands: one write on a
// descriptor opened before the confinement. A reader gone changes nothing
// of the run.
void TellDoorAccount(DoorAccount& account, std::string_view bytes, const DropFileLayout& layout,
                     const Text& name, const Text& new_level);

}  // namespace yg

#endif  // YEARGATE_DOOR_DOOR_ACCOUNT_H_
