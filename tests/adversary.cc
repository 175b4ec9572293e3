/*
 * Runs small file-system steps in a forked child that races the door, and decides whether what the
 * door left behind is allowed. An Adversary starts its step at once and reports through a counter
 * in shared memory, so a test calls Pause before it looks at the files and Resume to go on.
 * RunUnderNodeSwaps joins the parts: it sets many door runs against one swapper and after each one
 * stops it, puts the directory back, has Judge compare files and screen, and restores the drop
 * file.
 */
#include "adversary.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

namespace yg::e2e {

namespace {

// The user and group `uid`:`gid`, no other groups; false when refused.
bool BecomeAccount(int uid, int gid) {
  // A negative uid means the process stays the account it is.
  if (uid < 0) return true;
  const auto u = static_cast<uid_t>(uid);
  const auto g = static_cast<gid_t>(gid);
  // The groups go first, while the process still has the privilege: once setresuid has made it an
  // ordinary user, the other two calls would be refused.
  return ::setgroups(0, nullptr) == 0 && ::setresgid(g, g, g) == 0 && ::setresuid(u, u, u) == 0;
}

void Nap() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

}  // namespace

Adversary::Adversary(Step step, int uid, int gid) {
  // Shared, so the parent sees what the child adds; ordinary memory would become a separate copy
  // at the fork.
  void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) throw std::runtime_error("mmap failed");
  counter_ = new (shared) std::atomic<long>(0);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the test
#endif
    // _exit leaves out the exit handlers and buffered output copied from the parent. The parent
    // learns of this end when Pause or AwaitCount waits for the child.
    if (!BecomeAccount(uid, gid)) ::_exit(126);
    for (;;) {
      if (step()) counter_->fetch_add(1);
    }
  }
}

Adversary::~Adversary() {
  // SIGKILL ends a paused child too, so no Resume is needed first. The wait reaps it before the
  // counter is unmapped.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (counter_ != nullptr) ::munmap(counter_, sizeof(std::atomic<long>));
}

void Adversary::Pause() {
  if (paused_) return;
  ::kill(pid_, SIGSTOP);
  int status = 0;
  // WUNTRACED lets the wait return once the child has really stopped, not merely been signalled;
  // from then on the files hold still. A child that has ended also comes back here and is an
  // error.
  if (::waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)) {
    throw std::runtime_error("the adversary ended");
  }
  paused_ = true;
}

void Adversary::Resume() {
  if (!paused_) return;
  ::kill(pid_, SIGCONT);
  paused_ = false;
}

void Adversary::AwaitCount(long n) const {
  while (Count() < n) {
    int status = 0;
    // WNOHANG gives 0 while the child runs. Without this look, a dead child would leave the count
    // below n and the loop without an end.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) throw std::runtime_error("the adversary ended");
    Nap();
  }
}

