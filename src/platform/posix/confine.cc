#include "platform/posix/confine.h"

#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#if __has_include(<linux/landlock.h>)
#include <linux/landlock.h>
#endif
#include <linux/seccomp.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>
#endif

namespace yg {
namespace {

// Landlock's rights by their kernel values: the installed headers may predate
// the newer ones, and the values never change.
namespace fs {
constexpr uint64_t kExecute = 1ULL << 0;
constexpr uint64_t kWriteFile = 1ULL << 1;
constexpr uint64_t kReadFile = 1ULL << 2;
constexpr uint64_t kReadDir = 1ULL << 3;
constexpr uint64_t kRemoveDir = 1ULL << 4;
constexpr uint64_t kRemoveFile = 1ULL << 5;
constexpr uint64_t kMakeChar = 1ULL << 6;
constexpr uint64_t kMakeDir = 1ULL << 7;
constexpr uint64_t kMakeReg = 1ULL << 8;
constexpr uint64_t kMakeSock = 1ULL << 9;
constexpr uint64_t kMakeFifo = 1ULL << 10;
constexpr uint64_t kMakeBlock = 1ULL << 11;
constexpr uint64_t kMakeSym = 1ULL << 12;
constexpr uint64_t kRefer = 1ULL << 13;     // ABI 2
constexpr uint64_t kTruncate = 1ULL << 14;  // ABI 3
constexpr uint64_t kIoctlDev = 1ULL << 15;  // ABI 5
}  // namespace fs
namespace net {
constexpr uint64_t kBindTcp = 1ULL << 0;     // ABI 4
constexpr uint64_t kConnectTcp = 1ULL << 1;  // ABI 4
}  // namespace net
namespace scope {
constexpr uint64_t kSignal = 1ULL << 1;  // ABI 6
}  // namespace scope

}  // namespace

LandlockAccess LandlockAccessFor(int abi) {
  LandlockAccess access;
  if (abi < 1) return access;
  access.handled_fs = fs::kExecute | fs::kWriteFile | fs::kReadFile | fs::kReadDir |
                      fs::kRemoveDir | fs::kRemoveFile | fs::kMakeChar | fs::kMakeDir |
                      fs::kMakeReg | fs::kMakeSock | fs::kMakeFifo | fs::kMakeBlock |
                      fs::kMakeSym;
  access.allowed_beneath =
      fs::kReadFile | fs::kWriteFile | fs::kReadDir | fs::kRemoveFile | fs::kMakeReg;
  if (abi >= 2) {
    access.handled_fs |= fs::kRefer;
    access.allowed_beneath |= fs::kRefer;
  }
  if (abi >= 3) {
    access.handled_fs |= fs::kTruncate;
    access.allowed_beneath |= fs::kTruncate;
  }
  if (abi >= 4) access.handled_net = net::kBindTcp | net::kConnectTcp;
  if (abi >= 5) access.handled_fs |= fs::kIoctlDev;
  if (abi >= 6) access.scoped = scope::kSignal;
  return access;
}

#if defined(__linux__)
namespace {

void AddReason(std::string& why_not, const std::string& reason) {
  if (!why_not.empty()) why_not += "; ";
  why_not += reason;
}

std::string ErrnoText(const char* call, int err) {
  return std::string(call) + ": " + std::strerror(err);
}

// ---- Landlock ------------------------------------------------------------------

#if defined(LANDLOCK_CREATE_RULESET_VERSION) && defined(__NR_landlock_create_ruleset) && \
    defined(__NR_landlock_add_rule) && defined(__NR_landlock_restrict_self)
#define YG_HAVE_LANDLOCK 1

// The ruleset's attributes up to the scopes. The size passed says which
// fields are there: a kernel before ABI 4 is given the first only, one
// before ABI 6 the first two.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

// The Landlock ABI version, or 0 with the reason.
int LandlockAbi(std::string& why_not) {
  long abi = syscall(__NR_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi >= 1) return static_cast<int>(abi);
  int err = errno;
  if (err == ENOSYS) {
    AddReason(why_not, "Landlock: not in this kernel");
  } else if (err == EOPNOTSUPP) {
    AddReason(why_not, "Landlock: turned off at boot");
  } else {
    AddReason(why_not, ErrnoText("Landlock", err));
  }
  return 0;
}

bool ApplyLandlock(int directory_fd, int abi, std::string& why_not) {
  LandlockAccess access = LandlockAccessFor(abi);
  RulesetAttr attr{access.handled_fs, access.handled_net, access.scoped};
  size_t size = access.scoped != 0        ? sizeof attr
                : access.handled_net != 0 ? offsetof(RulesetAttr, scoped)
                                          : sizeof attr.handled_access_fs;
  long ruleset = syscall(__NR_landlock_create_ruleset, &attr, size, 0U);
  if (ruleset < 0) {
    AddReason(why_not, ErrnoText("Landlock ruleset", errno));
    return false;
  }
  int ruleset_fd = static_cast<int>(ruleset);
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = access.allowed_beneath;
  beneath.parent_fd = directory_fd;
  bool ok = true;
  if (syscall(__NR_landlock_add_rule, ruleset_fd, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0U) != 0) {
    AddReason(why_not, ErrnoText("Landlock rule for the directory", errno));
    ok = false;
  } else if (syscall(__NR_landlock_restrict_self, ruleset_fd, 0U) != 0) {
    AddReason(why_not, ErrnoText("Landlock restriction", errno));
    ok = false;
  }
  close(ruleset_fd);
  return ok;
}
#endif

// ---- seccomp -------------------------------------------------------------------

// The filter is written for the architecture the door is built for; a
// system call made through another ABI of the same machine (i386 or x32 on
// x86_64) is refused whole, so the table cannot be stepped around.
#if defined(__x86_64__) && !defined(__ILP32__)
#define YG_SECCOMP_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__) && !defined(__ILP32__)
#define YG_SECCOMP_ARCH AUDIT_ARCH_AARCH64
#endif

#if defined(YG_SECCOMP_ARCH) && defined(__NR_seccomp)
#define YG_HAVE_SECCOMP 1
#endif

constexpr uint32_t Refusal(int err) {
  return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA);
}

// x32 calls share x86_64's architecture value and set this bit.
constexpr uint32_t kX32Bit = 0x40000000U;

// The newest call the table was written against (file_setattr, Linux 6.17;
// numbers from 424 on are the same on every architecture). Anything newer
// is refused with ENOSYS, as a kernel without it answers, so that a C
// library falls back on the older call it knows.
constexpr uint32_t kNewestKnownCall = 469;

// The offset of the low (or high) 32 bits of a 64-bit system-call argument.
constexpr uint32_t WordOfArg(int n, bool high) {
  uint32_t at = static_cast<uint32_t>(offsetof(seccomp_data, args) + n * sizeof(uint64_t));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  high = !high;
#endif
  return high ? at + 4 : at;
}

bool CheckedRule(const CallRule& rule) {
  return rule.kind == CallRule::Kind::kArgIn || rule.kind == CallRule::Kind::kArgZero;
}

uint32_t PlainVerdict(const CallRule& rule) {
  return rule.kind == CallRule::Kind::kAllow ? SECCOMP_RET_ALLOW : Refusal(rule.err);
}

// The numbers from `first` on (to the next span's first) get one verdict,
// or, where `rule` is set, the verdict of that rule's argument check.
struct Span {
  uint32_t first;
  uint32_t verdict;
  const CallRule* rule;
};

std::vector<Span> SpansOf(const FilterPolicy& policy) {
  std::vector<Span> spans;
  auto add = [&spans](uint32_t first, uint32_t verdict, const CallRule* rule) {
    if (rule == nullptr && !spans.empty() && spans.back().rule == nullptr &&
        spans.back().verdict == verdict) {
      return;  // the same answer goes on
    }
    spans.push_back({first, verdict, rule});
  };
  // The numbers from `first` up to the next rule have none: refused, as
  // unknown past the newest call.
  auto gap = [&](uint64_t first, uint64_t end) {
    const uint64_t unknown = uint64_t{policy.newest_known} + 1;
    if (first < std::min(end, unknown)) {
      add(static_cast<uint32_t>(first), Refusal(policy.refuse_err), nullptr);
    }
    if (std::max(first, unknown) < end) {
      add(static_cast<uint32_t>(std::max(first, unknown)), Refusal(ENOSYS), nullptr);
    }
  };
  uint64_t next = 0;
  for (const CallRule& rule : policy.rules) {
    gap(next, rule.nr);
    if (CheckedRule(rule)) {
      add(rule.nr, 0, &rule);
    } else {
      add(rule.nr, PlainVerdict(rule), nullptr);
    }
    next = uint64_t{rule.nr} + 1;
  }
  gap(next, uint64_t{1} << 32);
  return spans;
}

// The program is written from its end: every jump goes forward, so each
// target is in place, at a known distance, before the jump to it. A return
// is written once and shared by every jump that reaches it (a conditional
// jump reaches 255 instructions); one too far gets a copy of its own.
class BackwardCode {
 public:
  // An instruction in place: its index counted from the program's end,
  // and the verdict when it is a shared return.
  struct Target {
    size_t at;
    bool is_return;
    uint32_t verdict;
  };

