// The process runners on POSIX hosts: posix_spawn with an argument array
// and an environment of its own; the tool in a process group of its own,
// with descriptors 0, 1 and 2 only, and this program a subreaper (Linux) so
// that what the tool left, even outside its group, is found and killed.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace yg {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Closes what it holds when it goes.
struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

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
    posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGDEF |
                                                       POSIX_SPAWN_SETSIGMASK | extra_flags));
  }

  // Every descriptor from 3 up closed in the child, whatever this program
  // was given without close-on-exec.
  void CloseFromThree() {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#else
    DIR* dir = ::opendir("/dev/fd");
    if (dir == nullptr) {
      long max = ::sysconf(_SC_OPEN_MAX);
      for (int fd = 3; fd < (max > 0 && max < 65536 ? max : 1024); ++fd) {
        posix_spawn_file_actions_addclose(&actions, fd);
      }
      return;
    }
    std::vector<int> fds;
    while (dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      long fd = std::strtol(entry->d_name, &end, 10);
      if (*end == '\0' && fd >= 3 && fd != ::dirfd(dir)) fds.push_back(static_cast<int>(fd));
    }
    ::closedir(dir);
    for (int fd : fds) posix_spawn_file_actions_addclose(&actions, fd);
#endif
  }
};

int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// This program's children now: the tool's orphans come here once this
// program is their subreaper.
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
    if (parent == self) children.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return children;
}

// Kills the tool's group and everything it left that came to this program,
// and reaps them all, the tool too; gives the tool's wait status. Called
// with the tool not yet reaped, so that no other process can have taken
// its number as a group's. Bounded: a fork bomb outpacing it is left to
// the limits of the host.
int KillLeftovers(pid_t tool) {
  ::kill(-tool, SIGKILL);
  ::kill(tool, SIGKILL);
  int status = WaitFor(tool);
  for (int round = 0; round < 100; ++round) {
    std::vector<pid_t> children = Children();
    if (children.empty()) break;
    for (pid_t child : children) {
      ::kill(-child, SIGKILL);  // a group it leads, after its setsid
      ::kill(child, SIGKILL);
    }
    for (pid_t child : children) WaitFor(child);
  }
  int ignored = 0;
  while (::waitpid(-1, &ignored, WNOHANG) > 0) {
  }
  return status;
}

}  // namespace

const std::vector<std::string>& ToolEnvironmentNames() {
  static const std::vector<std::string> names{"HOME", "LANG",  "LANGUAGE", "LC_ALL",
                                              "LC_CTYPE", "LC_MESSAGES", "LOGNAME", "USER",
                                              "TZ",   "TMPDIR"};
  return names;
}

std::string ToolSearchPath() { return "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"; }

bool EnvironmentValue(const std::string& name, std::string& value) {
  const char* found = std::getenv(name.c_str());
  if (found == nullptr) return false;
  value = found;
  return true;
}

ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   std::chrono::milliseconds limit) {
  ToolResult result;
  if (argv.empty()) {
    result.start_error = "no program";
    return result;
  }
#ifdef __linux__
  // What the tool starts and leaves, setsid or not, comes to this program.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
#endif
  Fd out_read, out_write, err_read, err_write;
  int fds[2];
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
  setup.CloseFromThree();
  // A group of its own, so that what the tool starts is killed with it.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  setup.DefaultSignals(POSIX_SPAWN_SETPGROUP);

  std::vector<std::string> args = argv;
  std::vector<char*> arg_pointers = Pointers(args);
  std::vector<std::string> environment = env;
  std::vector<char*> env_pointers = Pointers(environment);
  pid_t pid = 0;
  int spawn_error = ::posix_spawn(&pid, args[0].c_str(), &setup.actions, &setup.attr,
                                  arg_pointers.data(), env_pointers.data());
  out_write.Close();
  err_write.Close();
  if (spawn_error != 0) {
    result.start_error = std::strerror(spawn_error);
    return result;
  }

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
    int ready = ::poll(polled.data(), polled.size(),
                       static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX)));
    if (ready < 0 && errno != EINTR) {
      timed_out = true;  // cannot watch it: stop it as one that overran
      break;
    }
    for (size_t i = 0; ready > 0 && i < 2; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      char buf[4096];
      ssize_t n = ::read(polled[i].fd, buf, sizeof buf);
      if (n > 0) {
        size_t room = kToolOutputLimit - std::min(kToolOutputLimit, kept[i]->size());
        kept[i]->append(buf, std::min(room, static_cast<size_t>(n)));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        streams[i]->Close();
      }
    }
  }
  // Both streams ended: the tool has ended too, or closed them and still
  // runs. Its end is seen without reaping it (WNOWAIT).
  bool ended = false;
  while (!timed_out) {
    siginfo_t info{};
    int waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (waited == 0 && info.si_pid == pid) {
      ended = true;
      break;
    }
    if (waited < 0 && errno != EINTR) break;
    if (Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What it started and left behind goes with it.
  int status = KillLeftovers(pid);
  if (timed_out || (!ended && status < 0)) {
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
  std::vector<char*> arg_pointers = Pointers(argv);
  // The account channel: this program keeps the reading end to itself; the
  // door inherits the writing end under its own number, and is told it.
  Fd account_read, account_write;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.error = std::strerror(errno);
    return run;
  }
  account_read.fd = fds[0];
  account_write.fd = fds[1];
  std::vector<std::string> environment;
  const std::string variable = std::string(kDoorAccountVariable) + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, variable.c_str(), variable.size()) != 0) environment.emplace_back(*entry);
  }
  environment.push_back(variable + std::to_string(account_write.fd));
  std::vector<char*> env_pointers = Pointers(environment);
  // Everything else as this program was given it: signals, mask, group, files.
  SpawnSetup setup;
  posix_spawn_file_actions_adddup2(&setup.actions, account_write.fd, account_write.fd);
  pid_t pid = 0;
  int spawn_error = ::posix_spawn(&pid, program.c_str(), &setup.actions, nullptr,
                                  arg_pointers.data(), env_pointers.data());
  account_write.Close();
  if (spawn_error != 0) {
    run.error = std::strerror(spawn_error);
    return run;
  }
  // The door writes its account once, at its end: read to the end of the
  // pipe, which comes when the door is gone.
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(account_read.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size_t room = kDoorAccountLimit - std::min(kDoorAccountLimit, run.account.size());
    run.account.append(buf, std::min(room, static_cast<size_t>(n)));
  }
  account_read.Close();
  int status = WaitFor(pid);
  run.started = true;
  if (status < 0) {
    run.exit_code = 255;
  } else {
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return run;
}

void IgnoreBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace yg
