// The built door at the host's limits: a huge or endless drop file, too
// little memory, a file-size limit, standard output nobody reads, a log
// locked by another process. POSIX only: the limits are set with setrlimit.
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "platform/posix/confine.h"

namespace yg::e2e {
namespace {

// An AddressSanitizer build reserves terabytes of address space at start:
// it cannot run under an address-space limit at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif


struct Limits {
  std::optional<rlim_t> file_size;      // RLIMIT_FSIZE, bytes
  std::optional<rlim_t> address_space;  // RLIMIT_AS, bytes
  bool reader_gone = false;             // standard output a pipe nobody reads
};

struct Outcome {
  int exit_code = -1;
  int signal = 0;
  std::string out;
};

// Runs the door in `cwd` under the limits, with the signals a shell leaves
// at their defaults.
Outcome RunLimited(const std::filesystem::path& cwd, const Limits& limits,
                   const std::string& program = "yeargate", const char* arg = nullptr) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  if (limits.reader_gone) ::close(fds[0]);
  std::string door = ProgramPath(program);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    if (!limits.reader_gone) ::close(fds[0]);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, STDIN_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (limits.file_size) {
      rlimit l{*limits.file_size, *limits.file_size};
      ::setrlimit(RLIMIT_FSIZE, &l);
    }
    if (limits.address_space) {
      rlimit l{*limits.address_space, *limits.address_space};
      ::setrlimit(RLIMIT_AS, &l);
    }
    ::execl(door.c_str(), door.c_str(), arg, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  Outcome outcome;
  if (!limits.reader_gone) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) outcome.out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

// The door runs in `dir`; DOOR.SYS is beside the configuration.
struct Node {
  TempDir dir;
  std::string drop = JoinLines(DropLines());
  std::string new_drop;

  Node() {
    WriteFile(dir / "YEARGATE.CFG", JoinLines({".", "r", "0", "0", "18", "20", "10"}));
    WriteFile(dir / "DOOR.SYS", drop);
    auto lines = DropLines();
    lines[14] = "20";
    new_drop = JoinLines(lines);
  }
  std::string Drop() const { return ReadFile(dir / "DOOR.SYS"); }
  std::string Log() const { return ReadFile(dir / "YEARGATE.LOG"); }
  bool TempLeft() const { return std::filesystem::exists(dir / "DOORFILE.TMP"); }
};

void ExpectRefusedAndUntouched(const Node& node, const Outcome& run, const std::string& drop,
                               const std::string& log, const std::string& what) {
  EXPECT_EQ(run.signal, 0) << what;
  EXPECT_EQ(run.exit_code, 0) << what;
  EXPECT_EQ(run.out, kPassMessage) << what;
  EXPECT_EQ(node.Drop(), drop) << what;
  EXPECT_EQ(node.Log(), log) << what;
  EXPECT_FALSE(node.TempLeft()) << what;
}

TEST(DoorLimits, DropFileOverFourMebibytesIsRefusedBeforeItIsRead) {
  Node node;
  auto lines = DropLines();
  lines[49] = std::string(size_t{4} << 20, 'x');
  std::string huge = JoinLines(lines);
  WriteFile(node.dir / "DOOR.SYS", huge);
  ExpectRefusedAndUntouched(node, RunLimited(node.dir.path(), {}), huge, "", "over 4 MiB");

  // Just under the bound is still a drop file: carried over line by line
  // (LF line ends), its line 50 is never read as a field.
  lines[49] = std::string((size_t{4} << 20) - 2000, 'x');
  std::string big = JoinLines(lines, "\n");
  WriteFile(node.dir / "DOOR.SYS", big);
  Outcome run = RunLimited(node.dir.path(), {});
  EXPECT_EQ(run.out, kBanner);
  lines[14] = "20";
  EXPECT_EQ(node.Drop(), JoinLines(lines, "\n"));
}

TEST(DoorLimits, TheCheckSaysWhichBoundWasHit) {
  Node node;
  auto lines = DropLines();
  lines[49] = std::string(size_t{4} << 20, 'x');
  WriteFile(node.dir / "DOOR.SYS", JoinLines(lines));
  Outcome run = RunLimited(node.dir.path(), {}, "yeargate-check");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("  why                   the drop file is larger than 4 MiB"),
            std::string::npos)
      << run.out;

