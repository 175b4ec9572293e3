/*
 * Carries out the console calls on standard input and output, with one PosixTerminal as the state
 * its video calls share. VideoStart sets that terminal's size and UTF-8 flag for the drawing that
 * follows. Bell only adds to the terminal's pending output, which VideoFlush writes and empties,
 * while WriteStdout goes straight to the descriptor and so overtakes anything still pending.
 */
#include "platform/posix/posix_host.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "platform/posix/posix_terminal.h"

namespace yg {

namespace {

// One write may take only part of the bytes: if 4 of 10 go out, the next pass starts at the fifth.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // errors on standard output are ignored
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

class PosixConsole : public HostConsole {
 public:
  DosDate Today() override;
  bool IsConsole(int std_handle) override { return ::isatty(std_handle) == 1; }
  void WriteStdout(std::string_view bytes) override { WriteAll(STDOUT_FILENO, bytes); }
  void FlushKeyboard() override { ::tcflush(STDIN_FILENO, TCIFLUSH); }
  void ReadKey() override;

  VideoInfo VideoStart() override;
  void VideoClear(int top, int bottom, uint8_t attr) override {
    TerminalClear(terminal_, top, bottom, attr);
  }
  void VideoScrollUp(int top, int bottom, uint8_t attr) override {
    TerminalScrollUp(terminal_, top, bottom, attr);
  }
  void VideoPut(int row, int col, std::string_view chars, uint8_t attr) override {
    TerminalPut(terminal_, row, col, chars, attr);
  }
  void VideoSetCursor(int row, int col) override { TerminalSetCursor(terminal_, row, col); }
  void VideoShowCursor(bool visible) override { TerminalShowCursor(terminal_, visible); }
  void VideoFlush() override {
    WriteAll(STDOUT_FILENO, terminal_.out);
    terminal_.out.clear();
  }
  void Bell() override { terminal_.out += '\a'; }

 private:
  PosixTerminal terminal_;
};

DosDate PosixConsole::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void PosixConsole::ReadKey() {
  termios saved{};
  bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  // Input that is not a terminal has no mode to change or restore.
  if (raw) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    // The read blocks until one byte arrives, with no timeout.
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  char key = 0;
  // End of input returns 0 and ends the wait too.
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

VideoInfo PosixConsole::VideoStart() {
  PosixTerminal& t = terminal_;
  winsize size{};
  // When the size is unknown, or a single row, terminal_ keeps the one it has.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 1) {
    t.width = size.ws_col;
    t.height = size.ws_row;
  }
  t.utf8 = LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  // The terminal's cursor position is not asked for: the door clears the
  // screen before it writes anything.
  return {t.width, t.height, 1, 1};
}

}  // namespace

std::unique_ptr<HostConsole> MakePosixConsole() { return std::make_unique<PosixConsole>(); }

}  // namespace yg
