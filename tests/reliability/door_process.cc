/*
 * Starts the door as a child process with a pipe on its standard output, then collects that output
 * and how it ended. StartDoor builds the environment and forks; FinishDoor drains the pipe, closes
 * it and reaps the child, so it must be called once for each RunningDoor. For a simultaneous
 * start, doors are started with a shared Gate, the gate is opened with their number, and only then
 * are they finished.
 */
#include "reliability/door_process.h"

#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace yg::reliability {

RunningDoor StartDoor(const std::filesystem::path& cwd, const Environment& extra) {
  return StartDoor(cwd, extra, StartHow{});
}

RunningDoor StartDoor(const std::filesystem::path& cwd, const Environment& extra,
                      const StartHow& how) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    // A variable in `extra` replaces the inherited one, and inherited YG_SHIM_ settings are
    // dropped, so only the caller's own reach the door.
    if (extra.count(name) == 0 && name.rfind("YG_SHIM_", 0) != 0) env.push_back(entry);
  }
  // A door run as another account runs from copies it can reach: the
  // build tree may be closed to it (mktemp's 0700).
  const bool other_account = how.uid >= 0;
  for (const auto& [name, value] : extra) {
    const bool preload = name == "LD_PRELOAD" && other_account && !value.empty();
    env.push_back(name + "=" + (preload ? e2e::RunnableCopy(value) : value));
  }
  // These pointers lead into the strings of `env`, which must not change before the exec.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = other_account ? e2e::RunnableCopy(YEARGATE_BINARY) : YEARGATE_BINARY;
  char* argv[] = {program.data(), nullptr};

  int fds[2];
  // The close-on-exec flag keeps this pipe out of other doors' programs, where a stray write end
  // would hold back end of file. The dup2 copy on standard output lacks the flag and survives.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, STDIN_FILENO);
    if (how.uid >= 0) {
      // Groups go first: once the uid is no longer root, the process may not change them.
      gid_t gid = static_cast<gid_t>(how.uid);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
          ::setresuid(static_cast<uid_t>(how.uid), static_cast<uid_t>(how.uid),
                      static_cast<uid_t>(how.uid)) != 0) {
        ::_exit(125);
      }
    }
    // A child that fails before becoming the door exits with 125 (account), 126 (directory) or 127
    // (exec).
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // Held at the gate until it opens: every door then starts at once.
    if (how.gate != nullptr) {
      char byte;
      ssize_t n;
      do {
        n = ::read(how.gate->read_end(), &byte, 1);
      } while (n < 0 && errno == EINTR);
      ::close(how.gate->read_end());
      ::close(how.gate->write_end());
    }
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

DoorExit FinishDoor(RunningDoor door, int timeout_s) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_s);
  DoorExit result;
  char buf[4096];
  for (;;) {
    // Recomputed each round, so steady output cannot extend the deadline.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd p{door.out_fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, left) == 0) {
      ::kill(door.pid, SIGKILL);
      break;
    }
    ssize_t n = ::read(door.out_fd, buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
  }
  ::close(door.out_fd);
  int status = 0;
  ::waitpid(door.pid, &status, 0);
  // A door killed at the deadline keeps exit_code -1 and gets signal 9.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

DoorExit RunDoorProcess(const std::filesystem::path& cwd, const Environment& extra) {
  return FinishDoor(StartDoor(cwd, extra));
}

Gate::Gate() {
  if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

Gate::~Gate() {
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void Gate::Open(size_t doors) {
  // One byte a door, in one write: they all wake at once.
  std::string bytes(doors, 'g');
  if (::write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("gate write failed");
  }
}

Environment ShimEnvironment(const std::string& date) {
  std::tm t{};
  // "2026-12-22" gives tm_year 126, tm_mon 11 and tm_mday 22; at noon UTC that is 1797940800.
  t.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  t.tm_mday = std::stoi(date.substr(8, 2));
  t.tm_hour = 12;
  return {{"LD_PRELOAD", YEARGATE_FAULT_SHIM},
          {"TZ", "UTC"},
          {"YG_SHIM_TIME", std::to_string(static_cast<long long>(::timegm(&t)))}};
}

}  // namespace yg::reliability
