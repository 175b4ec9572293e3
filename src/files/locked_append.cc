#include "files/locked_append.h"

#include <algorithm>
#include <utility>

#include "errors/device_failure.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/channel_transfer.h"
#include "runtime/program.h"

namespace yg {

namespace {

// Restores the bytes from the append position on, and the old size, after a
// held append that the disk could not take whole.
void RestoreAppendTail(Program& program, FileChannel& channel, const AppendSpot& spot) {
  DosFiles& host = program.files;
  uint64_t at = 0;
  if (!host.Seek(channel.handle, static_cast<int64_t>(spot.position), SeekFrom::kStart, at)
           .ok()) {
    return;
  }
  size_t done = 0;
  if (!spot.tail.empty()) {
    host.Write(channel.handle, reinterpret_cast<const uint8_t*>(spot.tail.data()),
               spot.tail.size(), done);
  }
  host.Write(channel.handle, nullptr, 0, done);
}

}  // namespace

// Under an exclusive lock: find the append position and write the whole
// held text in one call, so that doors of other nodes neither lose nor
// split a line. With `keep_lock` the spot is kept for a take-back.
ErrorNumber LockedWriteOut(Program& program, FileChannel& channel, bool keep_lock) {
  LockedAppend& append = *channel.locked;
  if (append.text.empty()) return kNoError;
  DosFiles& host = program.files;
  std::string text = std::move(append.text);
  append.text.clear();
  DosStatus status = host.Lock(channel.handle, kLogLockTimeoutMs);
  if (!status.ok()) {
    return status.critical() ? DeviceFailureError(program.console, program.files, status) : kPermissionDenied;
  }
  AppendSpot spot = FindAppendSpot(program, channel);
  ErrorNumber error = spot.error;
  if (error == 0 && spot.tail.empty()) {
    // One write at the end, wherever that is by then: a writer that no
    // lock reaches (a door on another machine) can neither overwrite the
    // line nor have its own overwritten.
    size_t done = 0;
    uint64_t at = spot.position;
    DosStatus appended = host.Append(
        channel.handle, reinterpret_cast<const uint8_t*>(text.data()), text.size(), done, at);
    spot.position = at;
    if (!appended.ok()) {
      error = TransferError(program, channel, appended);
    } else if (done < text.size()) {
      if (done > 0) RestoreAppendTail(program, channel, spot);
      error = kDiskFull;
    }
  } else if (error == 0) {
    // A log that ends in Ctrl-Z takes the line in the Ctrl-Z's place.
    WriteFailure failure = WriteBytes(
        program, channel, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (failure.disk_full) RestoreAppendTail(program, channel, spot);
    error = failure.error;
  }
  append.length = std::max(text.size(), spot.tail.size());
  if (error == 0 && keep_lock) {
    // A line kept for what follows is on the disk first: after a power cut
    // it is never missing where the change it tells of was made.
    DosStatus committed = host.Commit(channel.handle);
    if (!committed.ok()) {
      RestoreAppendTail(program, channel, spot);
      error = committed.critical() ? DeviceFailureError(program.console, program.files, committed)
                                   : kDeviceIoError;
    }
  }
  if (error == 0 && keep_lock) {
    append.written = true;
    append.position = spot.position;
    append.tail = std::move(spot.tail);
    return kNoError;
  }
  // Closing the handle releases the lock as well, so a failed unlock loses
  // nothing.
  host.Unlock(channel.handle);
  return error;
}

void WriteOutLockedAppend(Program& program, long number) {
  FileChannel* channel = FindChannel(program, number);
  if (channel == nullptr) RaiseError(program, kBadNameOrNumber);
  if (!channel->locked) RaiseError(program, kBadFileMode);
  ErrorNumber error = LockedWriteOut(program, *channel, true);
  if (error != 0) RaiseError(program, error);
}

std::string LockRefusalWords(Program& program, long number) {
  const FileChannel* channel = FindChannel(program, number);
  if (channel == nullptr || !channel->locked) return {};
  switch (program.files.LockFault(channel->handle)) {
    case WritersLockFault::kNone: return {};
    case WritersLockFault::kUnmakeable:
      return "the log's lock file is missing and cannot be made beside it";
    case WritersLockFault::kShutOut:
      return "the log's lock file does not let this account write it";
    case WritersLockFault::kPlanted:
      return "what stands as the log's lock file is no lock file and may not be removed";
    case WritersLockFault::kRemoved: return "the log's lock file was taken away";
    case WritersLockFault::kReader:
      return "a reader holds a lock on a log reached by several links, which its lock file "
             "alone cannot stand in for";
  }
  return {};
}

void TakeBackLockedAppend(Program& program, long number) {
  FileChannel* channel = FindChannel(program, number);
  if (channel == nullptr || !channel->locked || !channel->locked->written) return;
  LockedAppend& append = *channel->locked;
  AppendSpot spot;
  spot.position = append.position;
  spot.tail = std::move(append.tail);
  // Taken back only while nothing follows it: a line that a writer no lock
  // reaches has put after it stays, and this one with it.
  uint64_t end = 0;
  if (program.files.Seek(channel->handle, 0, SeekFrom::kEnd, end).ok() &&
      end == append.position + append.length) {
    RestoreAppendTail(program, *channel, spot);
  }
  append.written = false;
  program.files.Unlock(channel->handle);
}

}  // namespace yg
