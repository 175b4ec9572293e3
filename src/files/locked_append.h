// The locked append of a log other nodes' doors share: the text is held
// until the write-out, which locks the file, finds the append position
// while the lock is held, writes everything in one call and unlocks; a
// write-out made before the close keeps the lock, so that the text can
// still be taken back.
#ifndef YEARGATE_FILES_LOCKED_APPEND_H_
#define YEARGATE_FILES_LOCKED_APPEND_H_

#include <cstdint>
#include <string>

#include "errors/error_numbers.h"

namespace yg {

struct FileChannel;  // channel.h
struct Program;

// How long a locked append waits for another node's lock.
inline constexpr int kLogLockTimeoutMs = 10000;

// A locked append channel's own state.
struct LockedAppend {
  std::string text;  // everything written so far and not yet written out
  // Set once the text has been written out and the lock is still held:
  // where it went and the bytes it overwrote, so it can be taken back.
  bool written = false;
  uint64_t position = 0;
  std::string tail;
  size_t length = 0;  // of what the write-out left from `position` on
};

// A locked append's held text written out now: under the file's lock, at
// the append position found while the lock is held. The lock stays held
// until the channel is closed, so that the text can still be taken back.
// On a failure nothing of the text stays in the file and the lock is freed.
void WriteOutLockedAppend(Program& program, long channel);
// Takes back a locked append written out by WriteOutLockedAppend: the bytes
// it overwrote and the file's old size come back. Raises nothing.
void TakeBackLockedAppend(Program& program, long channel);

// The channel's close: the held text written out under the lock, which is
// then given up (with `keep_lock` it stays held after a write that
// succeeded, as WriteOutLockedAppend keeps it). The error to raise, if any.
ErrorNumber LockedWriteOut(Program& program, FileChannel& channel, bool keep_lock);

// Why the lock of a locked append was refused at once, in words for the
// system log; empty where it was not (another door held it past the wait).
std::string LockRefusalWords(Program& program, long channel);

}  // namespace yg

#endif  // YEARGATE_FILES_LOCKED_APPEND_H_