  if (kAddressSanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  // Out of memory: the check says so, and never aborts.
  lines[49] = std::string(size_t{3} << 20, 'x');
  WriteFile(node.dir / "DOOR.SYS", JoinLines(lines, "\n"));
  int told = 0;
  for (rlim_t mib = 4; mib <= 64; mib += 2) {
    // Below what the program needs to start at all (its libraries mapped,
    // the run-time's first allocations), there is no check to ask.
    Limits limits{std::nullopt, mib << 20, false};
    if (RunLimited(node.dir.path(), limits, "yeargate-check", "--version").exit_code != 0) continue;
    run = RunLimited(node.dir.path(), limits, "yeargate-check");
    EXPECT_EQ(run.signal, 0) << mib;
    if (run.out.find("no memory left") != std::string::npos) ++told;
  }
  EXPECT_GT(told, 0);
}

TEST(DoorLimits, EndlessDeviceAsDropFileEndsInTheHandler) {
  Node node;
  std::filesystem::remove(node.dir / "DOOR.SYS");
  std::filesystem::create_symlink("/dev/zero", node.dir / "DOOR.SYS");
  auto start = std::chrono::steady_clock::now();
  Outcome run = RunLimited(node.dir.path(), {});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(run.out, kPassMessage);
  EXPECT_TRUE(std::filesystem::is_symlink(node.dir / "DOOR.SYS"));
  // Refused as no regular file before any other file is opened or made.
  EXPECT_EQ(node.Log(), "<missing>");
  EXPECT_FALSE(node.TempLeft());
}

TEST(DoorLimits, OutOfMemoryEndsInTheHandlerOfThePhase) {
  if (kAddressSanitizer) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
  // A drop file of 3 MiB held, then copied with its new level: with the
  // address space cut to a little above what the door needs to start, the
  // copy finds no memory. The exact need differs between builds, so the
  // limit is searched: every limit must end in one of the door's own ends,
  // and at least one in the door-pass handler.
  auto lines = DropLines();
  lines[49] = std::string(size_t{3} << 20, 'x');
  std::string big = JoinLines(lines);
  int handler_ends = 0;
  for (rlim_t mib = 4; mib <= 64; mib += 2) {
    Node node;
    WriteFile(node.dir / "DOOR.SYS", big);
    Outcome run = RunLimited(node.dir.path(), Limits{std::nullopt, mib << 20, false});
    std::string what = std::to_string(mib) + " MiB";
    EXPECT_EQ(run.signal, 0) << what;
    if (run.exit_code == 127 || run.out.empty()) continue;  // could not even start
    EXPECT_EQ(run.exit_code, 0) << what << "\n" << run.out;
    if (run.out == kPassMessage) {
      ++handler_ends;
      EXPECT_EQ(node.Drop(), big) << what;
      EXPECT_EQ(node.Log(), "") << what;
      EXPECT_FALSE(node.TempLeft()) << what;
    } else {
      EXPECT_EQ(run.out, kBanner) << what;
    }
  }
  EXPECT_GT(handler_ends, 0);
}

TEST(DoorLimits, FileSizeLimitIsADiskFullWithTheFilesAsTheyWere) {
  Node node;
  // The drop file fits under the limit; the log's line does not.
  std::string log(3000, 'L');
  log += "\r\n";
  WriteFile(node.dir / "YEARGATE.LOG", log);
  Outcome run = RunLimited(node.dir.path(), Limits{2048, std::nullopt, false});
  ExpectRefusedAndUntouched(node, run, node.drop, log, "log over the limit");

  // A drop file over the limit: its copy is a short write.
  Node big;
  auto lines = DropLines();
  lines[49] = std::string(5000, 'x');
  WriteFile(big.dir / "DOOR.SYS", JoinLines(lines));
  run = RunLimited(big.dir.path(), Limits{2048, std::nullopt, false});
  ExpectRefusedAndUntouched(big, run, JoinLines(lines), "", "drop file over the limit");
}

TEST(DoorLimits, StandardOutputNobodyReadsIsIgnored) {
  Node node;
  Outcome run = RunLimited(node.dir.path(), Limits{std::nullopt, std::nullopt, true});
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(node.Drop(), node.new_drop);
  EXPECT_NE(node.Log().find(" has been set to Sec. level 20 on "), std::string::npos);
  EXPECT_FALSE(node.TempLeft());
}

TEST(DoorLimits, DeepDirectoriesWorkAsTheDoorsAndAsTheNodes) {
  // Twelve levels of 19-letter names, for the working directory and for
  // DropFileDir: far past the 129 bytes of a DOS name, well within the
  // host's own limit.
  TempDir root;
  std::filesystem::path deep = root.path();
  for (int i = 0; i < 12; ++i) deep /= "abcdefghijklmnopqrs";
  std::filesystem::path node = deep / "node1";
  std::filesystem::create_directories(node);
  Node sample;
  WriteFile(node / "DOOR.SYS", sample.drop);
  WriteFile(deep / "YEARGATE.CFG", JoinLines({node.string(), "r", "0", "0", "18", "20", "10"}));
  Outcome run = RunLimited(deep, {});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ReadFile(node / "DOOR.SYS"), sample.new_drop);
  EXPECT_NE(ReadFile(deep / "YEARGATE.LOG").find("JANE CALLER has been set to Sec. level 20"),
            std::string::npos);
}

TEST(DoorLimits, TheDoorConfinesItselfBeforeItReadsTheDropFile) {
  if (!kConfinesItself) GTEST_SKIP() << "a sanitizer build does not confine itself";
  ConfineResult offered = ProbeConfinement();
  if (!offered.landlock || !offered.seccomp) GTEST_SKIP() << offered.why_not;
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  Node node;
  std::filesystem::path trace = node.dir / "trace";
  std::string command = "cd '" + node.dir.path().string() + "' && strace -qq -o '" +
                        trace.string() +
                        "' -e trace=landlock_restrict_self,seccomp,openat,read,execve '" +
                        ProgramPath("yeargate") + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(node.Drop(), node.new_drop);
  const std::vector<std::string> lines = SplitLines(ReadFile(trace));
  auto first = [&](auto&& test) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (test(lines[i])) return i;
    }
    return lines.size();
  };
  size_t restricted = first([](const std::string& l) {
    return l.starts_with("landlock_restrict_self(") && l.ends_with("= 0");
  });
  size_t filtered = first([](const std::string& l) {
    return l.starts_with("seccomp(SECCOMP_SET_MODE_FILTER") && l.ends_with("= 0");
  });
  size_t opened = first([](const std::string& l) { return l.find("\"DOOR.SYS\"") != std::string::npos; });
  ASSERT_LT(opened, lines.size());
  // The descriptor DOOR.SYS was opened on, and its first read.
  std::string fd = lines[opened].substr(lines[opened].rfind("= ") + 2);
  size_t read = first([&](const std::string& l) { return l.starts_with("read(" + fd + ","); });
  EXPECT_LT(restricted, read);
  EXPECT_LT(filtered, read);
  EXPECT_LT(read, lines.size());
}

