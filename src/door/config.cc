#include "door/config.h"

#include <utility>

#include "errors/program.h"
#include "files/channel.h"
#include "text/field_reader.h"

namespace yg {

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

DoorConfig LoadConfig(Program& program) {
  OpenChannel(program, kConfigFileName, kConfigChannel, ChannelMode::kRead,
              ConfigChannelOptions());
  DoorConfig config;
  for (size_t i = 0; i < kConfigEntries.size(); ++i) {
    const ConfigEntry& entry = kConfigEntries[i];
    if (entry.numeric) {
      StoreConfigEntry(config, i, {}, ReadNumberField(program, kConfigChannel, entry.target));
    } else {
      StoreConfigEntry(config, i, ReadTextField(program, kConfigChannel), 0);
    }
  }
  return config;
}

}  // namespace yg
