/*
 * Starts the built programs on POSIX, catches their standard output and exit code, and gives each
 * test a directory of its own. A run turns its options into an argument list and a list of
 * preloaded libraries, then forks a child that sets up its descriptors and environment and
 * executes the program, while the parent reads the pipe to its end and collects the status. Runs
 * as another user go through setpriv and use copies kept in one directory for the whole process.
 * Several runs at once take one thread each around the same single-run path.
 */
#include "e2e_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace yg::e2e {

TempDir::TempDir() {
  // The door sees host directories under 8.3 names: a name of eight
  // lower-case hex digits keeps every test directory's DOS name its own.
  std::random_device random;
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    char name[16];
    // The mask leaves 28 bits, which is at most seven hex digits, so with the "y" the name is
    // always eight characters: 0x2a gives "y000002a".
    std::snprintf(name, sizeof name, "y%07x", static_cast<unsigned>(random()) & 0xFFFFFFFu);
    std::filesystem::path candidate = base / name;
    // mkdir both tests for the name and claims it in one step, so two test processes cannot get
    // the same directory.
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      path_ = candidate;
      return;
    }
    // Only a taken name is worth another try; a different error would meet the next name too.
    if (errno != EEXIST) break;
  }
  throw std::runtime_error("cannot make a test directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Make read-only fixtures removable again.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // An entry is reached before its contents, so a closed directory gets its owner bits back
    // before the increment steps into it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void LinkFile(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_symlink(target, link);
}

std::string ProgramPath(const std::string& name) {
  std::filesystem::path door = YEARGATE_BINARY;
  return (door.parent_path() / name).string();
}

namespace {

// Copies of the built programs that every account can run: the build tree
// may lie under a directory only its owner can pass (mktemp's 0700, a
// home directory), and a test that runs a program as another user must not
// depend on where the build was made. One directory per test process,
// removed at its end.
class RunnableCopies {
 public:
  ~RunnableCopies() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // Copies are found again by file name alone, so programs from different directories need
  // different file names.
  std::string Of(const std::string& program) {
    if (dir_.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "yeargate-programs.XXXXXX").string();
      // mkdtemp puts the chosen name into the string in place of the X's.
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      dir_ = pattern;
      // mkdtemp makes the directory with mode 0700, which other accounts could not pass.
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    }
    std::filesystem::path copy = dir_ / std::filesystem::path(program).filename();
    if (!std::filesystem::exists(copy)) {
      std::filesystem::copy_file(program, copy);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_all |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec |
                                             std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    }
    return copy.string();
  }

 private:
  std::filesystem::path dir_;
};

RunnableCopies& TheRunnableCopies() {
  // Built at the first call and destroyed at normal process exit, which removes the copies.
  static RunnableCopies copies;
  return copies;
}

}  // namespace

std::string RunnableCopy(const std::string& path) { return TheRunnableCopies().Of(path); }

RunResult Run(const std::filesystem::path& cwd, const RunOptions& options) {
  std::vector<std::string> argv;
  // libfaketime is preloaded directly: the faketime wrapper's semaphore
  // names clash when many tests start it at once.
  std::string preload;
  if (!options.date.empty()) {
    for (const char* lib : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                            "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                            "/usr/lib/faketime/libfaketime.so.1"}) {
      // With no break here, the last path that exists wins.
      if (std::filesystem::exists(lib)) preload = lib;
    }
    if (preload.empty()) throw std::runtime_error("libfaketime is not installed");
  }
  RunnableCopies& copies = TheRunnableCopies();
#ifdef YEARGATE_SYSLOG_SHIM
  {
    // The other user's process loads the shim itself, so it needs a copy that user can reach.
    std::string shim = options.uid >= 0 ? copies.Of(YEARGATE_SYSLOG_SHIM) : YEARGATE_SYSLOG_SHIM;
    preload = preload.empty() ? shim : preload + ":" + shim;
  }
#endif
  if (!options.preload.empty()) {
    preload = preload.empty() ? options.preload : preload + ":" + options.preload;
  }
  if (options.uid >= 0) {
    argv = {"setpriv", "--reuid=" + std::to_string(options.uid),
            "--regid=" + std::to_string(options.gid), "--clear-groups"};
    if (!preload.empty()) {
      // Preloaded only once the user is changed: libfaketime's semaphore,
      // made by root in setpriv, would refuse the user after it.
      argv.insert(argv.end(), {"env", "LD_PRELOAD=" + preload});
      if (!options.date.empty()) {
        argv.insert(argv.end(), {"FAKETIME=@" + options.date + " 12:00:00",
                                 "FAKETIME_DONT_FAKE_MONOTONIC=1"});
      }
      // Emptied so that the child does not also set LD_PRELOAD for setpriv itself.
      preload.clear();
    }
  }
  if (options.uid >= 0) {
    argv.push_back(copies.Of(ProgramPath(options.program)));
  } else {
    argv.push_back(ProgramPath(options.program));
  }
  argv.insert(argv.end(), options.args.begin(), options.args.end());

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDOUT_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    // Opened before the chdir and before setpriv runs, so a relative name counts from the test's
    // own directory and the file is opened with the test's rights.
    if (!options.stderr_file.empty()) {
      int err_fd = ::open(options.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err_fd >= 0) ::dup2(err_fd, STDERR_FILENO);
    }
    // _exit skips the static destructors inherited from the parent, one of which would delete the
    // shared program copies.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (!preload.empty()) ::setenv("LD_PRELOAD", preload.c_str(), 1);
    if (!options.date.empty() && options.uid < 0) {
      ::setenv("FAKETIME", ("@" + options.date + " 12:00:00").c_str(), 1);
      ::setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
    }
    for (const std::string& setting : options.env) {
      // Split at the first "=", so "A=b=c" sets A to "b=c". These settings come after the preload
      // and date ones and replace them where the names match.
      size_t at = setting.find('=');
      ::setenv(setting.substr(0, at).c_str(), setting.substr(at + 1).c_str(), 1);
    }
    // Decided after the settings above, so syslog_file alone rules this variable.
    if (!options.syslog_file.empty()) {
      ::setenv("YG_SYSLOG_FILE", options.syslog_file.c_str(), 1);
    } else {
      ::unsetenv("YG_SYSLOG_FILE");
    }
    // The pointers lead into argv's strings, which must stay unchanged until execvp; the null
    // pointer ends the list.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The output is read before the wait: a program that fills the pipe would otherwise block for
  // good.
  RunResult result;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) result.out.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal gives 128 plus its number, as in a shell: signal 11 gives 139.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult RunOn(const std::filesystem::path& cwd, const std::string& date) {
  RunOptions options;
  options.date = date;
  return Run(cwd, options);
}

std::vector<RunResult> RunTogether(const std::vector<std::filesystem::path>& cwds,
                                   const RunOptions& options) {
  // Sized before any thread starts, so each writes its own element and nothing moves.
  std::vector<RunResult> results(cwds.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < cwds.size(); ++i) {
    // The index is captured by value because the loop changes it; the rest is captured by
    // reference and outlives the joins below.
    runs.emplace_back([&, i] {
      // An exception leaving a thread would end the whole test process.
      try {
        results[i] = Run(cwds[i], options);
      } catch (const std::exception& e) {
        results[i].out = e.what();  // exit code stays -1
      }
    });
  }
  for (std::thread& run : runs) run.join();
  return results;
}

}  // namespace yg::e2e