TEST(DoorLimits, LogLockedByAnotherWriterStopsTheRunFirst) {
  Node node;
  std::string log = "EARLIER CALLER has been set to Sec. level 10 on 12-01-2026.\r\n";
  WriteFile(node.dir / "YEARGATE.LOG", log);
  ::chmod((node.dir / "YEARGATE.LOG").c_str(), 0644);
  // Another door appending: it holds the log's writers' lock, a file only
  // the log's writers can open (its write bits alone).
  int fd = ::open((node.dir / "YEARGATE.LOG.lock").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0200);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  // The door waits its 10 seconds for the lock, then gives up (error 70).
  Outcome run = RunLimited(node.dir.path(), {});
  ::close(fd);
  ExpectRefusedAndUntouched(node, run, node.drop, log, "locked log");
}

TEST(DoorLimits, LocksOnTheLogItselfDelayNoDoor) {
  // What a reader can take (a read lock of the whole log, through a
  // descriptor it may open) and a writer's lock of the log's data hold up no
  // append: the door's lock of the log is one byte far past its end, and a
  // shared lock there is no door's.
  struct Case {
    short type;
    off_t start, length;  // 0, 0: the whole file
  };
  for (const Case& c : {Case{F_RDLCK, 0, 0}, Case{F_WRLCK, 0, 4096}}) {
    Node node;
    std::string log = "EARLIER CALLER has been set to Sec. level 10 on 12-01-2026.\r\n";
    WriteFile(node.dir / "YEARGATE.LOG", log);
    int fd = ::open((node.dir / "YEARGATE.LOG").c_str(), c.type == F_RDLCK ? O_RDONLY : O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = c.type;
    lock.l_whence = SEEK_SET;
    lock.l_start = c.start;
    lock.l_len = c.length;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    auto started = std::chrono::steady_clock::now();
    Outcome run = RunLimited(node.dir.path(), {});
    auto waited = std::chrono::steady_clock::now() - started;
    ::close(fd);
    EXPECT_EQ(node.Drop(), node.new_drop) << c.type;
    EXPECT_EQ(node.Log().substr(0, log.size()), log) << c.type;
    EXPECT_NE(node.Log().find("JANE CALLER has been set to Sec. level 20 on "), std::string::npos);
    // Short of the door's 10-second wait, with room for a loaded machine.
    EXPECT_LT(waited, std::chrono::seconds(8)) << "the door waited for a reader's lock";
  }
}

TEST(DoorLimits, AReadersLockOnALogOfSeveralLinksIsRefusedAtOnce) {
  // A log linked into another directory has a lock file beside each link:
  // only the log's own lock is every door's, and while a reader holds it the
  // door cannot exclude the others. It says so at once instead of waiting.
  Node node;
  std::string log = "EARLIER CALLER has been set to Sec. level 10 on 12-01-2026.\r\n";
  WriteFile(node.dir / "YEARGATE.LOG", log);
  TempDir other;
  ASSERT_EQ(::link((node.dir / "YEARGATE.LOG").c_str(), (other / "YEARGATE.LOG").c_str()), 0);
  int fd = ::open((node.dir / "YEARGATE.LOG").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  auto started = std::chrono::steady_clock::now();
  Outcome run = RunLimited(node.dir.path(), {});
  auto waited = std::chrono::steady_clock::now() - started;
  ::close(fd);
  EXPECT_LT(waited, std::chrono::seconds(2));
  ExpectRefusedAndUntouched(node, run, node.drop, log, "reader on a linked log");
}

}  // namespace
}  // namespace yg::e2e

#endif  // _WIN32
