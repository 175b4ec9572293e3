#include "files/channel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "errors/device_failure.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel_transfer.h"
#include "files/file_name.h"
#include "runtime/program.h"

namespace yg {

namespace {

constexpr std::array<std::string_view, 9> kDeviceNames{
    "KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"};

bool DosAtLeast3(Program& program) { return program.console.Version().major >= 3; }

bool Writable(ChannelMode mode) {
  return mode == ChannelMode::kWrite || mode == ChannelMode::kAppend;
}

uint8_t AccessFor(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::kRead: return kAccessRead;
    case ChannelMode::kWrite: return kAccessWrite;
    default: return kAccessReadWrite;
  }
}

// "KYBD:", "COM1:" and the like name devices, which the door never opens;
// they are refused rather than taken for files.
bool IsDeviceName(const std::string& name) {
  if (name.size() < 5 || name[4] != ':') return false;
  std::string head = name.substr(0, 4);
  for (char& c : head) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return std::find(kDeviceNames.begin(), kDeviceNames.end(), head) != kDeviceNames.end();
}

// Takes a channel out of the list; the caller then owns the record.
std::unique_ptr<FileChannel> Detach(Program& program, const FileChannel* channel) {
  auto& open = program.channels.open;
  auto it = std::find_if(open.begin(), open.end(),
                         [channel](const auto& c) { return c.get() == channel; });
  std::unique_ptr<FileChannel> owned = std::move(*it);
  open.erase(it);
  return owned;
}

// --- Opening ----------------------------------------------------------------

[[noreturn]] void RaiseOpenFailure(Program& program, const FileName& name, ChannelMode mode,
                                   DosStatus status, bool first_open) {
  DosFiles& host = program.files;
  if (status.critical()) RaiseError(program, DeviceFailureError(program.console, program.files, status));
  if (status.error(kDosForeignLink)) RaiseError(program, kPermissionDenied);
  if (status.error(kDosNameTooLong)) RaiseError(program, kBadFileName);
  if (status.error(kDosNotRegular)) {
    // To be read it is as bad a name as a device's; to be written, refused.
    RaiseError(program, mode == ChannelMode::kRead ? kBadFileName : kPermissionDenied);
  }
  if (first_open && status.error(kDosPathNotFound)) RaiseError(program, kPathNotFound);
  if (first_open && status.error(kDosNoHandles)) RaiseError(program, kTooManyFiles);
  if (status.error(kDosAccessDenied)) {
    if (mode == ChannelMode::kAppend) {
      // Tell a file that can be written, but not read, from one that
      // cannot be written at all.
      Handle probe = 0;
      DosStatus second = host.Open(name, kAccessWrite, probe);
      if (second.ok()) {
        host.Close(probe);
        RaiseError(program, kAccessError);
      }
      if (second.critical()) RaiseError(program, DeviceFailureError(program.console, program.files, second));
      if (!second.error(kDosAccessDenied)) RaiseError(program, kAccessError);
      status = second;
    }
    RaiseError(program,
               IsSharingFailure(program.console, program.files, status) ? kPermissionDenied : kAccessError);
  }
  if (status.error(kDosFileNotFound)) RaiseError(program, kFileNotFound);
  switch (mode) {
    case ChannelMode::kRead: RaiseError(program, kFileNotFound);
    case ChannelMode::kWrite: RaiseError(program, kTooManyFiles);
    default: RaiseError(program, kAccessError);
  }
}

[[noreturn]] void RaiseCreateFailure(Program& program, ChannelMode mode, const DosStatus& status) {
  if (status.critical()) RaiseError(program, DeviceFailureError(program.console, program.files, status));
  if (status.error(kDosForeignLink)) RaiseError(program, kPermissionDenied);
  if (status.error(kDosNameTooLong)) RaiseError(program, kBadFileName);
  if (status.error(kDosAccessDenied)) {
    bool no_entry = !DosAtLeast3(program) || program.files.ExtendedError() == kDosCannotMake;
    RaiseError(program, no_entry ? kTooManyFiles : kAccessError);
  }
  if (status.error(kDosFileNotFound)) RaiseError(program, kFileNotFound);
  RaiseError(program, mode == ChannelMode::kWrite ? kTooManyFiles : kAccessError);
}

// Opens the file with the mode's access byte; a missing file to write or
// append is created, then opened again. A fresh file is made new at once,
// and from that moment it is one of the run's scratch files: whatever fails
// later, the end deletes it unless the run has taken it over. (So nothing
// need be looked up before the create to tell the run's file from another.)
Handle OpenFile(Program& program, const FileName& name, ChannelMode mode,
                const ChannelOptions& options) {
  DosFiles& host = program.files;
  uint8_t access = AccessFor(mode);
  Handle handle = 0;
  if (mode == ChannelMode::kWrite && options.fresh_like != 0) {
    const FileChannel* model = FindChannel(program, options.fresh_like);
    DosStatus made = host.CreateFresh(name, model != nullptr ? model->handle : 0, handle);
    if (!made.ok()) RaiseCreateFailure(program, mode, made);
    try {
      program.scratch_files.push_back(name);
    } catch (const std::bad_alloc&) {
      host.Close(handle);
      host.Delete(name);
      RaiseError(program, kOutOfMemory);
    }
    return handle;
  }
  DosStatus status = host.Open(name, access, handle);
  if (status.ok()) return handle;
  if (mode == ChannelMode::kRead || !status.error(kDosFileNotFound)) {
    RaiseOpenFailure(program, name, mode, status, true);
  }
  Handle created = 0;
  if (mode == ChannelMode::kAppend) {
    // Another node may make the file between the open and the create: a
    // create that cuts would wipe the line it has just appended.
    status = host.CreateNew(name, 0, created);
    if (status.error(kDosFileExists)) {
      status = host.Open(name, access, handle);
      if (!status.ok()) RaiseOpenFailure(program, name, mode, status, false);
      return handle;
    }
  } else {
    status = host.Create(name, 0, created);
  }
  if (!status.ok()) RaiseCreateFailure(program, mode, status);
  status = host.Close(created);
  if (!status.ok()) RaiseOpenFailure(program, name, mode, status, false);
  status = host.Open(name, access, handle);
  if (!status.ok()) RaiseOpenFailure(program, name, mode, status, false);
  return handle;
}

// --- Writing ----------------------------------------------------------------

// The buffer to the file, after the cut that a write channel still owes.
WriteFailure WriteOut(Program& program, FileChannel& channel) {
  if (channel.cut_pending) {
    WriteFailure failure = WriteBytes(program, channel, channel.buffer.data(), 0);
    if (failure.error != 0) return failure;
    // Cleared only once the cut is made, so a failed one is tried again
    // rather than leaving the old bytes past the new ones.
    channel.cut_pending = false;
  }
  if (channel.position > 0) {
    WriteFailure failure = WriteBytes(program, channel, channel.buffer.data(), channel.position);
    if (failure.error != 0) return failure;
    channel.position = 0;
  }
  return {};
}

// A failure while writing: a full disk takes the channel with it.
[[noreturn]] void RaiseWriteFailure(Program& program, FileChannel& channel,
                                    WriteFailure failure) {
  if (failure.disk_full) {
    std::unique_ptr<FileChannel> owned = Detach(program, &channel);
    program.files.Close(owned->handle);
  }
  RaiseError(program, failure.error);
}

void PutBytes(Program& program, FileChannel& channel, std::string_view text) {
  if (channel.locked) {
    channel.locked->text.append(text);
    return;
  }
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    if (channel.char_device && data[i] == kCtrlZ) {
      ++i;
      continue;
    }
    if (channel.position == channel.buffer_size) {
      WriteFailure failure = WriteOut(program, channel);
      if (failure.error != 0) RaiseWriteFailure(program, channel, failure);
      if (!channel.char_device && text.size() - i >= channel.buffer_size) {
        failure = WriteBytes(program, channel, data + i, text.size() - i);
        if (failure.error != 0) RaiseWriteFailure(program, channel, failure);
        return;
      }
    }
    if (channel.char_device) {
      channel.buffer[channel.position++] = data[i++];
      continue;
    }
    // A disk file takes every byte: as many as the buffer holds at once.
    size_t n = std::min<size_t>(text.size() - i, channel.buffer_size - channel.position);
    std::memcpy(channel.buffer.data() + channel.position, data + i, n);
    channel.position = static_cast<uint16_t>(channel.position + n);
    i += n;
  }
}

}  // namespace

