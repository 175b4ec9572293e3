// What the channels of every kind share: the error a failed transfer
// raises, the write of bytes with a full disk told apart, and where
// appended text goes in a file.
#ifndef YEARGATE_FILES_CHANNEL_TRANSFER_H_
#define YEARGATE_FILES_CHANNEL_TRANSFER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "errors/error_numbers.h"
#include "files/channel.h"
#include "platform/platform.h"

namespace yg {

struct Program;

inline constexpr uint8_t kCtrlZ = 0x1A;

// The error for a failed read or write on a channel.
ErrorNumber TransferError(Program& program, const FileChannel& channel, const DosStatus& status);

struct WriteFailure {
  ErrorNumber error = kNoError;
  bool disk_full = false;
};

// `count` bytes to the channel's file (0: DOS's cut at the position).
WriteFailure WriteBytes(Program& program, FileChannel& channel, const uint8_t* data,
                        size_t count);

// Where appended text goes: the first Ctrl-Z among the last 128 bytes, or
// the end. `tail` keeps the bytes from that place to the end.
struct AppendSpot {
  uint64_t position = 0;
  uint64_t size = 0;
  std::string tail;
  ErrorNumber error = kNoError;
};

// Finds the append spot of the channel's file and leaves the handle there;
// the channel's buffer is left empty.
AppendSpot FindAppendSpot(Program& program, FileChannel& channel);

}  // namespace yg

#endif  // YEARGATE_FILES_CHANNEL_TRANSFER_H_