Step RemoveEntry(const std::filesystem::path& path, int pause_us) {
  return [path = path.string(), pause_us] {
    if (pause_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    return ::unlink(path.c_str()) == 0;
  };
}

Step SwapWithLink(const std::filesystem::path& a, const std::filesystem::path& b,
                  const std::string& target, int pause_us) {
  return [a = a.string(), b = b.string(), target, pause_us] {
    auto exchange = [&] {
      // Both names must exist for an exchange, and it happens in one step, so neither name is
      // missing at any moment.
      return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
    };
    if (exchange()) {
      if (pause_us > 0) {
        exchange();
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
      }
      return true;
    }
    // ENOENT means one of the two entries is missing. The link is made here and exchanged by a
    // later step; if b exists and a is the missing one, symlink fails and the nap keeps the loop
    // from spinning.
    if (errno == ENOENT && ::symlink(target.c_str(), b.c_str()) != 0) Nap();
    return false;
  };
}

void Unswap(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat st;
  // lstat looks at the entry itself, so a link at a is seen as one. When a is already the
  // directory nothing is exchanged, since that would put the link there. Call this with the
  // swapper paused.
  if (::lstat(a.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    throw std::runtime_error("cannot put " + a.string() + " back");
  }
}

Step HoldLocks(const std::filesystem::path& dir, const std::filesystem::path& file, int hold_us) {
  struct Held {
    int dir_fd = -1;
    int file_fd = -1;
    std::chrono::steady_clock::time_point taken;
  };
  // The step's captures are const when it runs, so the descriptors that change between steps sit
  // behind a pointer.
  auto held = std::make_shared<Held>();
  // Compares device and inode of the open file with what the path names now: a directory made anew
  // under the old name counts as another one.
  auto same = [](int fd, const std::string& path) {
    struct stat a, b;
    return fd >= 0 && ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  };
  return [dir = dir.string(), file = file.string(), held, same, hold_us] {
    const bool due = hold_us > 0 && std::chrono::steady_clock::now() - held->taken >
                                        std::chrono::microseconds(hold_us);
    if (!due && same(held->dir_fd, dir) && same(held->file_fd, file)) {
      Nap();
      return false;
    }
    // Before the first taking, taken is the clock's epoch, so due can be true with nothing held;
    // this flag then prevents a needless sleep.
    const bool were_held = held->dir_fd >= 0;
    for (int* fd : {&held->dir_fd, &held->file_fd}) {
      // Both locks belong to the open file, so closing its descriptor lets them go.
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
    // Let go for as long again, so that a waiter can have its turn.
    if (due && were_held) std::this_thread::sleep_for(std::chrono::microseconds(hold_us));
    int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int f = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Zero start and length, counted from SEEK_SET, cover the whole file however long it grows;
    // F_OFD_SETLK also requires l_pid to be 0.
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // Both locks or neither: if the second is refused, closing the descriptors drops the first as
    // well. Neither call waits for another holder.
    if (d < 0 || f < 0 || ::flock(d, LOCK_EX | LOCK_NB) != 0 ||
        ::fcntl(f, F_OFD_SETLK, &lock) != 0) {
      if (d >= 0) ::close(d);
      if (f >= 0) ::close(f);
      Nap();
      return false;
    }
    held->dir_fd = d;
    held->file_fd = f;
    held->taken = std::chrono::steady_clock::now();
    return true;
  };
}

int OpenErrorAs(int uid, int gid, const std::filesystem::path& path, int flags) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A masked errno is at most 127, so 255 can stand for a failed change of account.
    if (!BecomeAccount(uid, gid)) ::_exit(255);
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    ::_exit(fd >= 0 ? 0 : errno & 0x7f);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) {
    throw std::runtime_error("cannot try as another account");
  }
  return WEXITSTATUS(status);
}

Verdict Judge(const RunResult& run, const RunFiles& f) {
  Verdict v;
  // A missing log counts as empty, so a run that creates it with its one line passes as logged.
  const std::string log_before = f.log_before == "<missing>" ? "" : f.log_before;
  const std::string log_after = f.log_after == "<missing>" ? "" : f.log_after;
  const bool replaced = f.drop_after != f.drop_before;
  const bool logged = log_after == log_before + f.line;
  if (replaced && f.drop_after != f.new_drop) {
    v.fault = "DOOR.SYS neither old nor new";
  } else if (!logged && log_after != log_before) {
    v.fault = "the log neither as it was nor one line on";
  } else if (replaced != logged) {
    v.fault = replaced ? "DOOR.SYS replaced, no line logged" : "a line logged, DOOR.SYS as it was";
  } else if (run.out == kBanner) {
    // Replaced and logged agree by now, so an unchanged DOOR.SYS here also means that no line was
    // added.
    v.set = true;
    if (!replaced) v.fault = "a normal end with nothing done";
  } else if (run.out != kPassMessage) {
    v.fault = "output \"" + run.out + "\"";
  } else if (replaced) {
    v.fault = "the door-pass message, yet the files changed";
  }
  // The exit code is looked at last, so it does not hide a fault already found in the files or the
  // output.
  if (v.fault.empty() && run.exit_code != 0) v.fault = "exit code " + std::to_string(run.exit_code);
  return v;
}

namespace {

namespace fs = std::filesystem;

constexpr char kToday[] = "2026-12-22";

std::string DropOf(const std::string& name, const std::string& level) {
  std::vector<std::string> lines = DropLines(name);
  lines[14] = level;
  return JoinLines(lines);
}

void Own(const fs::path& path, int uid, int gid) {
  if (::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)) != 0) {
    throw std::runtime_error("cannot give " + path.string() + " away");
  }
}