  Target Return(uint32_t verdict) {
    for (const Target& t : returns_) {
      if (t.verdict == verdict) return t;
    }
    return NewReturn(verdict);
  }

  Target Add(FilterInstruction i) {
    code_.push_back(i);
    return {code_.size() - 1, false, 0};
  }

  // A conditional jump to two targets, each brought within reach first.
  Target Branch(uint16_t code, uint32_t k, Target yes, Target no) {
    yes = Reach(yes);
    no = Reach(no);
    return Add({code, Offset(yes), Offset(no), k});
  }

  std::vector<FilterInstruction> Program() const {
    return std::vector<FilterInstruction>(code_.rbegin(), code_.rend());
  }

 private:
  Target NewReturn(uint32_t verdict) {
    code_.push_back({BPF_RET | BPF_K, 0, 0, verdict});
    Target t{code_.size() - 1, true, verdict};
    for (Target& r : returns_) {
      if (r.verdict == verdict) {
        r = t;
        return t;
      }
    }
    returns_.push_back(t);
    return t;
  }

  // Within a conditional jump's reach of the next instruction, with room
  // for the other target's copy or long jump: a return's copy, or an
  // unconditional jump to it.
  Target Reach(Target t) {
    if (code_.size() - t.at - 1 <= 253) return t;
    if (t.is_return) return NewReturn(t.verdict);
    return Add({BPF_JMP | BPF_JA, 0, 0, static_cast<uint32_t>(code_.size() - t.at - 1)});
  }