// --- The channel operations ---------------------------------------------------

void OpenChannel(Program& program, const std::string& name, long channel, ChannelMode mode,
                 ChannelOptions options) {
  program.channels.output = 0;
  if (mode != ChannelMode::kRead && mode != ChannelMode::kWrite &&
      mode != ChannelMode::kAppend) {
    RaiseError(program, kBadFileMode);
  }
  if (channel < 0 || channel > 255) RaiseError(program, kBadNameOrNumber);
  if (name.empty()) RaiseError(program, kBadNameOrNumber);
  if (IsDeviceName(name)) RaiseError(program, kBadFileName);
  CanonicalName canonical = NormalizeFileName(program, name);
  if (canonical.pattern) RaiseError(program, kBadFileName);
  canonical.file.regular_only = options.regular_only;
  canonical.file.own_links_only = options.own_links_only;
  if (channel == 0) RaiseError(program, kBadNameOrNumber);
  if (FindChannel(program, channel) != nullptr) RaiseError(program, kAlreadyOpen);
  for (const auto& open : program.channels.open) {
    if (open->name == canonical.name &&
        (mode != ChannelMode::kRead || open->mode != ChannelMode::kRead)) {
      RaiseError(program, kAlreadyOpen);
    }
  }

  DosFiles& host = program.files;
  Handle handle = OpenFile(program, canonical.file, mode, options);

  // From here the handle is the channel's: every failure closes it first.
  std::unique_ptr<FileChannel> record;
  try {
    record = std::make_unique<FileChannel>();
    record->name = std::move(canonical.name);
  } catch (const std::bad_alloc&) {
    host.Close(handle);
    RaiseError(program, kOutOfMemory);
  }
  FileChannel& c = *record;
  c.number = static_cast<uint8_t>(channel);
  c.mode = mode;
  c.handle = handle;
  c.options = options;
  if (mode != ChannelMode::kAppend) c.options.locked_append = false;

  uint16_t info = 0;
  DosStatus status = host.DeviceInfo(handle, info);
  if (status.ok() && (info & kDevIsCharDevice) != 0) {
    status = host.SetDeviceInfo(handle, static_cast<uint16_t>((info & 0x00FF) | kDevRaw));
    if (status.ok()) {
      c.char_device = true;
      c.buffer_size = 1;
      if (c.mode == ChannelMode::kAppend) c.mode = ChannelMode::kWrite;
      c.options.locked_append = false;
    }
  }
  if (!status.ok()) {
    ErrorNumber error =
        status.critical() ? DeviceFailureError(program.console, program.files, status) : kDeviceIoError;
    host.Close(handle);
    RaiseError(program, error);
  }

  // A file made new has nothing to cut.
  if (!c.char_device && c.mode == ChannelMode::kWrite && options.fresh_like == 0) {
    c.cut_pending = true;
  }
  // The lock is readied with the open, so that taking it later needs no
  // file the open did not reach.
  if (c.options.locked_append) {
    host.PrepareLock(handle);
    c.locked.emplace();
  }
  if (!c.char_device && c.mode == ChannelMode::kAppend && !c.options.locked_append) {
    AppendSpot spot = FindAppendSpot(program, c);
    if (spot.error != 0) {
      host.Close(handle);
      RaiseError(program, spot.error);
    }
  }
  program.channels.open.push_back(std::move(record));
}