ino_t InodeOf(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

SwapFigures RunUnderNodeSwaps(int runs, int door_uid) {
  const int uid = door_uid < 0 ? 0 : door_uid;
  TempDir dir;
  // Other accounts may pass through the temporary directory, which the swapper needs to reach the
  // BBS below it.
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path root = dir / "bbs", node = root / "node1", other = root / "node2";
  const fs::path swap = root / "swap";
  fs::create_directories(node);
  fs::create_directories(other);
  const std::string old_drop = DropOf("JANE CALLER", "10"), new_drop = DropOf("JANE CALLER", "20");
  const std::string other_drop = DropOf("OTHER CALLER", "10");
  const std::string line = "JANE CALLER has been set to Sec. level 20 on 12-22-2026.\r\n";
  WriteFile(root / "YEARGATE.CFG",
            JoinLines({node.string(), "reserved", "0", "0", "18", "20", "10"}));
  WriteFile(node / "DOOR.SYS", old_drop);
  WriteFile(other / "DOOR.SYS", other_drop);
  for (const fs::path& p :
       {root, node, other, root / "YEARGATE.CFG", node / "DOOR.SYS", other / "DOOR.SYS"}) {
    Own(p, uid, uid);
  }
  // The swapper's group may write the directory that holds both nodes.
  Own(root, uid, kSwapGroup);
  // Exchanging entries takes write permission on the directory that holds them, which the group
  // gets here; node1 and node2 keep the door's owner and group.
  fs::permissions(root, static_cast<fs::perms>(0775));
  // Kept because a file replaced by another with the same bytes would pass a comparison of
  // contents.
  const ino_t other_inode = InodeOf(other / "DOOR.SYS");

  SwapFigures f;
  auto fault = [&f](int run, const std::string& what) {
    if (f.faults.size() < 10) f.faults.push_back("run " + std::to_string(run) + ": " + what);
    ++f.fault_count;
  };
  RunOptions options;
  options.date = kToday;
  if (door_uid >= 0) {
    options.uid = door_uid;
    options.gid = door_uid;
  }
  // The swapper is running from here on, so the Resume of the first round does nothing.
  Adversary swapper(SwapWithLink(node, swap, "node2"), kNobody, kSwapGroup);
  for (int i = 0; i < runs; ++i) {
    // The log is not reset between rounds and gains a line for each level set, so Judge needs it
    // as it stood just before this run.
    const std::string log_before = ReadFile(root / "YEARGATE.LOG");
    const long swaps_before = swapper.Count();
    swapper.Resume();
    RunResult run = Run(root, options);
    swapper.Pause();
    // Until the link is moved away, node may lead to node2, and the reads below would look at the
    // wrong files.
    Unswap(node, swap);
    ++f.runs;
    if (swapper.Count() > swaps_before) ++f.runs_swapped;
    // The other node: the same file, the same bytes, nothing added.
    if (ReadFile(other / "DOOR.SYS") != other_drop || InodeOf(other / "DOOR.SYS") != other_inode ||
        ListDir(other) != std::vector<std::string>{"DOOR.SYS"}) {
      ++f.other_node_written;
      fault(i, "the other node's files changed");
      WriteFile(other / "DOOR.SYS", other_drop);
    }
    Verdict v = Judge(run, {old_drop, ReadFile(node / "DOOR.SYS"), new_drop, log_before,
                            ReadFile(root / "YEARGATE.LOG"), line});
    if (!v.fault.empty()) fault(i, v.fault);
    (v.set ? f.set : f.refused) += 1;
    if (ListDir(node) != std::vector<std::string>{"DOOR.SYS"}) {
      fault(i, "something left in the node directory");
    }
    for (const std::string& name : ListDir(root)) {
      if (name != "YEARGATE.CFG" && name != "YEARGATE.LOG" && name != "YEARGATE.LOG.lock" &&
          name != "node1" && name != "node2" && name != "swap") {
        fault(i, "stray " + name);
      }
    }
    // The next run starts from the old drop file again.
    for (const std::string& name : ListDir(node)) {
      if (name != "DOOR.SYS") fs::remove(node / name);
    }
    WriteFile(node / "DOOR.SYS", old_drop);
  }
  f.swaps = swapper.Count();
  return f;
}

std::string Describe(const SwapFigures& f) {
  return std::to_string(f.runs) + " runs under " + std::to_string(f.swaps) +
         " swaps of the node directory for a link (" + std::to_string(f.runs_swapped) +
         " runs with a swap during them): level set " + std::to_string(f.set) + ", refused " +
         std::to_string(f.refused) + ", the other node written " +
         std::to_string(f.other_node_written) + ", faults " + std::to_string(f.fault_count);
}

}  // namespace yg::e2e
