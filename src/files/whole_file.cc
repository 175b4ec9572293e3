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
    // The first 4 KiB through a buffer on the stack: a drop file or a
    // configuration file is whole in it, one allocation of its own size. A
    // disk file that fills it is asked its size, and the rest is read
    // straight into bytes sized once: never grown and copied, nor read
    // 4 KiB at a time.
    std::string bytes;
    uint8_t chunk[4096];
    channel->handle_read = true;
    size_t want = sizeof chunk;
    for (bool sized = false;;) {
      // One byte past the bound is read at most: it tells a file too large.
      size_t left = limit - bytes.size();
      size_t room = left < want ? left + 1 : want;
      size_t old = bytes.size();
      size_t done = 0;
      if (old == 0 && room <= sizeof chunk) {
        status = program.files.Read(channel->handle, chunk, room, done);
        done = std::min(done, room);
        if (status.ok()) bytes.assign(reinterpret_cast<const char*>(chunk), done);
      } else {
        bytes.resize(old + room);
        status = program.files.Read(channel->handle, reinterpret_cast<uint8_t*>(bytes.data() + old),
                                    room, done);
        done = std::min(done, room);
        bytes.resize(old + done);
      }
      if (!status.ok()) RaiseError(program, TransferError(program, *channel, status));
      // Nothing past the bound is held: a device that never ends, or a file
      // that is no drop file, is refused before it can fill the memory.
      if (bytes.size() > limit) RaiseError(program, kOutOfStringSpace);
      if (done == 0) break;
      if (channel->char_device) continue;
      // A disk file gives less than was asked for only at its end.
      if (done < room) break;
      if (!sized) {
        sized = true;
        uint64_t end = 0, back = 0;
        status = program.files.Seek(channel->handle, 0, SeekFrom::kEnd, end);
        if (status.ok()) {
          status = program.files.Seek(channel->handle, static_cast<int64_t>(bytes.size()),
                                      SeekFrom::kStart, back);
        }
        if (!status.ok()) RaiseError(program, TransferError(program, *channel, status));
        // One byte more than the rest, so the short read is the end; a file
        // still growing is read on, a doubling at a time.
        if (end > bytes.size()) {
          want = static_cast<size_t>(std::min<uint64_t>(end - bytes.size() + 1, limit));
        }
        bytes.reserve(bytes.size() + want);
      } else if (want < (size_t{1} << 20)) {
        want *= 2;
      }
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