void SelectOutputChannel(Program& program, long channel) {
  FileChannel* c = FindChannel(program, channel);
  if (c == nullptr) RaiseError(program, kBadNameOrNumber);
  if (c->mode == ChannelMode::kRead) RaiseError(program, kBadFileMode);
  program.channels.output = c->number;
}

void ChannelWriteText(Program& program, std::string_view text, bool line_end) {
  FileChannel* c = FindChannel(program, program.channels.output);
  if (c == nullptr) RaiseError(program, kBadNameOrNumber);
  PutBytes(program, *c, text);
  if (line_end) {
    PutBytes(program, *c, "\r\n");
    if (c->char_device) {
      WriteFailure failure = WriteOut(program, *c);
      if (failure.error != 0) RaiseWriteFailure(program, *c, failure);
    }
    program.channels.output = 0;
  }
}

void CloseChannel(Program& program, long channel) {
  program.channels.output = 0;
  FileChannel* found = FindChannel(program, channel);
  if (found == nullptr) return;
  std::unique_ptr<FileChannel> c = Detach(program, found);
  DosFiles& host = program.files;
  ErrorNumber error = kNoError;
  if (Writable(c->mode)) {
    // Locks written out under are released by the close itself.
    if (!(c->locked && c->locked->written)) {
      error = c->locked ? LockedWriteOut(program, *c, false) : WriteOut(program, *c).error;
    }
    if (error == 0 && c->options.commit_on_close) {
      DosStatus committed = host.Commit(c->handle);
      if (!committed.ok()) error = TransferError(program, *c, committed);
    }
  }
  DosStatus closed = host.Close(c->handle);
  if (error == 0 && !closed.ok()) error = TransferError(program, *c, closed);
  if (error != 0) RaiseError(program, error);
}

