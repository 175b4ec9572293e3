#include "files/whole_file.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/channel_transfer.h"
#include "runtime/program.h"

namespace yg {

namespace {

// The channel back at the start of its held bytes.
const std::string& Rewound(FileChannel& channel) {
  channel.whole->at = 0;
  channel.held = 0;
  channel.position = 0;
  channel.end_reached = false;
  return channel.whole->bytes;
}

}  // namespace

const std::string& HoldWholeFile(Program& program, long number, size_t limit) {
  FileChannel* channel = FindChannel(program, number);
  if (channel == nullptr) RaiseError(program, kBadNameOrNumber);
  if (channel->mode != ChannelMode::kRead) RaiseError(program, kBadFileMode);
  if (!channel->whole) {
    DosStatus status;
    if (channel->handle_read) {
      uint64_t position = 0;
      status = program.files.Seek(channel->handle, 0, SeekFrom::kStart, position);
      if (!status.ok()) RaiseError(program, TransferError(program, *channel, status));
    }
    std::string bytes;
    uint8_t chunk[4096];
    channel->handle_read = true;
    for (;;) {
      size_t done = 0;
      status = program.files.Read(channel->handle, chunk, sizeof chunk, done);
      if (!status.ok()) RaiseError(program, TransferError(program, *channel, status));
      if (done == 0) break;
      done = std::min(done, sizeof chunk);
      // Nothing past the bound is held: a device that never ends, or a file
      // that is no drop file, is refused before it can fill the memory.
      if (bytes.size() + done > limit) RaiseError(program, kOutOfStringSpace);
      bytes.append(reinterpret_cast<const char*>(chunk), done);
      // A disk file gives less than was asked for only at its end.
      if (!channel->char_device && done < sizeof chunk) break;
    }
    channel->whole.emplace().bytes = std::move(bytes);
  }
  return Rewound(*channel);
}

void ReplaceHeldBytes(Program& program, long number, std::string bytes) {
  FileChannel* channel = FindChannel(program, number);
  if (channel == nullptr || !channel->whole) RaiseError(program, kBadNameOrNumber);
  channel->whole->bytes = std::move(bytes);
  Rewound(*channel);
}

size_t FillFromWholeFile(FileChannel& channel) {
  WholeFile& whole = *channel.whole;
  size_t done = std::min<size_t>(channel.buffer_size, whole.bytes.size() - whole.at);
  std::copy_n(whole.bytes.begin() + static_cast<std::ptrdiff_t>(whole.at), done,
              channel.buffer.begin());
  whole.at += done;
  return done;
}

}  // namespace yg
