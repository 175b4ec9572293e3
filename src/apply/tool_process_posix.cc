// The process runners on POSIX hosts: posix_spawn with an argument array.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

#include "apply/tool_process.h"

// POSIX leaves this declaration to the program. Both runners hand it to posix_spawn, so a child
// gets this program's environment unchanged.
extern char** environ;

namespace yg {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers aim into the strings of `args`, so that vector must outlive the spawn call and must
// not change in between. It is taken non-const because posix_spawn wants char* elements; the
// closing null is how the child's argument list ends.
std::vector<char*> ArgvPointers(std::vector<std::string>& args) {
  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Closes what it holds when it goes.
struct Fd {
  // -1 stands for nothing held. Close() goes back to it, so an early Close() followed by the
  // destructor closes the descriptor once; poll also skips a negative descriptor, which RunTool
  // relies on.
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Ties the two init calls to their destroy calls, so that each return from RunTool releases them.
// Copying is deleted because two copies would destroy the same objects twice.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Signals this program ignores (SIGPIPE) are not ignored in the child,
  // and none is blocked there.
  void DefaultSignals(short extra_flags) {
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD}) sigaddset(&defaults, sig);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    // Setting a signal set has no effect until its flag is set, and this call replaces the whole
    // flag word. Further flags must therefore come in through `extra_flags`, not through a second
    // call.
    posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF |
                                                       POSIX_SPAWN_SETSIGMASK | extra_flags));
  }
};

// Blocks until the child is reaped, starting again when a signal interrupts the wait. A result of
// -1 means no status could be had; RunDoor tests for it before decoding.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  ToolResult result;
  if (argv.empty()) {
    result.start_error = "no program";
    return result;
  }
  Fd out_read, out_write, err_read, err_write;
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child. The copies that dup2 makes at
  // 1 and 2 do not carry the flag, so those stay open there.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.start_error = std::strerror(errno);
    return result;
  }
  out_read.fd = fds[0];
  out_write.fd = fds[1];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.start_error = std::strerror(errno);
    return result;
  }
  err_read.fd = fds[0];
  err_write.fd = fds[1];

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_write.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err_write.fd, STDERR_FILENO);
  // A group of its own, so that what the tool starts is killed with it.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  setup.DefaultSignals(POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> args = argv;
  std::vector<char*> pointers = ArgvPointers(args);
  pid_t pid = 0;
  // The path is used as given, with no search through PATH. The error comes back as the return
  // value and not in errno.
  int spawn_error = ::posix_spawn(&pid, args[0].c_str(), &setup.actions, &setup.attr,
                                  pointers.data(), environ);
  // The child has its own copies now. Were these left open, read would never return 0 and every
  // run would last until the deadline.
  out_write.Close();
  err_write.Close();
  if (spawn_error != 0) {
    result.start_error = std::strerror(spawn_error);
    return result;
  }

  // One deadline covers both the reading and the wait for the exit after it.
  const Clock::time_point deadline = Clock::now() + limit;
  std::array<Fd*, 2> streams{&out_read, &err_read};
  std::array<std::string*, 2> kept{&result.out, &result.err};
  bool timed_out = false;
  while (out_read.fd >= 0 || err_read.fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    std::array<pollfd, 2> polled{};
    for (size_t i = 0; i < 2; ++i) polled[i] = {streams[i]->fd, POLLIN, 0};
    // The cast above cuts to whole milliseconds, so 2.7 ms left counts as 2 and the wait is 3.
    // Without the added one, poll could wake just short of the deadline and spin.
    int ready = ::poll(polled.data(), polled.size(),
                       static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX)));
    if (ready < 0 && errno != EINTR) {
      timed_out = true;  // cannot watch it: stop it as one that overran
      break;
    }
    for (size_t i = 0; ready > 0 && i < 2; ++i) {
      // Any event leads to a read, not only POLLIN: a hang-up without data must reach read, whose
      // 0 closes the stream.
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(polled[i].fd, buf, sizeof buf);
      if (n > 0) {
        // Once the limit is reached `room` is 0 and nothing more is kept, yet reading goes on so
        // that the tool does not block on a full pipe.
        size_t room = kToolOutputLimit - std::min(kToolOutputLimit, kept[i]->size());
        kept[i]->append(buf, std::min(room, static_cast<size_t>(n)));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        streams[i]->Close();
      }
    }
  }
  // Both streams ended: the tool has ended too, or closed them and still runs.
  while (!timed_out) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      result.end = WIFEXITED(status) ? ToolResult::End::kExited : ToolResult::End::kSignalled;
      result.code = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
      // What it started and left behind goes with it.
      ::kill(-pid, SIGKILL);
      return result;
    }
    if (done < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this wait is for the reaping, which keeps a zombie from staying
  // behind.
  int status = WaitFor(pid);
  if (timed_out) {
    result.end = ToolResult::End::kTimedOut;
  } else {
    result.end = WIFEXITED(status) ? ToolResult::End::kExited : ToolResult::End::kSignalled;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
  }
  return result;
}

DoorRun RunDoor(const std::string& program, const std::vector<std::string>& args) {
  DoorRun run;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers = ArgvPointers(argv);
  // Everything as this program was given it: signals, mask, group, files.
  pid_t pid = 0;
  int spawn_error =
      ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, pointers.data(), environ);
  if (spawn_error != 0) {
    run.error = std::strerror(spawn_error);
    return run;
  }
  int status = WaitFor(pid);
  run.started = true;
  if (status < 0) {
    run.exit_code = 255;
  } else {
    // A death by signal is told as shells tell it: SIGKILL, 9, gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return run;
}

std::string ProgramDirectory() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long path without saying so. A result that fills the
  // buffer may be cut, so it counts as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // "/opt/bbs/prog" gives "/opt/bbs"; for "/prog" the slash is at 0 and the root itself must be
  // returned, not an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace yg