  uint8_t Offset(Target t) const { return static_cast<uint8_t>(code_.size() - t.at - 1); }

  std::vector<FilterInstruction> code_;  // the last instruction first
  std::vector<Target> returns_;
};

// One span's code: a return, or the look at the argument.
BackwardCode::Target LeafCode(BackwardCode& out, const Span& span) {
  if (span.rule == nullptr) return out.Return(span.verdict);
  const CallRule& rule = *span.rule;
  const uint32_t refused = Refusal(rule.err);
  const uint16_t load = BPF_LD | BPF_W | BPF_ABS;
  const uint16_t equal = BPF_JMP | BPF_JEQ | BPF_K;
  if (rule.kind == CallRule::Kind::kArgIn) {
    // Each value in turn: one that matches is let through.
    BackwardCode::Target next = out.Return(refused);
    for (size_t i = rule.values.size(); i-- > 0;) {
      next = out.Branch(equal, rule.values[i], out.Return(SECCOMP_RET_ALLOW), next);
    }
    return out.Add({load, 0, 0, WordOfArg(rule.arg, false)});
  }
  // Zero in both halves.
  out.Branch(equal, 0, out.Return(SECCOMP_RET_ALLOW), out.Return(refused));
  BackwardCode::Target load_high = out.Add({load, 0, 0, WordOfArg(rule.arg, true)});
  out.Branch(equal, 0, load_high, out.Return(refused));
  return out.Add({load, 0, 0, WordOfArg(rule.arg, false)});
}

// The spans [from, to) as a binary search on the number in the accumulator:
// each comparison halves what is left, so a call meets about log2 of the
// spans' count of them, and so does the kernel's pass over every number
// when the filter is installed.
BackwardCode::Target TreeCode(BackwardCode& out, const std::vector<Span>& spans, size_t from,
                              size_t to) {
  if (to - from == 1) return LeafCode(out, spans[from]);
  const size_t middle = from + (to - from) / 2;
  BackwardCode::Target above = TreeCode(out, spans, middle, to);
  BackwardCode::Target below = TreeCode(out, spans, from, middle);
  return out.Branch(BPF_JMP | BPF_JGE | BPF_K, spans[middle].first, above, below);
}

}  // namespace