void CloseAllChannels(Program& program) {
  while (!program.channels.open.empty()) {
    CloseChannel(program, program.channels.open.front()->number);
  }
}

FileChannel* FindChannel(Program& program, long channel) {
  if (channel < 1 || channel > 255) return nullptr;
  for (const auto& c : program.channels.open) {
    if (c->number == channel) return c.get();
  }
  return nullptr;
}

std::optional<uint8_t> ReadByte(Program& program, FileChannel& channel) {
  if (channel.mode != ChannelMode::kRead) RaiseError(program, kBadFileMode);
  if (channel.end_reached) return std::nullopt;
  if (channel.position >= channel.held) {
    size_t done = 0;
    if (channel.whole) {
      done = FillFromWholeFile(channel);
    } else {
      channel.handle_read = true;
      DosStatus status =
          program.files.Read(channel.handle, channel.buffer.data(), channel.buffer_size, done);
      if (!status.ok()) RaiseError(program, TransferError(program, channel, status));
    }
    channel.held = static_cast<uint16_t>(std::min<size_t>(done, channel.buffer_size));
    channel.position = 0;
    if (channel.held == 0) {
      channel.end_reached = true;
      return std::nullopt;
    }
  }
  uint8_t byte = channel.buffer[channel.position];
  if (!channel.char_device && byte == kCtrlZ) {
    // The end of the data: the position stays on it and nothing after it
    // is ever delivered.
    channel.end_reached = true;
    return std::nullopt;
  }
  ++channel.position;
  return byte;
}

void ReleaseChannel(Program& program, long number) {
  FileChannel* found = FindChannel(program, number);
  if (found == nullptr) return;
  program.channels.output = 0;
  std::unique_ptr<FileChannel> c = Detach(program, found);
  program.files.Close(c->handle);  // its locks go with it
}

void UnreadByte(FileChannel& channel) {
  if (channel.position > 0) --channel.position;
}

bool IsOpenOnChannel(const Program& program, const std::string& canonical) {
  return std::any_of(program.channels.open.begin(), program.channels.open.end(),
                     [&canonical](const auto& c) { return c->name == canonical; });
}

}  // namespace yg
