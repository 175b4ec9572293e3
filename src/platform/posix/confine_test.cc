// Self-confinement on real files: a child process is confined to a scratch
// directory and tries, in order, what the door does afterwards and what it
// must no longer be able to do. The parent judges the child by its exit code
// and the failures it reports through a pipe opened before the confinement.
#include "platform/posix/confine.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#endif

namespace yg {
namespace {

// Landlock's rights by value, as the kernel defines them.
constexpr uint64_t kFsAbi1 = 0x1fff;  // execute .. make_sym
// The three rights below join at different versions: kRefer at ABI 2, kTruncate at 3, kIoctlDev at
// 5.
constexpr uint64_t kRefer = 1ULL << 13;
constexpr uint64_t kTruncate = 1ULL << 14;
// Handled but missing from allowed_beneath in the table below, so a device opened after the
// confinement gets no device ioctls, while descriptors opened earlier keep theirs.
constexpr uint64_t kIoctlDev = 1ULL << 15;
// The five bits add up to 4 + 2 + 8 + 32 + 256 = 0x12e. The other bits of kFsAbi1, such as execute
// (bit 0) and remove directory (bit 4), are handled without being allowed, so they are denied
// inside the directory too.
constexpr uint64_t kBeneathAbi1 = (1ULL << 2) | (1ULL << 1) | (1ULL << 3) | (1ULL << 5) |
                                  (1ULL << 8);  // read, write, list, remove, make file

// Compares plain bit values and makes no system call, which is why it stands outside the Linux
// block and runs on other systems as well.
TEST(LandlockAccessTest, EveryRightTheVersionKnowsIsHandled) {
  struct Case {
    int abi;
    uint64_t handled_fs, handled_net, allowed_beneath, scoped;
  };
  const uint64_t kScopeSignal = 1ULL << 1;
  // The first row is a kernel without Landlock, where nothing may be asked for. The last row is a
  // version above the newest step: ABI 11 must get the same sets as ABI 6, since bits the code
  // does not know cannot be requested.
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {1, kFsAbi1, 0, kBeneathAbi1, 0},
      {2, kFsAbi1 | kRefer, 0, kBeneathAbi1 | kRefer, 0},
      {3, kFsAbi1 | kRefer | kTruncate, 0, kBeneathAbi1 | kRefer | kTruncate, 0},
      {4, kFsAbi1 | kRefer | kTruncate, 3, kBeneathAbi1 | kRefer | kTruncate, 0},
      {5, kFsAbi1 | kRefer | kTruncate | kIoctlDev, 3, kBeneathAbi1 | kRefer | kTruncate, 0},
      {6, kFsAbi1 | kRefer | kTruncate | kIoctlDev, 3, kBeneathAbi1 | kRefer | kTruncate,
       kScopeSignal},
      {11, kFsAbi1 | kRefer | kTruncate | kIoctlDev, 3, kBeneathAbi1 | kRefer | kTruncate,
       kScopeSignal},
  };
  for (const Case& c : cases) {
    LandlockAccess access = LandlockAccessFor(c.abi);
    EXPECT_EQ(access.handled_fs, c.handled_fs) << "ABI " << c.abi;
    EXPECT_EQ(access.handled_net, c.handled_net) << "ABI " << c.abi;
    EXPECT_EQ(access.allowed_beneath, c.allowed_beneath) << "ABI " << c.abi;
    EXPECT_EQ(access.scoped, c.scoped) << "ABI " << c.abi;
    // The kernel rejects a rule that allows a right its ruleset does not handle, so the allowed
    // set must be a subset of the handled one.
    EXPECT_EQ(access.allowed_beneath & ~access.handled_fs, 0U) << "ABI " << c.abi;
  }
}

#if defined(__linux__)

// 0, or the errno of a call that returned -1.
int Outcome(long r) { return r < 0 ? errno : 0; }

// One attempt and the errno it must end with. The steps of a list share state through captured
// references, such as a file that one step creates and a later one renames, so their order is part
// of the test.
struct Step {
  const char* what;
  int expected_errno;  // 0: it must work
  // Returns 0 on success and otherwise an errno value, so a failure without an errno of its own,
  // such as a short write, has to be turned into one, here EIO.
  std::function<int()> run;
};

// Runs the steps in order and returns a line for each that came out wrong.
std::string RunSteps(const std::vector<Step>& steps) {
  // A wrong result does not end the run, so one report lists them all. When a step that later ones
  // build on fails, the lines after it may be mere consequences.
  std::string failures;
  for (const Step& step : steps) {
    int got = step.run();
    // The match is exact because the errno tells which layer refused: Landlock answers EACCES for
    // files, the filter EPERM. A refusal by the wrong layer therefore counts as a failure.
    if (got != step.expected_errno) {
      failures += std::string(step.what) + ": expected " +
                  (step.expected_errno ? std::strerror(step.expected_errno) : "success") +
                  ", got " + (got ? std::strerror(got) : "success") + "\n";
    }
  }
  return failures;
}

struct ChildOutcome {
  // Also stays -1 with signal 0 when the pipe, the fork or the wait failed; the report then says
  // so, and ExpectChildPassed still fails on the exit code.
  int exit_code = -1;  // -1: killed by a signal
  int signal = 0;
  std::string report;
};

// Runs body in a child process; the child exits 0 exactly when body returns
// no failures, which it writes to a pipe opened before body runs.
ChildOutcome RunInChild(const std::function<std::string()>& body) {
  ChildOutcome outcome;
  int fds[2];
  // This must come before the fork and before body: once confined, the child may open no new pipe,
  // but it can go on writing to one it already holds.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    outcome.report = "pipe failed";
    return outcome;
  }
  // Confinement cannot be undone, so it happens in a child and the test process stays free. If the
  // fork fails, the parent's code still runs: the pipe reads as ended at once and the failure is
  // reported below.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string failures;
    try {
      failures = body();
    } catch (const std::exception& e) {
      // Never back into the suite: the child is confined.
      failures = std::string("exception: ") + e.what() + "\n";
    }
    // A write may take only part of the report, so the loop goes on from what was accepted.
    size_t done = 0;
    while (done < failures.size()) {
      ssize_t n = ::write(fds[1], failures.data() + done, failures.size() - done);
      // Giving up here only shortens the report: the exit code below depends on failures itself,
      // so the child still ends with 1.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(failures.empty() ? 0 : 1);
  }
  ::close(fds[1]);
  // The pipe is read to its end before the wait. A report larger than the pipe holds would
  // otherwise leave the child blocked in write and the parent in waitpid. The end is seen only
  // because the parent has just closed its own copy of the write end.
  char buffer[512];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) outcome.report.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  // The test of pid comes first, since waitpid with -1 would wait for any child instead of
  // reporting the failed fork.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    outcome.report += "fork or wait failed";
  } else if (WIFEXITED(status)) {
    outcome.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

// A child killed by a signal fails both checks, as its exit code stays -1. The signal is looked at
// first because such a child usually left no report.
void ExpectChildPassed(const ChildOutcome& outcome) {
  EXPECT_EQ(outcome.signal, 0) << "child killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.report;
}

// Gives each test a fresh tree with two sibling directories: node, which the child is confined to,
// and elsewhere, which holds what must be out of reach and the log that is opened beforehand. The
// tree is made, checked and removed by the parent, which is not confined.
class ConfineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/ygconfineXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    ASSERT_EQ(::mkdir(Path("node").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("elsewhere").c_str(), 0755), 0);
    Write("node/DOOR.SYS", "COM0:\r\n");
    Write("elsewhere/secret.txt", "secret\n");
    Write("elsewhere/YEARGATE.LOG", "first line\n");
    // Taken in the unconfined parent; the tests use it to skip what this kernel cannot do and to
    // know what a child should achieve.
    probe_ = ProbeConfinement();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
  // Replaces a file that already exists. Binary mode keeps the carriage returns of a drop file as
  // they are given.
  void Write(const std::string& rel, const std::string& bytes) {
    std::ofstream(Path(rel), std::ios::binary) << bytes;
  }
  // Gives an empty string for a file that cannot be opened, so a missing file shows up as a
  // mismatch in the comparison.
  std::string Read(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
  ConfineResult probe_;
};

TEST_F(ConfineTest, ProbeSaysWhatIsThereAndConfinesNothing) {
  // The two fields must not contradict each other: a version of 0 means no Landlock, any version
  // from 1 on means it is there.
  EXPECT_EQ(probe_.landlock, probe_.landlock_abi >= 1);
  // The reason is empty exactly when both parts are available; one missing part is enough to
  // require a text.
  EXPECT_EQ(probe_.why_not.empty(), probe_.landlock && probe_.seccomp) << probe_.why_not;
  // The probe itself leaves this process free.
  int fd = ::open(Path("elsewhere/secret.txt").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  // Printed on every run, so that the log of a passing run also shows whether the tests below were
  // run or skipped on this kernel.
  std::cout << "[ confine  ] Landlock " << (probe_.landlock ? "yes" : "no") << ", ABI "
            << probe_.landlock_abi << "; seccomp " << (probe_.seccomp ? "yes" : "no")
            << (probe_.why_not.empty() ? "" : "; ") << probe_.why_not << "\n";
}

// The child first tries the ways out of the directory, then does a door's whole round of file work
// inside it and on the log it opened earlier. The parent afterwards checks the files themselves,
// so a call that claimed success without effect is found as well.
TEST_F(ConfineTest, FileAccessOnlyBeneathTheDirectory) {
  if (!probe_.landlock) GTEST_SKIP() << "no Landlock here: " << probe_.why_not;
  // Made by the parent beforehand, because the confined child may not create links. Landlock
  // judges the file a link leads to, not the place of the link.
  ASSERT_EQ(::symlink(Path("elsewhere/secret.txt").c_str(), Path("node/LINK.TXT").c_str()), 0);
  ChildOutcome outcome = RunInChild([this]() -> std::string {
    // What the door holds before it confines itself: the log, its lock, the
    // drop-file directory.
    int dir = ::open(Path("node").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Landlock checks file access when a file is opened. This descriptor, opened before, therefore
    // stays usable although its path lies outside the directory.
    int log = ::open(Path("elsewhere/YEARGATE.LOG").c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
    if (dir < 0 || log < 0) return "setup failed\n";
    // Taken before the confinement and held across it; a later step releases it and takes it
    // again.
    if (::flock(log, LOCK_EX) != 0) return "lock before confinement failed\n";
    ConfineResult confined = ConfineToDirectory(dir);
    if (!confined.landlock) return "not confined: " + confined.why_not + "\n";
    // Set by the step that creates the file, used by the step after it, and closed once all steps
    // have run.
    int made = -1;
    const std::string outside = Path("elsewhere/secret.txt");
    // EACCES marks a refusal by Landlock and EPERM one by the filter. The refusals come first,
    // while DOOR.SYS still has its first content, and LINK.TXT is removed only after the steps
    // that open it and list the directory.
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
           // If the open failed, -1 is passed on and errno is still the one openat set. The result
           // is taken before the close, which could change errno.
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
           // Eight bytes are written and the file is then cut to seven, which drops the trailing x
           // and leaves COM1: with its line end.
           if (::write(made, "COM1:\r\nx", 8) != 8) return errno;
           if (::ftruncate(made, 7) != 0) return errno;
           return Outcome(::fsync(made));
         }},
        {"open it again truncated and write it", 0,
         [&] {
           // O_TRUNC asks for the truncate right at the open itself, a separate right from ABI 3
           // on; the step before covered truncation through a descriptor.
           int fd = ::openat(dir, "DOORFILE.TMP", O_WRONLY | O_TRUNC | O_CLOEXEC);
           if (fd < 0) return errno;
           // A short write sets no errno, so it is reported as EIO.
           int r = ::write(fd, "COM1:\r\n", 7) == 7 ? 0 : EIO;
           ::close(fd);
           return r;
         }},
        {"rename it over the drop file", 0,
         [&] { return Outcome(::renameat(dir, "DOORFILE.TMP", dir, "DOOR.SYS")); }},
        {"list and flush the directory", 0,
         [&] {
           // A second descriptor is opened because fdopendir takes it over and closedir closes it;
           // dir itself must stay open for the steps that follow.
           int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
           if (fd < 0) return errno;
           if (::fsync(fd) != 0) return errno;
           DIR* d = ::fdopendir(fd);
           if (d == nullptr) return errno;
           int entries = 0;
           while (::readdir(d) != nullptr) ++entries;
           ::closedir(d);
           // At this point the listing gives four entries: the directory itself, its parent,
           // DOOR.SYS and LINK.TXT, as DOORFILE.TMP has been renamed. With fewer than three, not
           // even one file was listed.
           return entries >= 3 ? 0 : ENOENT;
         }},
        {"remove a file inside", 0,
         [&] { return Outcome(::unlinkat(dir, "LINK.TXT", 0)); }},
        // The filter refuses these before Landlock would.
        {"make a directory inside", EPERM,
         [&] { return Outcome(::mkdirat(dir, "SUB", 0700)); }},
        {"make a link inside", EPERM,
         [&] { return Outcome(::symlinkat("DOOR.SYS", dir, "OTHER.LNK")); }},
        {"append to the log opened before", 0,
         [&] { return ::write(log, "second line\n", 12) == 12 ? Outcome(::fdatasync(log)) : EIO; }},
        {"take a line back from the log", 0,
         [&] {
           // The size before the write is where the log is cut back to: 11 bytes of the first line
           // and 12 of the second make 23, the write brings it to 34, and the truncation returns
           // it to 23.
           struct stat before;
           if (::fstat(log, &before) != 0) return errno;
           if (::write(log, "taken back\n", 11) != 11) return EIO;
           return Outcome(::ftruncate(log, before.st_size));
         }},
        {"read the log back", 0,
         [&] {
           // The buffer has no terminating zero, hence memcmp over exactly five bytes. Reading at
           // an explicit offset does not depend on where the appends left the file position.
           char first[5];
           return ::pread(log, first, sizeof first, 0) == 5 && std::memcmp(first, "first", 5) == 0
                      ? 0
                      : EIO;
         }},
        {"release and take the log's lock again", 0,
         [&] {
           if (::flock(log, LOCK_UN) != 0) return errno;
           // LOCK_NB turns a lock held by someone else into an error, where a blocking call would
           // hang the child and with it the parent that reads its pipe.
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
  // Read by the parent, these show the state on disk: the drop file has the content of the renamed
  // file.
  EXPECT_EQ(Read("node/DOOR.SYS"), "COM1:\r\n");
  // The appended line is there and the one taken back is gone.
  EXPECT_EQ(Read("elsewhere/YEARGATE.LOG"), "first line\nsecond line\n");
  EXPECT_EQ(Read("elsewhere/secret.txt"), "secret\n");
  EXPECT_FALSE(std::filesystem::exists(Path("elsewhere/NEW.TXT")));
  EXPECT_FALSE(std::filesystem::exists(Path("node/SUB")));
}

// The child opens a socket pair, a terminal, the directory and the log, confines itself, and then
// tries refused calls along with those a door goes on making. The refused ones are mostly chosen
// or guarded so that one let through by mistake does little harm and still shows up as a wrong
// result.
TEST_F(ConfineTest, SystemCallsTheDoorNeverMakesAreRefused) {
  if (!probe_.seccomp) GTEST_SKIP() << "no seccomp filters here: " << probe_.why_not;
  ChildOutcome outcome = RunInChild([this]() -> std::string {
    // A connected datagram socket, as the system log's.
    int pair[2];
    // Opened before the confinement, as the filter refuses new sockets and socket pairs; sending
    // on an open one must still work.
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
    // Every refusal here is expected as EPERM. Where the kernel might itself give another error
    // for the same call, the exact match proves that the filter answered before the kernel looked
    // at the arguments.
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
           // No such file system type exists, so even a privileged run mounts nothing if the
           // filter lets the call through; the error would then not be EPERM for root.
           return Outcome(::mount("none", Path("node").c_str(), "yg-no-such-fs", 0, nullptr));
         }},
        {"chroot", EPERM, [] { return Outcome(::chroot("/")); }},
        {"setuid to itself", EPERM, [] { return Outcome(::setuid(::getuid())); }},
        {"unshare a user namespace", EPERM, [] { return Outcome(::unshare(CLONE_NEWUSER)); }},
        {"clone into a user namespace", EPERM,
         [] {
           // Called directly, since the C library's wrapper wants a function and a stack. SIGCHLD
           // in the flags lets an ordinary waitpid collect the child.
           long r = ::syscall(__NR_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0);
           // A child that did start would otherwise return from this step and run the rest of the
           // list as a second copy.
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
           // Takes the datagram the step before has sent, so the two must stay in this order. Its
           // length is 8: four characters of priority and the word door.
           char buffer[16];
           return ::read(pair[1], buffer, sizeof buffer) == 8 ? 0 : EIO;
         }},
        // What the door goes on doing.
        {"the terminal's settings", 0,
         [&] {
           termios settings;
           return Outcome(::tcgetattr(terminal, &settings));
         }},
        {"a lock on the log by descriptor", 0,
         [&] {
           // Zeroed because locks owned by an open file description require l_pid to be 0. A start
           // and length of 0 from SEEK_SET cover the whole file.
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
           // The step asks through statx and then through the older interface, since C libraries
           // differ in the system call they use for a stat; both ways must stay open.
           struct statx st;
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
           // NEW.SYS does not exist yet, so the flag does not stop the rename. The file is removed
           // again right after, which leaves the directory as it was.
           if (::renameat2(dir, "DOORFILE.TMP", dir, "NEW.SYS", RENAME_NOREPLACE) != 0) return errno;
           return Outcome(::unlinkat(dir, "NEW.SYS", 0));
         }},
        {"memory grows, moves and is given back", 0,
         [] {
           void* p = ::mmap(nullptr, 1 << 16, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
           if (p == MAP_FAILED) return errno;
           // Growing from 64 KiB to 1 MiB may move the mapping, after which p no longer points to
           // it; from here on q is the address to use, with the new size.
           void* q = ::mremap(p, 1 << 16, 1 << 20, MREMAP_MAYMOVE);
           if (q == MAP_FAILED) return errno;
           // A block this large makes the allocator ask the kernel for memory instead of serving
           // it from what it already has.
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
        // The door starts no process and no thread: nothing of it outlives
        // the run to work on in the node's directory.
        {"a thread cannot start", EPERM,
         [] {
           pthread_t thread;
           // pthread_create returns its error number and does not set errno, so r is the step's
           // result as it stands.
           int r = ::pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
           if (r == 0) ::pthread_join(thread, nullptr);
           return r;
         }},
        {"a fork cannot start", EPERM,
         [] {
           pid_t pid = ::fork();
           // Keeps a child that was started after all from going on with the remaining steps.
           if (pid == 0) ::_exit(7);
           if (pid > 0) ::waitpid(pid, nullptr, 0);
           return Outcome(pid);
         }},
        {"a signal to itself", 0, [] { return Outcome(::kill(::getpid(), 0)); }},
        {"a signal to its parent", EPERM, [] { return Outcome(::kill(::getppid(), 0)); }},
        {"a signal to every process", EPERM, [] { return Outcome(::kill(-1, 0)); }},
        {"a thread's signal to its parent", EPERM,
         [] { return Outcome(::syscall(__NR_tgkill, ::getppid(), ::getppid(), 0)); }},
        {"a queued signal to its parent", EPERM,
         [] {
           siginfo_t info{};
           // With a code of 0 or above the kernel itself refuses to queue a signal for another
           // process, also with EPERM. SI_QUEUE is negative and gets past that check, so the
           // refusal seen here is the filter's.
           info.si_code = SI_QUEUE;
           return Outcome(::syscall(__NR_rt_sigqueueinfo, ::getppid(), 0, &info));
         }},
        {"a signal through a descriptor's owner", EPERM,
         [&] { return Outcome(::fcntl(log, F_SETOWN, ::getppid())); }},
        {"a descriptor's flags", 0, [&] { return Outcome(::fcntl(log, F_GETFL)); }},
        {"typing into the terminal", EPERM,
         [&] {
           char c = 'x';
           return Outcome(::ioctl(terminal, TIOCSTI, &c));
         }},
        {"a send to an address named in the call", EPERM,
         [&] {
           sockaddr_un to{};
           to.sun_family = AF_UNIX;
           // The path need not exist: the filter cannot follow pointers and decides on the address
           // argument alone, which must be null.
           std::strcpy(to.sun_path, "/dev/log");
           return Outcome(::sendto(pair[0], "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
         }},
        {"a new socket pair", EPERM,
         [] {
           int fds[2];
           return Outcome(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
         }},
        {"a new pipe", EPERM,
         [] {
           int fds[2];
           return Outcome(::pipe(fds));
         }},
        {"a memory file", EPERM, [] { return Outcome(::syscall(__NR_memfd_create, "x", 0)); }},
        {"its own descriptor's mode and owner", 0,
         [&] {
           struct stat st;
           if (::fstat(log, &st) != 0) return errno;
           // The mask drops the file type bits that st_mode carries. Setting the mode and owner
           // the file already has changes neither and needs no privilege.
           if (::fchmod(log, st.st_mode & 07777) != 0) return errno;
           return Outcome(::fchown(log, st.st_uid, st.st_gid));
         }},
        {"a file's mode by name", EPERM,
         [&] { return Outcome(::fchmodat(dir, "DOOR.SYS", 0666, 0)); }},
        {"a file's owner by name", EPERM,
         [&] { return Outcome(::fchownat(dir, "DOOR.SYS", 65534, 65534, AT_SYMLINK_NOFOLLOW)); }},
        {"a file's times by name", EPERM,
         [&] { return Outcome(::utimensat(dir, "DOOR.SYS", nullptr, 0)); }},
        {"a descriptor's times", EPERM, [&] { return Outcome(::futimens(log, nullptr)); }},
        {"a file's attribute by descriptor", EPERM,
         [&] { return Outcome(::fsetxattr(log, "user.yg", "x", 1, 0)); }},
    };
    return RunSteps(steps);
  });
  ExpectChildPassed(outcome);
}

// ---- The filter against its policy, for every number ----------------------------

// A classic BPF interpreter for what a seccomp filter may hold, run on the
// filter as the kernel would run it.
struct FilterRun {
  // Means something only while fault is empty; a run that broke off leaves it at 0.
  uint32_t verdict = 0;
  int steps = 0;
  std::string fault;  // a bad instruction or jump; empty when the run ended well
};

// Follows one call through the program: a is the accumulator, pc the instruction about to run, and
// a return instruction ends the run with its verdict. Jump offsets are unsigned and count from the
// next instruction, so the run can only go forward and needs no step limit.
FilterRun Interpret(const std::vector<FilterInstruction>& code, const seccomp_data& data) {
  FilterRun run;
  uint32_t a = 0;
  size_t pc = 0;
  while (pc < code.size()) {
    const FilterInstruction& i = code[pc];
    ++run.steps;
    size_t next = pc + 1;
    switch (i.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        // The kernel accepts only aligned 32-bit loads inside the structure. It is 64 bytes long,
        // so 60 is the last good offset: 60 + 4 is not above 64.
        if (i.k % 4 != 0 || i.k + 4 > sizeof data) {
          run.fault = "load out of seccomp_data at " + std::to_string(pc);
          return run;
        }
        // Copies one word in the machine's own byte order. An argument is 64 bits wide and takes
        // two such loads, so on a little-endian machine the low half of args[1] is at offset 24
        // and the high half at 28.
        std::memcpy(&a, reinterpret_cast<const char*>(&data) + i.k, 4);
        break;
      // The unconditional jump keeps its distance in the 32-bit k, while the conditional ones
      // below have 8-bit jt and jf and reach at most 255 instructions ahead.
      case BPF_JMP | BPF_JA: next = pc + 1 + i.k; break;
      case BPF_JMP | BPF_JEQ | BPF_K: next = pc + 1 + (a == i.k ? i.jt : i.jf); break;
      case BPF_JMP | BPF_JGE | BPF_K: next = pc + 1 + (a >= i.k ? i.jt : i.jf); break;
      case BPF_JMP | BPF_JGT | BPF_K: next = pc + 1 + (a > i.k ? i.jt : i.jf); break;
      case BPF_JMP | BPF_JSET | BPF_K: next = pc + 1 + ((a & i.k) != 0 ? i.jt : i.jf); break;
      case BPF_RET | BPF_K: run.verdict = i.k; return run;
      // Any other form ends the run as a fault, so a filter that began to use one would fail here
      // and not be misread.
      default: run.fault = "unknown instruction at " + std::to_string(pc); return run;
    }
    pc = next;
  }
  // Reached when the last instruction is not a return, and also when a jump lands beyond the
  // program.
  run.fault = "ran off the end";
  return run;
}

// Every number from 0 to past the newest call, the x32 numbers alike, and
// the ends of the range, through both the filter and the table, with the
// arguments that decide each checked call: each value it lets through,
// its neighbours, the high word set, zero and all ones. Returns the number
// of calls compared and the most steps one took.
struct Compared {
  size_t calls = 0;
  int most_steps = 0;
};
// Builds the filter once, runs it for every combination of architecture, number and argument set,
// and holds each verdict against PolicyVerdict. Mismatches are reported here; the returned counts
// only serve the caller's limits and output.
Compared CompareEverywhere(const FilterPolicy& policy) {
  const std::vector<FilterInstruction> code = BuildFilter(policy);
  std::vector<uint32_t> numbers;
  // Gives 1300 numbers, each plain and with the x32 bit set; with the five below that makes 2605
  // for each architecture. The bound must stay above newest_known, or the ENOSYS range would be
  // met only at the extremes.
  for (uint32_t nr = 0; nr < 1300; ++nr) {
    numbers.push_back(nr);
    numbers.push_back(nr | 0x40000000U);
  }
  // These are the last number below the x32 bit, the last below the top bit, and three with the
  // top bit set, which are negative as an int. A comparison made as signed would go wrong on them.
  for (uint32_t nr : {0x3fffffffU, 0x7fffffffU, 0x80000000U, 0xfffffffeU, 0xffffffffU}) {
    numbers.push_back(nr);
  }
  Compared compared;
  // Besides the policy's own architecture, a real but different one and 0 are tried, as the check
  // of the architecture has to come before any number is looked at.
  for (uint32_t arch : {policy.arch, static_cast<uint32_t>(AUDIT_ARCH_I386), 0U}) {
    for (uint32_t nr : numbers) {
      // Every number is tried with all arguments zero and with all bits set, whether or not it has
      // a rule.
      std::vector<std::array<uint64_t, 6>> arg_sets = {{}, {~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL, ~0ULL}};
      for (const CallRule& rule : policy.rules) {
        // The x32 bit is masked off so that the x32 twin of a number with a rule is tried with the
        // same arguments.
        if (rule.nr != (nr & ~0x40000000U)) continue;
        // 1ULL << 32 has a low word of 0: a kArgZero rule must still refuse it, which a filter
        // that compares only the low half would miss. The last value fills the low word and leaves
        // the high one at 0.
        std::vector<uint64_t> tried = {1, 1ULL << 32, 0xffffffffULL};
        // The sums are 64 bits wide, so the neighbour above 0xffffffff is 0x100000000 and the one
        // below 0 is all ones. The value with bit 40 set has the same low word as v and must pass
        // a kArgIn rule.
        for (uint32_t v : rule.values) tried.insert(tried.end(), {v, v + 1ULL, v - 1ULL, v | (1ULL << 40)});
        for (uint64_t v : tried) {
          std::array<uint64_t, 6> args{};
          // The other arguments stay 0, so the verdict depends on the checked one alone.
          args[rule.arg] = v;
          arg_sets.push_back(args);
        }
      }
      for (const auto& args : arg_sets) {
        seccomp_data data{};
        // The kernel's field is an int; the cast keeps the bits, and the filter loads them as an
        // unsigned word.
        data.nr = static_cast<int>(nr);
        data.arch = arch;
        uint64_t raw[6];
        // Both sides get the same arguments: the filter through the structure it loads from, the
        // table through a plain array of six.
        for (int i = 0; i < 6; ++i) raw[i] = data.args[i] = args[static_cast<size_t>(i)];
        FilterRun run = Interpret(code, data);
        EXPECT_EQ(run.fault, "") << "nr " << nr;
        EXPECT_EQ(run.verdict, PolicyVerdict(policy, arch, nr, raw))
            << "arch " << arch << " nr " << nr << " arg " << args[0] << "," << args[1] << ","
            << args[4];
        compared.most_steps = std::max(compared.most_steps, run.steps);
        ++compared.calls;
      }
    }
  }
  return compared;
}

// Uses the policy a real door would get, with this process's id in the signal rules.
TEST(SystemCallFilter, TheTreeAnswersAsTheTableForEveryNumber) {
  const FilterPolicy policy = DoorFilterPolicy(static_cast<int32_t>(::getpid()));
  // An architecture of 0 stands for a build without a filter, for which there would be nothing to
  // compare.
  ASSERT_NE(policy.arch, 0U);
  const Compared compared = CompareEverywhere(policy);
  const size_t size = BuildFilter(policy).size();
  std::cout << "[ filter   ] " << size << " instructions, " << policy.rules.size()
            << " rules; " << compared.calls << " calls compared, at most "
            << compared.most_steps << " instructions run for one\n";
  // A tree: a call meets a few comparisons, never the whole table.
  EXPECT_LE(compared.most_steps, 30);
  // Stays below the 4096 instructions the kernel accepts in one program.
  EXPECT_LT(size, 4096U);
}

// A policy too large for a conditional jump to reach across its halves:
// the long jumps must land where the short ones would, and the kernel must
// take the program.
TEST(SystemCallFilter, ALargePolicyStillAnswersAsItsTable) {
  // Only the architecture and refuse_err are kept from the door's policy. The rules are cleared
  // and newest_known is set anew, so the id given here has no effect.
  FilterPolicy policy = DoorFilterPolicy(1234);
  policy.rules.clear();
  // The real calls go through, so that the child that installs it lives on.
  for (uint32_t nr = 0; nr < 500; ++nr) policy.rules.push_back({nr, CallRule::Kind::kAllow, 0, 0, {}});
  // Lies between the last rule, 1098, and the end of the numbers compared, so that both answers
  // for a number without a rule occur: refuse_err up to 1200 and ENOSYS from 1201 on.
  policy.newest_known = 1200;
  // Steps of two make 300 rules and leave each odd number in between without one, so rule and
  // default alternate and a jump that lands on a neighbour gives a wrong answer.
  for (uint32_t nr = 500; nr < 1100; nr += 2) {
    CallRule rule;
    rule.nr = nr;
    // Varies the errno with the number, so that ending up at another rule is seen even where both
    // refuse: 502 % 7 is 5, 506 % 7 is 2.
    rule.err = EACCES + static_cast<int>(nr % 7);
    // The kinds are mixed by remainder: 504 is a multiple of 6 and becomes kArgIn, 514 ends in 4
    // and becomes kArgZero, 500 is a multiple of 4 and is allowed, and 502 is refused.
    if (nr % 6 == 0) {
      rule.kind = CallRule::Kind::kArgIn;
      rule.arg = static_cast<uint8_t>(nr % 5);
      // For 504 the values are 50400, 50403 and so on up to 50421. With gaps of three, the
      // neighbours tried by CompareEverywhere are never values of the list themselves.
      for (uint32_t v = 0; v < 8; ++v) rule.values.push_back(nr * 100 + v * 3);
    } else if (nr % 10 == 4) {
      rule.kind = CallRule::Kind::kArgZero;
      rule.arg = 5;
    } else {
      rule.kind = nr % 4 == 0 ? CallRule::Kind::kAllow : CallRule::Kind::kRefuse;
    }
    // The numbers rise from the first loop through this one, which keeps the rules sorted with at
    // most one a number, as a FilterPolicy requires.
    policy.rules.push_back(rule);
  }
  const std::vector<FilterInstruction> code = BuildFilter(policy);
  // Half of 600 instructions is more than the 255 a conditional jump can skip, so the program is
  // large enough to need long jumps. The check after the loop confirms that there is one.
  ASSERT_GT(code.size(), 600U);
  ASSERT_LE(code.size(), 4096U);  // the kernel's limit for one program
  bool long_jump = false;
  for (const FilterInstruction& i : code) long_jump |= i.code == (BPF_JMP | BPF_JA);
  EXPECT_TRUE(long_jump);
  // The result is not needed; the expectations inside report any difference.
  CompareEverywhere(policy);
  // The kernel's own check of the program, in a child that then ends.
  ChildOutcome outcome = RunInChild([&]() -> std::string {
    std::vector<sock_filter> program;
    for (const FilterInstruction& i : code) program.push_back({i.code, i.jt, i.jf, i.k});
    sock_fprog prog{};
    // The field has 16 bits; the limit of 4096 asserted above guarantees that the size fits.
    prog.len = static_cast<unsigned short>(program.size());
    prog.filter = program.data();
    // Without this flag the kernel accepts a filter only from a privileged process.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return "no_new_privs failed\n";
    if (::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0) {
      return std::string("the kernel refused the program: ") + std::strerror(errno) + "\n";
    }
    // From here on the child runs under the new filter. What it still does to report and exit uses
    // numbers below 500, which the policy allows.
    return "";
  });
  ExpectChildPassed(outcome);
}

#if defined(__x86_64__)
// The table itself, call by call: what the door needs goes through, what
// it never does is refused, newer calls than the table knows are unknown.
TEST(SystemCallFilter, ThePolicyRefusesWhatTheDoorNeverDoes) {
  // Looks up the table only and makes none of the calls, so rows such as execve or kill do
  // nothing. The test is bound to x86_64 because its list names calls that other architectures
  // lack.
  const int32_t self = static_cast<int32_t>(::getpid());
  const FilterPolicy policy = DoorFilterPolicy(self);
  const uint32_t allowed = SECCOMP_RET_ALLOW;
  // A refusal carries its errno in the low bits of the verdict, so the two parts are simply
  // combined.
  const uint32_t eperm = SECCOMP_RET_ERRNO | EPERM;
  struct Case {
    const char* what;
    long nr;
    // The arguments that some rule in these rows decides on: the process id, the fcntl command or
    // ioctl request, and the address given to sendto.
    uint64_t arg0, arg1, arg4;
    uint32_t verdict;
  };
  // Needs only to differ from self; no process has to have this id, as no signal is sent.
  const uint64_t other = static_cast<uint64_t>(self) + 1;
  // Calls given as bare numbers do not depend on the system headers knowing their names. The rows
  // for 469 and 470 hold the upper edge of the table in place: the first is refused as forbidden,
  // the second answered as unknown.
  const Case cases[] = {
      {"read", __NR_read, 0, 0, 0, allowed},
      {"write", __NR_write, 0, 0, 0, allowed},
      {"openat", __NR_openat, 0, 0, 0, allowed},
      {"renameat2", __NR_renameat2, 0, 0, 0, allowed},
      {"fstatfs", __NR_fstatfs, 0, 0, 0, allowed},
      {"fchmod", __NR_fchmod, 0, 0, 0, allowed},
      {"fchown", __NR_fchown, 0, 0, 0, allowed},
      {"fcntl F_OFD_SETLKW", __NR_fcntl, 3, F_OFD_SETLKW, 0, allowed},
      {"fcntl F_SETOWN", __NR_fcntl, 3, F_SETOWN, 0, eperm},
      {"fcntl F_SETSIG", __NR_fcntl, 3, F_SETSIG, 0, eperm},
      {"fcntl F_SETLEASE", __NR_fcntl, 3, F_SETLEASE, 0, eperm},
      {"ioctl TCGETS", __NR_ioctl, 0, TCGETS, 0, allowed},
      {"ioctl TIOCSTI", __NR_ioctl, 0, TIOCSTI, 0, eperm},
      {"ioctl FIOSETOWN", __NR_ioctl, 0, FIOSETOWN, 0, eperm},
      {"sendto its peer", __NR_sendto, 3, 0, 0, allowed},
      {"sendto an address", __NR_sendto, 3, 0, 0x1000, eperm},
      {"kill itself", __NR_kill, static_cast<uint64_t>(self), 6, 0, allowed},
      {"kill another", __NR_kill, other, 9, 0, eperm},
      {"kill its group", __NR_kill, 0, 9, 0, eperm},
      {"tgkill itself", __NR_tgkill, static_cast<uint64_t>(self), 0, 0, allowed},
      {"tgkill another", __NR_tgkill, other, 0, 0, eperm},
      {"tkill another", __NR_tkill, other, 0, 0, eperm},
      {"rt_sigqueueinfo", __NR_rt_sigqueueinfo, static_cast<uint64_t>(self), 0, 0, eperm},
      {"pidfd_send_signal", 424, 0, 0, 0, eperm},
      {"chmod", __NR_chmod, 0, 0, 0, eperm},
      {"fchmodat", __NR_fchmodat, 0, 0, 0, eperm},
      {"fchmodat2", 452, 0, 0, 0, eperm},
      {"chown", __NR_chown, 0, 0, 0, eperm},
      {"fchownat", __NR_fchownat, 0, 0, 0, eperm},
      {"lchown", __NR_lchown, 0, 0, 0, eperm},
      {"utimensat", __NR_utimensat, 0, 0, 0, eperm},
      {"utimes", __NR_utimes, 0, 0, 0, eperm},
      {"utime", __NR_utime, 0, 0, 0, eperm},
      {"futimesat", __NR_futimesat, 0, 0, 0, eperm},
      {"setxattr", __NR_setxattr, 0, 0, 0, eperm},
      {"lsetxattr", __NR_lsetxattr, 0, 0, 0, eperm},
      {"fsetxattr", __NR_fsetxattr, 0, 0, 0, eperm},
      {"removexattr", __NR_removexattr, 0, 0, 0, eperm},
      {"lremovexattr", __NR_lremovexattr, 0, 0, 0, eperm},
      {"fremovexattr", __NR_fremovexattr, 0, 0, 0, eperm},
      {"setxattrat", 463, 0, 0, 0, eperm},
      {"removexattrat", 466, 0, 0, 0, eperm},
      {"file_setattr", 469, 0, 0, 0, eperm},
      {"socketpair", __NR_socketpair, 0, 0, 0, eperm},
      {"memfd_create", __NR_memfd_create, 0, 0, 0, eperm},
      {"socket", __NR_socket, 0, 0, 0, eperm},
      {"connect", __NR_connect, 0, 0, 0, eperm},
      {"sendmsg", __NR_sendmsg, 0, 0, 0, eperm},
      {"clone", __NR_clone, 0, 0, 0, eperm},
      {"clone3", 435, 0, 0, 0, eperm},
      {"execve", __NR_execve, 0, 0, 0, eperm},
      {"ptrace", __NR_ptrace, 0, 0, 0, eperm},
      {"prctl", __NR_prctl, 0, 0, 0, eperm},
      {"linkat", __NR_linkat, 0, 0, 0, eperm},
      {"mknodat", __NR_mknodat, 0, 0, 0, eperm},
      {"a call newer than the table", 470, 0, 0, 0, SECCOMP_RET_ERRNO | ENOSYS},
  };
  for (const Case& c : cases) {
    // The arguments without a column, 2, 3 and 5, are 0 in every row.
    uint64_t args[6] = {c.arg0, c.arg1, 0, 0, c.arg4, 0};
    EXPECT_EQ(PolicyVerdict(policy, policy.arch, static_cast<uint32_t>(c.nr), args), c.verdict)
        << c.what;
  }
}
#endif

// A drop-file directory the door may write but not list: its handle can be
// opened for the path only, and that handle is enough to confine to.
TEST_F(ConfineTest, AHandleForThePathOnlyIsEnough) {
  if (!probe_.landlock) GTEST_SKIP() << "no Landlock here: " << probe_.why_not;
  // Root passes permission checks regardless of the mode, so a test run as root has to give up
  // that identity in the child for the directory's mode to matter.
  const bool as_nobody = ::geteuid() == 0;
  if (as_nobody) {
    // mkdtemp made the root for its owner only; the other user needs search permission on it to
    // reach node.
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
    // Others may write and search here but not read, which is the directory that can be used but
    // not listed.
    ASSERT_EQ(::chmod(Path("node").c_str(), 0733), 0);
  }
  ChildOutcome outcome = RunInChild([&]() -> std::string {
    // The group is changed first, since after setuid the process no longer has the privilege to do
    // it.
    if (as_nobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return "setuid failed\n";
    // O_PATH asks for no read permission on the directory itself, so this open works where
    // O_RDONLY would be refused. Landlock accepts such a handle for its rule.
    int dir = ::open(Path("node").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return "no handle\n";
    ConfineResult confined = ConfineToDirectory(dir);
    if (!confined.landlock) return "not confined: " + confined.why_not + "\n";
    const std::vector<Step> steps = {
        {"create a file inside", 0,
         [&] {
           int fd = ::openat(dir, "DOORFILE.TMP", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
           if (fd >= 0) ::close(fd);
           // After a failed open nothing was closed, so errno is still the one openat set.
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
  // Loads the call number and compares it: on a match it goes on to the errno, otherwise it skips
  // one instruction to the allow. Filters add up and the stricter verdict wins, so the door's own
  // filter can still be installed on top.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<uint32_t>(err)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{};
  prog.len = sizeof program / sizeof program[0];
  prog.filter = program;
  // The flag must be set first, as an unprivileged process may not install a filter without it.
  // The filter takes effect once this call succeeds, so it can be made to refuse the seccomp call
  // itself from then on.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) == 0;
}

TEST_F(ConfineTest, WhatTheKernelLacksIsLeftOutAndNamed) {
  // Each case takes one part away and expects the other to work, so both must be present to begin
  // with.
  if (!probe_.landlock || !probe_.seccomp) GTEST_SKIP() << "needs both: " << probe_.why_not;
  struct Case {
    int nr, err;
    bool landlock, seccomp;
    const char* why_not;
  };
  // Both errors for the Landlock call leave it out but must be told apart in the reason. The last
  // case loses the filter and keeps the file limits.
  const Case cases[] = {
      {__NR_landlock_create_ruleset, ENOSYS, false, true, "Landlock: not in this kernel"},
      {__NR_landlock_create_ruleset, EOPNOTSUPP, false, true, "Landlock: turned off at boot"},
      {__NR_seccomp, ENOSYS, true, false, "seccomp: not in this kernel"},
  };
  for (const Case& c : cases) {
    // Each case needs a child of its own, since an installed filter cannot be removed again.
    ChildOutcome outcome = RunInChild([&]() -> std::string {
      int dir = ::open(Path("node").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir < 0 || !PretendMissing(c.nr, c.err)) return "setup failed\n";
      ConfineResult r = ConfineToDirectory(dir);
      std::string failures;
      // The reason is compared as a whole, so a change of its wording in ConfineToDirectory has to
      // be made in the table above too.
      if (r.landlock != c.landlock || r.seccomp != c.seccomp || r.why_not != c.why_not) {
        failures += "got Landlock " + std::to_string(r.landlock) + ", seccomp " +
                    std::to_string(r.seccomp) + ", \"" + r.why_not + "\"\n";
      }
      // Only what was there is in force.
      int fd = ::open(Path("elsewhere/secret.txt").c_str(), O_RDONLY | O_CLOEXEC);
      // The open must succeed exactly when Landlock is absent, so equal values mean failure: a
      // descriptor in spite of Landlock, or none without it. The socket is judged against the
      // filter in the same way.
      if ((fd >= 0) == c.landlock) failures += "file access outside not as expected\n";
      int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      if ((sock >= 0) == c.seccomp) failures += "new socket not as expected\n";
      return failures;
    });
    // Names the case in any failure, as the checks themselves are shared by all of them.
    SCOPED_TRACE(c.why_not);
    ExpectChildPassed(outcome);
  }
}

TEST_F(ConfineTest, ARefusedRuleLeavesFilesFreeAndSaysWhy) {
  if (!probe_.landlock) GTEST_SKIP() << "no Landlock here: " << probe_.why_not;
  ChildOutcome outcome = RunInChild([this]() -> std::string {
    // No directory is open as -1, so the rule for it cannot be added, although the kernel does
    // have Landlock.
    ConfineResult r = ConfineToDirectory(-1);
    std::string failures;
    if (r.landlock) failures += "confined to no directory\n";
    // Only the start of the reason is looked for, as this test does not fix the rest of the text.
    if (r.why_not.find("Landlock rule") == std::string::npos) {
      failures += "reason missing: " + r.why_not + "\n";
    }
    // The two parts are independent: a failure on the Landlock side must not keep the filter from
    // being installed.
    if (r.seccomp != probe_.seccomp) failures += "filter differs from the probe\n";
    // Enforcing the rights without the rule would shut the process out of every file. That this
    // open still works shows that the ruleset was dropped and not applied half made.
    int fd = ::open(Path("elsewhere/secret.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failures += "files no longer open\n";
    return failures;
  });
  ExpectChildPassed(outcome);
}

#else

// Elsewhere than on Linux the call must return normally with nothing applied, whatever descriptor
// it is given, and say so in the reason.
TEST(ConfineTest, NothingToConfineHere) {
  ConfineResult r = ConfineToDirectory(-1);
  EXPECT_FALSE(r.landlock);
  EXPECT_FALSE(r.seccomp);
  EXPECT_EQ(r.why_not, "not available on this system");
}

#endif

}  // namespace
}  // namespace yg