std::vector<FilterInstruction> BuildFilter(const FilterPolicy& policy) {
  BackwardCode out;
  std::vector<Span> spans = SpansOf(policy);
  BackwardCode::Target tree = TreeCode(out, spans, 0, spans.size());
  if (policy.arch == AUDIT_ARCH_X86_64) {
    out.Branch(BPF_JMP | BPF_JGE | BPF_K, kX32Bit, out.Return(Refusal(EPERM)), tree);
  }
  BackwardCode::Target number = out.Add({BPF_LD | BPF_W | BPF_ABS, 0, 0,
                                         static_cast<uint32_t>(offsetof(seccomp_data, nr))});
  out.Branch(BPF_JMP | BPF_JEQ | BPF_K, policy.arch, number, out.Return(Refusal(EPERM)));
  out.Add({BPF_LD | BPF_W | BPF_ABS, 0, 0, static_cast<uint32_t>(offsetof(seccomp_data, arch))});
  return out.Program();
}

uint32_t PolicyVerdict(const FilterPolicy& policy, uint32_t arch, uint32_t nr,
                       const uint64_t (&args)[6]) {
  if (arch != policy.arch) return Refusal(EPERM);
  if (policy.arch == AUDIT_ARCH_X86_64 && nr >= kX32Bit) return Refusal(EPERM);
  for (const CallRule& rule : policy.rules) {
    if (rule.nr != nr) continue;
    const uint64_t arg = args[rule.arg];
    switch (rule.kind) {
      case CallRule::Kind::kAllow: return SECCOMP_RET_ALLOW;
      case CallRule::Kind::kRefuse: return Refusal(rule.err);
      case CallRule::Kind::kArgIn:
        for (uint32_t value : rule.values) {
          if (static_cast<uint32_t>(arg) == value) return SECCOMP_RET_ALLOW;
        }
        return Refusal(rule.err);
      case CallRule::Kind::kArgZero: return arg == 0 ? SECCOMP_RET_ALLOW : Refusal(rule.err);
    }
  }
  return nr <= policy.newest_known ? Refusal(policy.refuse_err) : Refusal(ENOSYS);
}

