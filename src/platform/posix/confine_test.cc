// Self-confinement on real files: a child process is confined to a scratch
// directory and tries, in order, what the door does afterwards and what it
// must no longer be able to do. The parent judges the child by its exit code
// and the failures it reports through a pipe opened before the confinement.
#include "platform/posix/confine.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#endif

namespace yg {
namespace {

// Landlock's rights by value, as the kernel defines them.
constexpr uint64_t kFsAbi1 = 0x1fff;  // execute .. make_sym
constexpr uint64_t kRefer = 1ULL << 13;
constexpr uint64_t kTruncate = 1ULL << 14;
constexpr uint64_t kIoctlDev = 1ULL << 15;
// The bits add up to 0x12e. Execute, remove directory, make directory and make symlink are absent,
// which is why the steps that make a directory or a link inside expect EACCES.
constexpr uint64_t kBeneathAbi1 = (1ULL << 2) | (1ULL << 1) | (1ULL << 3) | (1ULL << 5) |
                                  (1ULL << 8);  // read, write, list, remove, make file

// Compares LandlockAccessFor with a table written out by hand, so a changed shift or a wrong
// version threshold in confine.cc shows up as a mismatch for the ABI concerned.
TEST(LandlockAccessTest, EveryRightTheVersionKnowsIsHandled) {
  struct Case {
    int abi;
    uint64_t handled_fs, handled_net, allowed_beneath;
  };
  // ABI 0 must give no rights at all, and 11 stands for a version newer than the function knows,
  // which must get the same answer as 5. The network value 3 is bind (1) plus connect (2).
  const Case cases[] = {
      {0, 0, 0, 0},
      {1, kFsAbi1, 0, kBeneathAbi1},
      {2, kFsAbi1 | kRefer, 0, kBeneathAbi1 | kRefer},
      {3, kFsAbi1 | kRefer | kTruncate, 0, kBeneathAbi1 | kRefer | kTruncate},
      {4, kFsAbi1 | kRefer | kTruncate, 3, kBeneathAbi1 | kRefer | kTruncate},
      {5, kFsAbi1 | kRefer | kTruncate | kIoctlDev, 3, kBeneathAbi1 | kRefer | kTruncate},
      {11, kFsAbi1 | kRefer | kTruncate | kIoctlDev, 3, kBeneathAbi1 | kRefer | kTruncate},
  };
  for (const Case& c : cases) {
    LandlockAccess access = LandlockAccessFor(c.abi);
    EXPECT_EQ(access.handled_fs, c.handled_fs) << "ABI " << c.abi;
    EXPECT_EQ(access.handled_net, c.handled_net) << "ABI " << c.abi;
    EXPECT_EQ(access.allowed_beneath, c.allowed_beneath) << "ABI " << c.abi;
    // The kernel rejects a rule that allows a right its ruleset does not handle, so a stray bit
    // here would make the add-rule call fail and leave files unconfined.
    EXPECT_EQ(access.allowed_beneath & ~access.handled_fs, 0U) << "ABI " << c.abi;
  }
}

#if defined(__linux__)

// 0, or the errno of a call that returned -1.
int Outcome(long r) { return r < 0 ? errno : 0; }

// One action and its wanted result. run returns 0 or an errno, so the result compares directly
// with expected_errno.
struct Step {
  const char* what;
  int expected_errno;  // 0: it must work
  std::function<int()> run;
};

// Runs the steps in order and returns a line for each that came out wrong.
std::string RunSteps(const std::vector<Step>& steps) {
  std::string failures;
  // A wrong result does not stop the loop. Later steps may build on files that earlier ones made,
  // so one real failure can bring several lines with it.
  for (const Step& step : steps) {
    int got = step.run();
    if (got != step.expected_errno) {
      failures += std::string(step.what) + ": expected " +
                  (step.expected_errno ? std::strerror(step.expected_errno) : "success") +
                  ", got " + (got ? std::strerror(got) : "success") + "\n";
    }
  }
  return failures;
}

struct ChildOutcome {
  // It also stays -1 when the pipe, the fork or the wait fails. ExpectChildPassed then fails on
  // the exit code and prints the report.
  int exit_code = -1;  // -1: killed by a signal
  int signal = 0;
  std::string report;
};

// Runs body in a child process; the child exits 0 exactly when body returns
// no failures, which it writes to a pipe opened before body runs.
ChildOutcome RunInChild(const std::function<std::string()>& body) {
  ChildOutcome outcome;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    outcome.report = "pipe failed";
    return outcome;
  }
  // Confinement cannot be undone, so it happens in a child and the test process stays free for the
  // tests that follow. A forked child also starts with a single thread, which ConfineToDirectory
  // asks for.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The body hands back text because a gtest assertion failing in the child would be recorded
    // only in the child's copy of memory.
    std::string failures = body();
    size_t done = 0;
    // A pipe may take only part of a long report, so the rest is written from where it stopped. If
    // writing fails, the exit code of 1 still tells the parent that something went wrong.
    while (done < failures.size()) {
      ssize_t n = ::write(fds[1], failures.data() + done, failures.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(failures.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  // The loop ends when no write end is left open, which is why the parent closed its own first.
  // Reading comes before waiting: a child blocked on a full pipe would otherwise never exit.
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) outcome.report.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  // A failed fork is tested first, because waitpid with -1 would wait for any child instead.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    outcome.report += "fork or wait failed";
  } else if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

// Both checks are needed to tell a refused call from a killed child: a filter that killed would
// show as a signal, with no report to read.
void ExpectChildPassed(const ChildOutcome& outcome) {
  EXPECT_EQ(outcome.signal, 0) << "child killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.report;
}

// Gives each test a fresh tree: node is the directory the child is confined to, elsewhere holds
// what must be out of reach unless it was opened before. The probe decides which tests are
// skipped.
class ConfineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place; root_ is copied from
    // it only afterwards.
    char tmpl[] = "/tmp/ygconfineXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(::mkdir(Path("node").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0755), 0);
    Write("node/DOOR.SYS", "COM0:\r\n");
    Write("elsewhere/secret.txt", "secret\n");
    Write("elsewhere/YEARGATE.LOG", "first line\n");
    // Probing applies nothing, so it can run in the test process itself.
    probe_ = ProbeConfinement();
  }
  // Only the parent comes here, since the children leave by _exit. It was never confined, so it
  // can remove both directories.
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next step looks. Binary mode keeps the CR LF pairs as given.
    std::ofstream(Path(rel), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  ConfineResult probe_;
};

TEST_F(ConfineTest, ProbeSaysWhatIsThereAndConfinesNothing) {
  EXPECT_EQ(probe_.landlock, probe_.landlock_abi >= 1);
  // why_not must be empty exactly when both parts are there: a missing part without a reason
  // fails, and so does a reason with nothing missing.
  EXPECT_EQ(probe_.why_not.empty(), probe_.landlock && probe_.seccomp) << probe_.why_not;
  // The probe itself leaves this process free.
  int fd = ::open(Path("elsewhere/secret.txt").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  // Printed on every run, so that the output shows what the machine offered when other tests were
  // skipped.
  std::cout << "[ confine  ] Landlock " << (probe_.landlock ? "yes" : "no") << ", ABI "
            << probe_.landlock_abi << "; seccomp " << (probe_.seccomp ? "yes" : "no")
            << (probe_.why_not.empty() ? "" : "; ") << probe_.why_not << "\n";
}

TEST_F(ConfineTest, FileAccessOnlyBeneathTheDirectory) {
  if (!probe_.landlock) GTEST_SKIP() << "no Landlock here: " << probe_.why_not;
  // Made by the parent beforehand, because making links is refused after the confinement. It lets
  // a later step show that the target of a link is checked, not the place where the link lies.
  ASSERT_EQ(::symlink(Path("elsewhere/secret.txt").c_str(), Path("node/LINK.TXT").c_str()), 0);
  ChildOutcome outcome = RunInChild([this]() -> std::string {
    // What the door holds before it confines itself: the log, its lock, the
    // drop-file directory.
    int dir = ::open(Path("node").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Landlock checks rights when a file is opened, so this descriptor keeps reading, appending
    // and truncating although its file lies outside. The later log steps depend on that, and on
    // O_RDWR for reading back.
    int log = ::open(Path("elsewhere/YEARGATE.LOG").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (dir < 0 || log < 0) return "setup failed\n";
    if (::flock(log, LOCK_EX) != 0) return "lock before confinement failed\n";
    ConfineResult confined = ConfineToDirectory(dir);
    if (!confined.landlock) return "not confined: " + confined.why_not + "\n";
    // Shared between steps: the one that creates the file stores its descriptor here, and the next
    // writes through it.
    int made = -1;
    const std::string outside = Path("elsewhere/secret.txt");
    // The order matters from the create step on: the file is created, filled, rewritten, and then
    // renamed over DOOR.SYS. The refusals come first, while the drop file still has its first
    // contents.
    const std::vector<Step> steps = {
        {"open a file outside", EACCES,
         [&] { return Outcome(::open(outside.c_str(), O_RDONLY | O_CLOEXEC)); }},
        {"open a system file", EACCES,
         [&] { return Outcome(::open("/etc/passwd", O_RDONLY | O_CLOEXEC)); }},
        {"create a file outside", EACCES,
         [&] {
           return Outcome(::open(Path("elsewhere/NEW.TXT").c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
         }},
        {"list the directory above", EACCES,
         [&] { return Outcome(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }},
        {"open outside through ..", EACCES,
         [&] { return Outcome(::openat(dir, "../elsewhere/secret.txt", O_RDONLY | O_CLOEXEC)); }},
        {"open outside through a link inside", EACCES,
         [&] { return Outcome(::openat(dir, "LINK.TXT", O_RDONLY | O_CLOEXEC)); }},
        {"rename a file out of the directory", EACCES,
         [&] { return Outcome(::renameat(dir, "DOOR.SYS", AT_FDCWD, Path("elsewhere/D").c_str())); }},
        {"read the drop file", 0,
         [&] {
           int fd = ::openat(dir, "DOOR.SYS", O_RDONLY | O_CLOEXEC);
           char c;
           // When the open failed, -1 goes straight to Outcome, which reads the errno that open
           // left. The result is taken before close, which could change errno.
           int r = Outcome(fd < 0 ? -1 : ::read(fd, &c, 1));
           if (fd >= 0) ::close(fd);
           return r;
         }},
        {"create a file inside", 0,
         [&] {
           made = ::openat(dir, "DOORFILE.TMP", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
           return Outcome(made);
         }},
        {"write, truncate and flush it", 0,
         [&] {
           // Eight bytes are written and the file is cut to 7, which drops the x and leaves the
           // line with its CR LF.
           if (::write(made, "COM1:\r\nx", 8) != 8) return errno;
           if (::ftruncate(made, 7) != 0) return errno;
           return Outcome(::fsync(made));
         }},
        {"open it again truncated and write it", 0,
         [&] {
           // From ABI 3 on, O_TRUNC needs the truncate right besides the write right, so this step
           // fails if the rule beneath the directory lacks it.
           int fd = ::openat(dir, "DOORFILE.TMP", O_WRONLY | O_TRUNC | O_CLOEXEC);
           if (fd < 0) return errno;
           // EIO is the test's own mark for a short or failed write; it need not be the errno of
           // the call.
           int r = ::write(fd, "COM1:\r\n", 7) == 7 ? 0 : EIO;
           ::close(fd);
           return r;
         }},
        {"rename it over the drop file", 0,
         [&] { return Outcome(::renameat(dir, "DOORFILE.TMP", dir, "DOOR.SYS")); }},
        {"list and flush the directory", 0,
         [&] {
           int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
           if (fd < 0) return errno;
           if (::fsync(fd) != 0) return errno;
           // The stream takes over the descriptor, so closedir closes it and there is no separate
           // close.
           DIR* d = ::fdopendir(fd);
           if (d == nullptr) return errno;
           int entries = 0;
           while (::readdir(d) != nullptr) ++entries;
           ::closedir(d);
           // The count includes the entries for the directory itself and its parent. With DOOR.SYS
           // and LINK.TXT that makes 4, so at least 3 means real files were listed. The link is
           // removed only in the next step.
           return entries >= 3 ? 0 : ENOENT;
         }},
        {"remove a file inside", 0,
         [&] { return Outcome(::unlinkat(dir, "LINK.TXT", 0)); }},
        {"make a directory inside", EACCES,
         [&] { return Outcome(::mkdirat(dir, "SUB", 0700)); }},
        {"make a link inside", EACCES,
         [&] { return Outcome(::symlinkat("DOOR.SYS", dir, "OTHER.LNK")); }},
        {"append to the log opened before", 0,
         [&] { return ::write(log, "second line\n", 12) == 12 ? Outcome(::fdatasync(log)) : EIO; }},
        {"take a line back from the log", 0,
         [&] {
           // The log holds 11 + 12 = 23 bytes here. Writing 11 more makes 34, and ftruncate brings
           // it back to 23, so the parent later finds just the first two lines.
           struct stat before;
           if (::fstat(log, &before) != 0) return errno;
           if (::write(log, "taken back\n", 11) != 11) return EIO;
           return Outcome(::ftruncate(log, before.st_size));
         }},
        {"read the log back", 0,
         [&] {
           char first[5];
           return ::pread(log, first, sizeof first, 0) == 5 && std::memcmp(first, "first", 5) == 0
                      ? 0
                      : EIO;
         }},
        {"release and take the log's lock again", 0,
         [&] {
           if (::flock(log, LOCK_UN) != 0) return errno;
           // LOCK_NB makes a lock held elsewhere come back as an error instead of hanging the
           // test.
           return Outcome(::flock(log, LOCK_EX | LOCK_NB));
         }},
        {"stat the log", 0,
         [&] {
           struct stat st;
           return Outcome(::fstat(log, &st));
         }},
    };
    std::string failures = RunSteps(steps);
    if (made >= 0) ::close(made);
    return failures;
  });
  ExpectChildPassed(outcome);
  // The parent looks at the files itself, so a step that reported success without effect is still
  // caught. The new line here proves that the write and the rename over the old drop file both
  // happened.
  EXPECT_EQ(Read("node/DOOR.SYS"), "COM1:\r\n");
  EXPECT_EQ(Read("elsewhere/YEARGATE.LOG"), "first line\nsecond line\n");
  EXPECT_EQ(Read("elsewhere/secret.txt"), "secret\n");
  EXPECT_FALSE(std::filesystem::exists(Path("elsewhere/NEW.TXT")));
  EXPECT_FALSE(std::filesystem::exists(Path("node/SUB")));
}

// Tries calls from the refused table, then the everyday work that must get through. Where the
// kernel has Landlock too, it is in force at the same time, so the working steps must pass both.
TEST_F(ConfineTest, SystemCallsTheDoorNeverMakesAreRefused) {
  if (!probe_.seccomp) GTEST_SKIP() << "no seccomp filters here: " << probe_.why_not;
  ChildOutcome outcome = RunInChild([this]() -> std::string {
    // A connected datagram socket, as the system log's.
    int pair[2];
    // The pair has to exist before the filter does. Sending and receiving on it stay allowed,
    // while socket is refused.
    if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0) return "socketpair failed\n";
    // A terminal, as the caller's.
    int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int dir = ::open(Path("node").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int log = ::open(Path("elsewhere/YEARGATE.LOG").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (terminal < 0 || dir < 0 || log < 0) return "setup failed\n";
    ConfineResult confined = ConfineToDirectory(dir);
    if (!confined.seccomp) return "no filter: " + confined.why_not + "\n";
    // A program that fails, so that an exec let through fails the child.
    char* const argv[] = {const_cast<char*>("false"), nullptr};
    char* const envp[] = {nullptr};
    const std::vector<Step> steps = {
        {"execve", EPERM, [&] { return Outcome(::execve("/bin/false", argv, envp)); }},
        {"execveat", EPERM,
         [&] { return Outcome(::syscall(__NR_execveat, AT_FDCWD, "/bin/false", argv, envp, 0)); }},
        {"a new local socket", EPERM, [] { return Outcome(::socket(AF_UNIX, SOCK_DGRAM, 0)); }},
        {"a new TCP socket", EPERM, [] { return Outcome(::socket(AF_INET, SOCK_STREAM, 0)); }},
        // A request that does nothing if let through: not traced, so ESRCH.
        {"ptrace", EPERM,
         [] {
           unsigned long message = 0;
           return Outcome(::ptrace(PTRACE_GETEVENTMSG, ::getpid(), nullptr, &message));
         }},
        {"mount", EPERM,
         [&] {
           // The file system type does not exist, so a call that got through could mount nothing.
           return Outcome(::mount("none", Path("node").c_str(), "yg-no-such-fs", 0, nullptr));
         }},
        {"chroot", EPERM, [] { return Outcome(::chroot("/")); }},
        {"setuid to itself", EPERM, [] { return Outcome(::setuid(::getuid())); }},
        {"unshare a user namespace", EPERM, [] { return Outcome(::unshare(CLONE_NEWUSER)); }},
        {"clone into a user namespace", EPERM,
         [] {
           // Called directly to control the flags: the namespace bit lies in the low word of the
           // first argument, which the filter tests. SIGCHLD lets the parent wait for a child made
           // after all; that child exits at once, and the positive result counts as success, which
           // fails the step.
           long r = ::syscall(__NR_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0);
           if (r == 0) ::_exit(0);
           if (r > 0) ::waitpid(static_cast<pid_t>(r), nullptr, 0);
           return Outcome(r);
         }},
        {"personality", EPERM, [] { return Outcome(::personality(0xffffffff)); }},
        {"io_uring", EPERM, [] { return Outcome(::syscall(__NR_io_uring_setup, 1, nullptr)); }},
        {"bpf", EPERM, [] { return Outcome(::syscall(__NR_bpf, 0, nullptr, 0)); }},
#if defined(__x86_64__)
        {"a call through the x32 numbers", EPERM,
         [] { return Outcome(::syscall(__NR_getpid | 0x40000000)); }},
#endif
        {"send on the socket connected before", 0,
         [&] { return Outcome(::send(pair[0], "<13>door", 8, 0)); }},
        {"its peer receives", 0,
         [&] {
           // The message is 8 bytes and arrives whole as one datagram. The larger buffer would let
           // a longer one show as a wrong count.
           char buffer[16];
           return ::recv(pair[1], buffer, sizeof buffer, 0) == 8 ? 0 : EIO;
         }},
        // What the door goes on doing.
        {"the terminal's settings", 0,
         [&] {
           // The right for device ioctls, handled from ABI 5 and allowed by no rule, concerns
           // devices opened after the confinement. This terminal was opened before.
           termios settings;
           return Outcome(::tcgetattr(terminal, &settings));
         }},
        {"a lock on the log by descriptor", 0,
         [&] {
           // Zeroed because the kernel wants l_pid to be 0 for locks owned by an open file
           // description. A length of 0 covers the file to its end.
           struct flock lock{};
           lock.l_type = F_WRLCK;
           lock.l_whence = SEEK_SET;
           return Outcome(::fcntl(log, F_OFD_SETLK, &lock));
         }},
        {"a gathered write to the log", 0,
         [&] {
           iovec parts[2] = {{const_cast<char*>("a"), 1}, {const_cast<char*>("\n"), 1}};
           return ::writev(log, parts, 2) == 2 ? Outcome(::fdatasync(log)) : EIO;
         }},
        {"stat an entry in the directory", 0,
         [&] {
           struct statx st;
           // statx and fstatat can reach the kernel as different system calls, so both are tried.
           if (::statx(dir, "DOOR.SYS", AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0) {
             return errno;
           }
           struct stat old;
           return Outcome(::fstatat(dir, "DOOR.SYS", &old, AT_SYMLINK_NOFOLLOW));
         }},
        {"create and rename without replacing", 0,
         [&] {
           int fd = ::openat(dir, "DOORFILE.TMP", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
           if (fd < 0) return errno;
           ::close(fd);
           // NEW.SYS does not exist yet, so the flag that forbids replacing has nothing to object
           // to. The file is removed afterwards, leaving the directory as it was.
           if (::renameat2(dir, "DOORFILE.TMP", dir, "NEW.SYS", RENAME_NOREPLACE) != 0) return errno;
           return Outcome(::unlinkat(dir, "NEW.SYS", 0));
         }},
        {"memory grows, moves and is given back", 0,
         [] {
           void* p = ::mmap(nullptr, 1 << 16, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
           if (p == MAP_FAILED) return errno;
           // Grows the mapping from 64 KiB to 1 MiB and lets it move, so only q is valid from here
           // on and the unmapping uses the new size.
           void* q = ::mremap(p, 1 << 16, 1 << 20, MREMAP_MAYMOVE);
           if (q == MAP_FAILED) return errno;
           std::vector<char> heap(1 << 20, 'x');
           return Outcome(::munmap(q, 1 << 20));
         }},
        {"a signal handler and the clock", 0,
         [] {
           struct sigaction action{};
           action.sa_handler = SIG_IGN;
           if (::sigaction(SIGPIPE, &action, nullptr) != 0) return errno;
           timespec now;
           return Outcome(::clock_gettime(CLOCK_REALTIME, &now));
         }},
        {"a thread still starts", 0,
         [] {
           bool ran = false;
           // A C library that tries clone3 first gets ENOSYS and falls back to clone, whose flags
           // for a thread hold no namespace bit. Had the filter answered EPERM there, the library
           // would have no reason to fall back. The join makes ran ready to read.
           std::thread([&ran] { ran = true; }).join();
           return ran ? 0 : EIO;
         }},
        {"a plain fork still works", 0,
         [] {
           pid_t pid = ::fork();
           // 7 is neither success nor the code for a failed body, so it can only come from this
           // line.
           if (pid == 0) ::_exit(7);
           int status = 0;
           if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return errno;
           return WIFEXITED(status) && WEXITSTATUS(status) == 7 ? 0 : EIO;
         }},
    };
    return RunSteps(steps);
  });
  ExpectChildPassed(outcome);
}

// A drop-file directory the door may write but not list: its handle can be
// opened for the path only, and that handle is enough to confine to.
TEST_F(ConfineTest, AHandleForThePathOnlyIsEnough) {
  if (!probe_.landlock) GTEST_SKIP() << "no Landlock here: " << probe_.why_not;
  // Root passes permission checks regardless of the mode bits, so under root the child must become
  // an ordinary user for the modes below to count.
  const bool as_nobody = ::geteuid() == 0;
  if (as_nobody) {
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
    // Others may enter the directory and create files in it but not list it; 0711 on the directory
    // above lets them pass through to it.
    ASSERT_EQ(::chmod(Path("node").c_str(), 0733), 0);
  }
  ChildOutcome outcome = RunInChild([&]() -> std::string {
    // The group goes first, since after setuid the process may no longer change it. Both come
    // before ConfineToDirectory, whose filter refuses them.
    if (as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return "setuid failed\n";
    // O_PATH needs no read permission on the directory itself, and the handle serves both as the
    // parent of the Landlock rule and as the base for openat.
    int dir = ::open(Path("node").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return "no handle\n";
    ConfineResult confined = ConfineToDirectory(dir);
    if (!confined.landlock) return "not confined: " + confined.why_not + "\n";
    const std::vector<Step> steps = {
        {"create a file inside", 0,
         [&] {
           int fd = ::openat(dir, "DOORFILE.TMP", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
           if (fd >= 0) ::close(fd);
           return Outcome(fd);
         }},
        {"rename it inside", 0,
         [&] { return Outcome(::renameat(dir, "DOORFILE.TMP", dir, "NEW.SYS")); }},
        {"open a file outside", EACCES,
         [&] { return Outcome(::open(Path("elsewhere/secret.txt").c_str(), O_RDONLY | O_CLOEXEC)); }},
    };
    return RunSteps(steps);
  });
  ExpectChildPassed(outcome);
  EXPECT_TRUE(std::filesystem::exists(Path("node/NEW.SYS")));
}

// Makes this process's kernel answer one system call with an errno, as a
// kernel without it would.
bool PretendMissing(int nr, int err) {
  // Loads the call number; on a match it falls through to the errno, otherwise it skips one
  // instruction to the allow.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(err)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{};
  prog.len = sizeof program / sizeof program[0];
  prog.filter = program;
  // Without CAP_SYS_ADMIN the kernel takes a filter only after no_new_privs is set, hence the
  // order. When nr is seccomp itself this call still succeeds, as the filter binds only the calls
  // after it.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

TEST_F(ConfineTest, WhatTheKernelLacksIsLeftOutAndNamed) {
  // Each case takes one part away and expects the other to work, so both must be there to begin
  // with.
  if (!probe_.landlock || !probe_.seccomp) GTEST_SKIP() << "needs both: " << probe_.why_not;
  struct Case {
    int nr, err;
    bool landlock, seccomp;
    const char* why_not;
  };
  // why_not is compared whole, so the missing part must be named and nothing else may be.
  const Case cases[] = {
      {__NR_landlock_create_ruleset, ENOSYS, false, true, "Landlock: not in this kernel"},
      {__NR_landlock_create_ruleset, EOPNOTSUPP, false, true, "Landlock: turned off at boot"},
      {__NR_seccomp, ENOSYS, true, false, "seccomp: not in this kernel"},
  };
  for (const Case& c : cases) {
    // Each case needs its own child, because an installed filter stays until the process ends and
    // would spoil the next case.
    ChildOutcome outcome = RunInChild([&]() -> std::string {
      int dir = ::open(Path("node").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0 || !PretendMissing(c.nr, c.err)) return "setup failed\n";
      ConfineResult r = ConfineToDirectory(dir);
      std::string failures;
      if (r.landlock != c.landlock || r.seccomp != c.seccomp || r.why_not != c.why_not) {
        failures += "got Landlock " + std::to_string(r.landlock) + ", seccomp " +
                    std::to_string(r.seccomp) + ", \"" + r.why_not + "\"\n";
      }
      // Only what was there is in force.
      int fd = ::open(Path("elsewhere/secret.txt").c_str(), O_RDONLY | O_CLOEXEC);
      // Equality is the failure here: with Landlock in force the open must fail, without it the
      // open must succeed. In the seccomp case landlock is true and fd is -1, so the two sides
      // differ and nothing is reported. The socket check below works the same way.
      if ((fd >= 0) == c.landlock) failures += "file access outside not as expected\n";
      int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if ((sock >= 0) == c.seccomp) failures += "new socket not as expected\n";
      return failures;
    });
    SCOPED_TRACE(c.why_not);
    ExpectChildPassed(outcome);
  }
}

// With -1 as the directory the ruleset is created but adding the rule fails, so the step that
// restricts the process is never reached. The seccomp filter is still applied, as the two do not
// depend on each other.
TEST_F(ConfineTest, ARefusedRuleLeavesFilesFreeAndSaysWhy) {
  if (!probe_.landlock) GTEST_SKIP() << "no Landlock here: " << probe_.why_not;
  ChildOutcome outcome = RunInChild([this]() -> std::string {
    ConfineResult r = ConfineToDirectory(-1);
    std::string failures;
    if (r.landlock) failures += "confined to no directory\n";
    // Only part of the text is looked for, because the system's own error message follows it and a
    // seccomp reason may come after that.
    if (r.why_not.find("Landlock rule") == std::string::npos) {
      failures += "reason missing: " + r.why_not + "\n";
    }
    if (r.seccomp != probe_.seccomp) failures += "filter differs from the probe\n";
    // A ruleset put in force without its rule would deny every file, so this open shows that
    // nothing was left half applied.
    int fd = ::open(Path("elsewhere/secret.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failures += "files no longer open\n";
    return failures;
  });
  ExpectChildPassed(outcome);
}

#else

// Outside Linux the descriptor is ignored, so even an invalid one gives the plain answer that
// nothing is confined.
TEST(ConfineTest, NothingToConfineHere) {
  ConfineResult r = ConfineToDirectory(-1);
  EXPECT_FALSE(r.landlock);
  EXPECT_FALSE(r.seccomp);
  EXPECT_EQ(r.why_not, "not available on this system");
}

#endif

}  // namespace
}  // namespace yg
