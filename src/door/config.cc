#include "door/config.h"

#include "errors/program.h"
#include "files/channel.h"
#include "text/field_reader.h"

namespace yg {

DoorConfig LoadConfig(Program& program) {
  OpenChannel(program, kConfigFileName, kConfigChannel, ChannelMode::kRead);
  DoorConfig config;
  config.DropFileDir = ReadTextField(program, kConfigChannel);
  config.Reserved2 = ReadTextField(program, kConfigChannel);
  config.Reserved3 = ReadNumberField(program, kConfigChannel, NumberTarget::kInt32);
  config.AgeLimit1 =
      static_cast<float>(ReadNumberField(program, kConfigChannel, NumberTarget::kSingle));
  config.AgeLimit2 =
      static_cast<float>(ReadNumberField(program, kConfigChannel, NumberTarget::kSingle));
  config.PassLevel = ReadTextField(program, kConfigChannel);
  config.FailLevel = ReadTextField(program, kConfigChannel);
  return config;
}

}  // namespace yg