// Every call not named here is refused with EPERM (never a kill: a library
// that tries one gets an error it can report), among them: running a
// program; new processes and threads; new sockets, socket pairs, pipes,
// memory files and io_uring; a file's mode, owner, times or attributes
// changed by name (chmod, fchmodat, fchmodat2, chown, fchownat, lchown,
// utimensat, utimes, utime, futimesat, setxattr and removexattr and their
// l-, f- and -at forms, file_setattr), and times or attributes changed
// through a descriptor too; links, directories and device nodes; signals
// to other processes (kill, tkill and tgkill of another, rt_sigqueueinfo,
// pidfd_send_signal); tracing and reading other processes; mounts, the
// identity, the kernel's modules, keys, clock and namespaces; prctl and
// seccomp itself.
FilterPolicy DoorFilterPolicy(int32_t self) {
  FilterPolicy policy;
#if defined(YG_SECCOMP_ARCH)
  policy.arch = YG_SECCOMP_ARCH;
#endif
  policy.refuse_err = EPERM;
  policy.newest_known = kNewestKnownCall;
  using Kind = CallRule::Kind;
  auto allow = [&policy](std::initializer_list<int> numbers) {
    for (int nr : numbers) policy.rules.push_back({static_cast<uint32_t>(nr), Kind::kAllow, 0, 0, {}});
  };
  auto allow_if = [&policy](int nr, int arg, std::vector<uint32_t> values) {
    policy.rules.push_back({static_cast<uint32_t>(nr), Kind::kArgIn, static_cast<uint8_t>(arg),
                            EPERM, std::move(values)});
  };
  // What the door does with the descriptors it holds: the drop file, the
  // temporary file, the log and the locks, the directory, the terminal, a
  // pipe it inherited. Their own mode and owner may be set (the temporary
  // file takes the drop file's); no file's by path.
  allow({__NR_read, __NR_write, __NR_readv, __NR_writev, __NR_pread64, __NR_pwrite64,
         __NR_lseek, __NR_close, __NR_fstat, __NR_newfstatat, __NR_statx, __NR_fstatfs,
         __NR_statfs, __NR_fsync, __NR_fdatasync, __NR_ftruncate, __NR_flock, __NR_getdents64,
         __NR_fchmod, __NR_fchown});
  // Files beneath the directory, by name relative to its handle (Landlock
  // keeps the names inside).
  allow({__NR_openat, __NR_renameat2, __NR_unlinkat, __NR_faccessat, __NR_readlinkat,
         __NR_getcwd});
#if defined(__NR_renameat)
  allow({__NR_renameat});
#endif
#if defined(__NR_faccessat2)
  allow({__NR_faccessat2});
#else
  allow({439});
#endif
  // Memory, the clock, waiting, ending.
  allow({__NR_brk, __NR_mmap, __NR_munmap, __NR_mremap, __NR_mprotect, __NR_madvise,
         __NR_futex, __NR_clock_gettime, __NR_clock_getres, __NR_gettimeofday, __NR_nanosleep,
         __NR_clock_nanosleep, __NR_getrandom, __NR_restart_syscall, __NR_exit,
         __NR_exit_group});
#if defined(__NR_time)
  allow({__NR_time});
#endif
  // Who the door is (an access check asks), and its own signals: a handler,
  // a mask, the stack handlers run on (a sanitizer's runtime asks for it
  // before every throw), and abort's signal to itself.
  allow({__NR_getpid, __NR_gettid, __NR_getuid, __NR_geteuid, __NR_getgid, __NR_getegid,
         __NR_getgroups, __NR_getresuid, __NR_getresgid, __NR_rt_sigaction,
         __NR_rt_sigprocmask, __NR_rt_sigreturn, __NR_sigaltstack});
  const uint32_t me = static_cast<uint32_t>(self);
  allow_if(__NR_kill, 0, {me});
  allow_if(__NR_tkill, 0, {me});
  allow_if(__NR_tgkill, 0, {me});
  // Descriptor flags and locks; not F_SETOWN, F_SETSIG, leases or
  // notifications, which send signals to any process.
  allow_if(__NR_fcntl, 1,
           {F_DUPFD, F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_GETLK, F_SETLK, F_SETLKW,
            F_DUPFD_CLOEXEC, F_OFD_GETLK, F_OFD_SETLK, F_OFD_SETLKW});
  // The terminal's settings, size and flush; not TIOCSTI, which would type
  // into the caller's session, nor any other device's requests.
  std::vector<uint32_t> terminal = {TCGETS, TCSETS, TCSETSW, TCSETSF, TCFLSH, TIOCGWINSZ};
  // TCGETS2 to TCSETSF2 (a 44-byte termios2), which a C library may use for
  // the same settings; the headers cannot name them beside <termios.h>.
  terminal.insert(terminal.end(), {0x802C542AU, 0x402C542BU, 0x402C542CU, 0x402C542DU});
  allow_if(__NR_ioctl, 1, std::move(terminal));
  // The system log's socket, connected before: a send to its peer, never
  // to an address named in the call.
  policy.rules.push_back({__NR_sendto, Kind::kArgZero, 4, EPERM, {}});
  std::sort(policy.rules.begin(), policy.rules.end(),
            [](const CallRule& a, const CallRule& b) { return a.nr < b.nr; });
  return policy;
}

