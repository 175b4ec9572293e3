// Numbered file channels: open, buffered write, byte read, close. A channel
// is the classic one, with two kinds beside it that keep their own state:
// the locked append of a shared log (locked_append.h) and a read channel's
// file held whole (whole_file.h).
#ifndef YEARGATE_FILES_CHANNEL_H_
#define YEARGATE_FILES_CHANNEL_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/locked_append.h"
#include "files/whole_file.h"
#include "platform/platform.h"

namespace yg {

struct Program;

enum class ChannelMode : uint8_t {
  kRead = 1,
  kWrite = 2,
  kRandom = 4,  // never opened by this system
  kAppend = 8,
  kBinary = 32,  // never opened by this system
};

// Options beyond the classic channel, for the mended behaviours.
struct ChannelOptions {
  // Append mode shared with other processes: text is held until the
  // write-out, which locks the file, finds the append position while the
  // lock is held, writes everything in one call and unlocks.
  bool locked_append = false;
  // Commit the file to stable storage when the channel is closed.
  bool commit_on_close = false;
  // Write mode: the file is made new whatever stood under its name (a link
  // there is cut, never written through), with the mode, owner and group of
  // the file open on this channel number. Once made it is one of the run's
  // scratch files (Program::scratch_files) until the run takes it over.
  long fresh_like = 0;
  // For files other accounts may have planted: a device, FIFO or socket is
  // refused (64 to read, 70 to append); with `own_links_only` a symbolic
  // link is followed only when it and every link it leads to belong to the
  // door's own user or to root (70 otherwise).
  bool regular_only = false;
  bool own_links_only = false;
};

inline constexpr size_t kDiskBufferSize = 512;

struct FileChannel {
  uint8_t number = 0;
  ChannelMode mode = ChannelMode::kRead;
  Handle handle = 0;
  bool end_reached = false;
  bool handle_read = false;  // reading: the handle has been read, it is past the start
  bool cut_pending = false;
  bool char_device = false;
  uint16_t buffer_size = kDiskBufferSize;
  uint16_t held = 0;      // reading: bytes of the buffer from the last read
  uint16_t position = 0;  // reading: next byte; writing: bytes waiting
  std::array<uint8_t, kDiskBufferSize> buffer{};
  std::string name;  // canonical name
  ChannelOptions options;
  // A locked append (options.locked_append on a disk file): its held text.
  std::optional<LockedAppend> locked;
  // A read channel whose file is held whole: later reads are served from it.
  std::optional<WholeFile> whole;
};

struct ChannelList {
  std::vector<std::unique_ptr<FileChannel>> open;  // in opening order
  int output = 0;  // selected output channel, 0 for the screen
};

struct CanonicalName;  // files/file_name.h

void OpenChannel(Program& program, const std::string& name, long channel,
                 ChannelMode mode, ChannelOptions options = {});
// The same for a name the caller has formed already (NormalizeFileName).
void OpenChannel(Program& program, CanonicalName canonical, long channel, ChannelMode mode,
                 ChannelOptions options = {});
void SelectOutputChannel(Program& program, long channel);
// The channel side of WriteText / WriteTextLine: writes to the selected
// channel; with `line_end` adds CR LF and ends the selection.
void ChannelWriteText(Program& program, std::string_view text, bool line_end);
void CloseChannel(Program& program, long channel);
void CloseAllChannels(Program& program);

// For the field reader.
FileChannel* FindChannel(Program& program, long channel);
// The next byte, or nullopt at the end of the data.
std::optional<uint8_t> ReadByte(Program& program, FileChannel& channel);
// ReadByte with the common case inline, for the field reader's byte loop: a
// byte already in the buffer that is not the end mark. Every other case is
// ReadByte's.
inline std::optional<uint8_t> NextByte(Program& program, FileChannel& channel) {
  if (channel.mode == ChannelMode::kRead && !channel.end_reached &&
      channel.position < channel.held) {
    uint8_t byte = channel.buffer[channel.position];
    if (byte != 0x1A || channel.char_device) {
      ++channel.position;
      return byte;
    }
  }
  return ReadByte(program, channel);
}
void UnreadByte(FileChannel& channel);
// The bytes of a read channel's buffer not yet delivered, for scans in bulk:
// NextByte would deliver them one by one, except that on a disk file a 1Ah
// among them is the end of the data (leave it to NextByte). Valid until the
// next ReadByte, which may fill the buffer anew. Empty on any other channel.
inline std::span<const uint8_t> BufferedBytes(const FileChannel& channel) {
  if (channel.mode != ChannelMode::kRead || channel.end_reached ||
      channel.position >= channel.held) {
    return {};
  }
  return {channel.buffer.data() + channel.position,
          static_cast<size_t>(channel.held - channel.position)};
}
// Marks the first `count` bytes of BufferedBytes as delivered.
inline void ConsumeBuffered(FileChannel& channel, size_t count) {
  channel.position = static_cast<uint16_t>(channel.position + count);
}

// Closes a channel whose data the file already holds; a failure of the close
// itself is not raised.
void ReleaseChannel(Program& program, long channel);

// Whether a canonical name is open on any channel.
bool IsOpenOnChannel(const Program& program, const std::string& canonical);

}  // namespace yg

#endif  // YEARGATE_FILES_CHANNEL_H_
