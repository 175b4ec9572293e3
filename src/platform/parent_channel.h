// A pipe the program that started this one handed down, named in an
// environment variable: how the door tells yeargate-apply what it did.
// Only a pipe is taken (never a file, a terminal or a socket, nor one of
// the standard handles), so a stray variable cannot make the door write
// into a file.
#ifndef YEARGATE_PLATFORM_PARENT_CHANNEL_H_
#define YEARGATE_PLATFORM_PARENT_CHANNEL_H_

#include <memory>
#include <string_view>

namespace yg {

class ParentChannel {
 public:
  virtual ~ParentChannel() = default;
  // All of `bytes`, or as much as the reader takes; false when it is gone.
  // POSIX: plain write(2) on the descriptor looked at when it was opened,
  // and nothing else, so that a confined process may still call it.
  virtual bool Write(std::string_view bytes) = 0;
};

// The channel `variable` names (a descriptor or handle number in decimal),
// looked at now: nothing when the variable is not set, or names no pipe
// this process holds.
std::unique_ptr<ParentChannel> OpenParentChannel(const char* variable);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_PARENT_CHANNEL_H_
