// Placeholder channel services so the tree links; to be replaced whole.
#include "files/channel.h"

#include "errors/error_trap.h"
#include "errors/program.h"

namespace yg {

void OpenChannel(Program& program, const std::string&, long, ChannelMode, ChannelOptions) {
  RaiseError(program, 53);
}
void SelectOutputChannel(Program& program, long) { RaiseError(program, 52); }
void ChannelWriteText(Program& program, std::string_view, bool) { RaiseError(program, 52); }
void CloseChannel(Program&, long) {}
void CloseAllChannels(Program& program) { program.channels.open.clear(); }
FileChannel* FindChannel(Program&, long) { return nullptr; }
std::optional<uint8_t> ReadByte(Program&, FileChannel&) { return std::nullopt; }
void UnreadByte(FileChannel&) {}
bool IsOpenOnChannel(const Program&, const std::string&) { return false; }

}  // namespace yg
