// A read channel's file held whole: read at once, 1Ah bytes and what
// follows them included, and every later read served from those bytes, so
// that every reader of the channel sees one version of the file.
#ifndef YEARGATE_FILES_WHOLE_FILE_H_
#define YEARGATE_FILES_WHOLE_FILE_H_

#include <cstddef>
#include <string>

namespace yg {

struct FileChannel;  // channel.h
struct Program;

// A held channel's own state.
struct WholeFile {
  std::string bytes;
  size_t at = 0;  // the next byte to go into the channel's buffer
};

// Reads a read channel's file whole and serves every later read from those
// bytes: the channel is left at its start as if nothing had been read. A
// file of more than `limit` bytes is refused with error 14 before any more
// of it is held.
const std::string& HoldWholeFile(Program& program, long channel, size_t limit);
// Replaces the bytes a channel serves (after HoldWholeFile), from the start.
void ReplaceHeldBytes(Program& program, long channel, std::string bytes);

// The channel's read: the next of the held bytes into its buffer, as many
// as it takes; how many (0 at the end).
size_t FillFromWholeFile(FileChannel& channel);

}  // namespace yg

#endif  // YEARGATE_FILES_WHOLE_FILE_H_
