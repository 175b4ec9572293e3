/*
 * Turns the outcome of DOS transfers into the program's error numbers and finds the place where an
 * append has to start. WriteBytes and FindAppendSpot pass a failed status through TransferError
 * and hand the resulting error back to the caller.
 */
#include "files/channel_transfer.h"

#include <algorithm>
#include <array>

#include "errors/device_failure.h"
#include "runtime/program.h"

namespace yg {

namespace {

constexpr size_t kAppendScan = 128;

}  // namespace

ErrorNumber TransferError(Program& program, const FileChannel& channel,
                          const DosStatus& status) {
  // Critical errors come first, so a printer out of paper keeps its own error instead of the
  // general device error below.
  if (status.critical()) return DeviceFailureError(program.console, program.files, status);
  if (channel.char_device) return kDeviceIoError;
  return IsSharingFailure(program.console, program.files, status) ? kPermissionDenied : kAccessError;
}

WriteFailure WriteBytes(Program& program, FileChannel& channel, const uint8_t* data,
                        size_t count) {
  size_t done = 0;
  DosStatus status = program.files.Write(channel.handle, data, count, done);
  if (!status.ok()) return {TransferError(program, channel, status), false};
  // DOS reports a full disk as a successful write with a short count, so the status alone is not
  // enough.
  if (done < count) return {channel.char_device ? kDeviceIoError : kDiskFull, true};
  return {};
}

AppendSpot FindAppendSpot(Program& program, FileChannel& channel) {
  DosFiles& host = program.files;
  AppendSpot spot;
  uint64_t size = 0;
  DosStatus status = host.Seek(channel.handle, 0, SeekFrom::kEnd, size);
  if (!status.ok()) {
    spot.error = TransferError(program, channel, status);
    return spot;
  }
  spot.size = size;
  // 300 bytes are scanned from offset 172. Sizes up to 128 start at 0, which also keeps the
  // unsigned subtraction from wrapping.
  uint64_t start = size > kAppendScan ? size - kAppendScan : 0;
  std::array<uint8_t, kAppendScan> last{};
  size_t got = 0;
  if (size > 0) {
    uint64_t at = 0;
    status = host.Seek(channel.handle, static_cast<int64_t>(start), SeekFrom::kStart, at);
    while (status.ok() && got < size - start) {
      size_t done = 0;
      status = host.Read(channel.handle, last.data() + got,
                         static_cast<size_t>(size - start) - got, done);
      // A read that succeeds with no bytes would otherwise repeat forever, for instance if the
      // file has become shorter.
      if (done == 0) break;
      got += std::min(done, static_cast<size_t>(size - start) - got);
    }
    if (!status.ok()) {
      spot.error = TransferError(program, channel, status);
      return spot;
    }
  }
  size_t stop = static_cast<size_t>(std::find(last.begin(), last.begin() + got, kCtrlZ) -
                                    last.begin());
  spot.position = start + stop;
  // Keeps the bytes from the Ctrl-Z on, which appended text overwrites; without a Ctrl-Z the tail
  // is empty.
  spot.tail.assign(last.begin() + stop, last.begin() + got);
  // The seek to the end and the reads leave the handle after the last byte
  // read: where there is no Ctrl-Z, that is the append position already.
  if (spot.position != start + got) {
    uint64_t at = 0;
    status = host.Seek(channel.handle, static_cast<int64_t>(spot.position), SeekFrom::kStart, at);
    if (!status.ok()) spot.error = TransferError(program, channel, status);
  }
  channel.held = 0;
  channel.position = 0;
  return spot;
}

}  // namespace yg
