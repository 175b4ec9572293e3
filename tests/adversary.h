// Processes that work against the door while it runs, for the tests that
// show it keeps its promises whatever others do to its directories: one
// removes its temporary file, one swaps its node directory for a link to
// another node's, one holds locks an unrelated account can take. Each is a
// child process repeating one step until stopped, as another account where
// asked, and is paused while a test looks at the files. POSIX only.
#ifndef YEARGATE_TESTS_ADVERSARY_H_
#define YEARGATE_TESTS_ADVERSARY_H_

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::e2e {

// Accounts other than root: nobody, and one with no name.
inline constexpr int kNobody = 65534;
inline constexpr int kStranger = 23456;
// A group that may write the directory holding the node directories.
inline constexpr int kSwapGroup = 23457;

// One step of an adversary: true when it did what it is there for (a file
// removed, a swap made, a lock taken), which is counted.
using Step = std::function<bool()>;

class Adversary {
 public:
  // Starts repeating `step` in a child process. With `uid` >= 0 the child
  // first becomes that user and group with no other groups, as
  // `setpriv --reuid --regid --clear-groups` does (the test must run as
  // root for that).
  explicit Adversary(Step step, int uid = -1, int gid = -1);
  ~Adversary();
  Adversary(const Adversary&) = delete;
  Adversary& operator=(const Adversary&) = delete;

  // Stopped between two of its system calls, each of which is whole (a
  // rename is made or not), until Resume.
  void Pause();
  void Resume();
  // The steps that did their work so far.
  long Count() const { return counter_->load(); }
  // Waits (without a bound) until it has done its work `n` times in all.
  void AwaitCount(long n) const;

 private:
  pid_t pid_ = -1;
  std::atomic<long>* counter_ = nullptr;  // in memory shared with the child
  bool paused_ = false;
};

// Removes `path` whenever it is there, trying again at once or after
// `pause_us` microseconds.
Step RemoveEntry(const std::filesystem::path& path, int pause_us = 0);
// Exchanges the entries `a` and `b` (renameat2 with RENAME_EXCHANGE), `b`
// being a symbolic link to `target`, made again by the step when it is
// missing. A swap is counted. With `pause_us` > 0 each step exchanges them
// and at once back, then waits that long: `a` is a link only now and then.
Step SwapWithLink(const std::filesystem::path& a, const std::filesystem::path& b,
                  const std::string& target, int pause_us = 0);
// Puts the directory back under `a` when the swap left the link there.
void Unswap(const std::filesystem::path& a, const std::filesystem::path& b);
// Holds an exclusive flock on the directory `dir` and an OFD read lock on
// the file `file`, taken again whenever either path comes to name another
// file (a new node directory, a new log), and with `hold_us` > 0 let go and
// taken again after that long. Each taking of both is counted.
Step HoldLocks(const std::filesystem::path& dir, const std::filesystem::path& file,
               int hold_us = 0);

// Whether the account can open `path` with `flags`, tried in a child process
// as that user and group with no other groups. The errno of the open, 0
// when it opens.
int OpenErrorAs(int uid, int gid, const std::filesystem::path& path, int flags);

// What a run of the door left, by the truthful-log rule: it set the level
// (the banner; DOOR.SYS the new one; the log one line longer, by `line`) or
// it was refused (the door-pass message; DOOR.SYS and the log as they
// were). Anything else is a fault, described.
struct Verdict {
  bool set = false;
  std::string fault;  // empty when the run ended as it may
};
struct RunFiles {
  std::string drop_before, drop_after, new_drop;
  std::string log_before, log_after, line;
};
Verdict Judge(const RunResult& run, const RunFiles& files);

// A BBS whose node directory is swapped for a link to another node's, over
// and over, by an account that may write the directory holding both (its
// group's), while the door runs there `runs` times, as root or as
// `door_uid`. After every run, with the swapper paused and the directory put
// back, the other node must be untouched (its DOOR.SYS the same file with
// the same bytes, nothing added) and the run's own node set or refused with
// nothing left. Needs root.
struct SwapFigures {
  int runs = 0;
  int set = 0;
  int refused = 0;
  int runs_swapped = 0;  // runs during which at least one swap was made
  long swaps = 0;
  int other_node_written = 0;
  std::vector<std::string> faults;  // the first few
  int fault_count = 0;
};
SwapFigures RunUnderNodeSwaps(int runs, int door_uid);
std::string Describe(const SwapFigures& f);

}  // namespace yg::e2e

#endif  // YEARGATE_TESTS_ADVERSARY_H_
