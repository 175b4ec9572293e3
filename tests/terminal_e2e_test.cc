// The door on a real terminal: tmux at 80 by 25, read back with capture-pane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "e2e_support.h"

namespace yg::e2e {
namespace {

// Runs a shell command and returns all it wrote to standard output, trailing newline included. A
// failed popen gives an empty string and the exit status is dropped, so a failing command shows up
// only as text that doesn't match.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  ::pclose(pipe);
  return out;
}

// The process id in the socket name gives each test process a tmux server of its own, so
// kill-server in the destructor ends just that one, even when an ASSERT returns early.
struct Tmux {
  std::string socket = "yeargate-test-" + std::to_string(::getpid());
  std::string Cmd(const std::string& args) const { return "tmux -L " + socket + " " + args; }
  ~Tmux() { std::system(Cmd("kill-server 2>/dev/null").c_str()); }
};

TEST(Terminal, BannerInBrightCyanBottomRowBlankCursorShownAgain) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "no tmux";
  TempDir dir;
  Tmux tmux;
  std::string done = (dir / "done").string();
  // The pane stays open after the door so its screen can be read.
  std::string script = "cd '" + dir.path().string() + "' && LANG=C.UTF-8 '" +
                       ProgramPath("yeargate") + "'; echo $? > '" + done + "'; sleep 30";
  ASSERT_EQ(std::system(tmux.Cmd("new-session -d -s door -x 80 -y 25 \"" + script + "\"").c_str()), 0);
  // Bounded, and far past what the door takes: a loaded machine starts
  // tmux and the door slowly, and a test that gave up early would fail.
  for (int i = 0; i < 600 && ReadFile(done) == "<missing>"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(ReadFile(done), "0\n");

  std::string plain = Capture(tmux.Cmd("capture-pane -p -t door"));
  std::string lines[25];
  size_t row = 0, start = 0;
  for (size_t i = 0; i < plain.size() && row < 25; ++i) {
    if (plain[i] == '\n') {
      lines[row++] = plain.substr(start, i - start);
      start = i + 1;
    }
  }
  EXPECT_EQ(lines[0], "Yeargate v1.00");
  EXPECT_EQ(lines[1], "Security level by age, for DOOR.SYS");
  EXPECT_EQ(lines[2], "Could not find YEARGATE.CFG. This file MUST be in the same");
  EXPECT_EQ(lines[3], "directory as YEARGATE.EXE!");
  EXPECT_EQ(lines[24], "");

  // Bright cyan (96) on black (40) from the first cell of the banner.
  std::string styled = Capture(tmux.Cmd("capture-pane -p -e -t door"));
  EXPECT_TRUE(styled.starts_with("\x1b[96m\x1b[40mYeargate v1.00")) << styled.substr(0, 40);

  std::string cursor = Capture(tmux.Cmd("display -p -t door '#{cursor_flag} #{cursor_x} #{cursor_y}'"));
  EXPECT_EQ(cursor, "1 0 4\n");
}

}  // namespace
}  // namespace yg::e2e
