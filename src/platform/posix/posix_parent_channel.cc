// The parent's channel on POSIX hosts: an inherited pipe's descriptor.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/parent_channel.h"

namespace yg {

namespace {

// Finds a pipe this process inherited and turns it into a writer. OpenParentChannel reads the
// descriptor's number from the named environment variable and gives null unless it parses cleanly
// and names an open FIFO. Write then loops over short writes and gives false on the first real
// error, when part of the bytes may already be sent.
class PosixParentChannel final : public ParentChannel {
 public:
  explicit PosixParentChannel(int fd) : fd_(fd) {}
  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ParentChannel> OpenParentChannel(const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text < '0' || *text > '9') return nullptr;
  char* end = nullptr;
  errno = 0;
  long fd = std::strtol(text, &end, 10);
  // The upper bound keeps the later casts to int exact, and "7x" fails because parsing stops at
  // the x.
  if (errno != 0 || *end != '\0' || fd <= STDERR_FILENO || fd > 1 << 20) return nullptr;
  struct stat st {};
  if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return nullptr;
  return std::make_unique<PosixParentChannel>(static_cast<int>(fd));
}

}  // namespace yg