namespace {

#if defined(YG_HAVE_SECCOMP)
// Whether the kernel runs seccomp filters that return an errno.
bool SeccompAvailable(std::string& why_not) {
  uint32_t action = SECCOMP_RET_ERRNO;
  if (syscall(__NR_seccomp, SECCOMP_GET_ACTION_AVAIL, 0U, &action) == 0) return true;
  int err = errno;
  if (err == EINVAL) {
    // Before Linux 4.14 the question itself is unknown: a filter with no
    // program tells whether filters are there (EFAULT) or not (EINVAL).
    if (syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0U, nullptr) != 0 && errno == EFAULT) {
      return true;
    }
    AddReason(why_not, "seccomp: no filters in this kernel");
  } else if (err == ENOSYS) {
    AddReason(why_not, "seccomp: not in this kernel");
  } else {
    AddReason(why_not, ErrnoText("seccomp", err));
  }
  return false;
}

bool ApplySeccomp(std::string& why_not) {
  std::vector<FilterInstruction> code = BuildFilter(DoorFilterPolicy(static_cast<int32_t>(getpid())));
  std::vector<sock_filter> program;
  program.reserve(code.size());
  for (const FilterInstruction& i : code) program.push_back({i.code, i.jt, i.jf, i.k});
  sock_fprog prog{};
  prog.len = static_cast<unsigned short>(program.size());
  prog.filter = program.data();
  if (syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0U, &prog) != 0) {
    AddReason(why_not, ErrnoText("seccomp filter", errno));
    return false;
  }
  return true;
}
#endif

}  // namespace

ConfineResult ProbeConfinement() {
  ConfineResult result;
#if defined(YG_HAVE_LANDLOCK)
  result.landlock_abi = LandlockAbi(result.why_not);
  result.landlock = result.landlock_abi >= 1;
#else
  AddReason(result.why_not, "Landlock: not known when the door was built");
#endif
#if defined(YG_HAVE_SECCOMP)
  result.seccomp = SeccompAvailable(result.why_not);
#else
  AddReason(result.why_not, "seccomp: no filter for this architecture");
#endif
  return result;
}

ConfineResult ConfineToDirectory(int directory_fd) {
  ConfineResult result = ProbeConfinement();
  if (!result.landlock && !result.seccomp) return result;
  // Both need it when the process lacks CAP_SYS_ADMIN, and it is right in
  // any case: nothing the door could start would gain privileges.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    AddReason(result.why_not, ErrnoText("no_new_privs", errno));
    result.landlock = false;
    result.seccomp = false;
    return result;
  }
#if defined(YG_HAVE_LANDLOCK)
  if (result.landlock) result.landlock = ApplyLandlock(directory_fd, result.landlock_abi, result.why_not);
#endif
#if defined(YG_HAVE_SECCOMP)
  if (result.seccomp) result.seccomp = ApplySeccomp(result.why_not);
#endif
  return result;
}

#else  // not Linux

ConfineResult ProbeConfinement() {
  ConfineResult result;
  result.why_not = "not available on this system";
  return result;
}

ConfineResult ConfineToDirectory(int) { return ProbeConfinement(); }

#endif

}  // namespace yg
