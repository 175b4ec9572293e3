// The door's self-confinement on Linux: once everything outside the drop-file
// directory is open, file access is limited to that directory (Landlock) and
// the system calls a door never needs are refused (seccomp). Where the kernel
// lacks either the door goes on without it; the result says what is missing.
// On other systems nothing is confined and the result says so.
//
// What stays usable afterwards: every descriptor already open (files, their
// locks, their mode and owner, a connected socket, the terminal), and files
// beneath the directory: read, write, create a regular file, truncate, list,
// remove, rename within. What does not: opening anything else, changing any
// file's mode, owner, times or attributes by path, new sockets or pipes,
// memory files, new processes or threads, signals to other processes,
// running programs.
// Anything the C library would load or open lazily (the time zone, NSS,
// locales, the system log's reconnection) must be done before.
#ifndef YEARGATE_PLATFORM_POSIX_CONFINE_H_
#define YEARGATE_PLATFORM_POSIX_CONFINE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace yg {

// A sanitizer build never confines itself: its leak check at exit needs
// ptrace and /proc, which confinement refuses. Such builds are for tests.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kConfinesItself = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kConfinesItself = false;
#else
inline constexpr bool kConfinesItself = true;
#endif
#else
inline constexpr bool kConfinesItself = true;
#endif

struct ConfineResult {
  bool landlock = false;  // file access is (or can be) limited to the directory
  bool seccomp = false;   // the system-call filter is (or can be) in force
  int landlock_abi = 0;   // the kernel's Landlock version, 0 without Landlock
  std::string why_not;    // what is missing and why; empty when both are there
};

// Limits this process, and every process it starts, to file access beneath
// the directory open as directory_fd, and installs the system-call filter.
// Call it while the process has one thread: Landlock and the filter bind the
// calling thread and its later children only. Never fails: what could not be
// applied is false in the result, with the reason in why_not.
ConfineResult ConfineToDirectory(int directory_fd);

// What ConfineToDirectory would apply on this kernel, without applying it.
ConfineResult ProbeConfinement();

// The Landlock access rights used for a kernel of the given ABI version:
// handled (denied unless a rule allows them), and allowed beneath the
// directory. Every file-system right the version knows is handled; on ABI 4
// and later TCP bind and connect are handled as well, with no rule allowing
// them.
// On ABI 6 and later signals are scoped as well: the door may signal no
// process outside its own Landlock domain.
struct LandlockAccess {
  uint64_t handled_fs = 0;
  uint64_t handled_net = 0;
  uint64_t allowed_beneath = 0;
  uint64_t scoped = 0;
};
LandlockAccess LandlockAccessFor(int abi);

// ---- The system-call filter ----------------------------------------------------
// An allow-list: the calls the door makes once it has confined itself, and
// nothing else. The policy is one table; the filter the kernel runs is made
// from it as a balanced binary tree over the call number, after the checks
// of the architecture and, on x86_64, of the x32 numbers.

// One classic BPF instruction, laid out as the kernel's sock_filter.
struct FilterInstruction {
  uint16_t code;
  uint8_t jt;
  uint8_t jf;
  uint32_t k;
};

// What the filter does with one call number. kArgIn lets the call through
// when the low 32 bits of argument `arg` are one of `values`; kArgZero when
// the whole argument is 0 (a null pointer); otherwise it is refused with
// `err`, as a kRefuse always is.
struct CallRule {
  enum class Kind : uint8_t { kAllow, kRefuse, kArgIn, kArgZero };
  uint32_t nr = 0;
  Kind kind = Kind::kAllow;
  uint8_t arg = 0;
  int err = 0;
  std::vector<uint32_t> values;
};

struct FilterPolicy {
  uint32_t arch = 0;            // the AUDIT_ARCH value; 0: no filter for this build
  std::vector<CallRule> rules;  // sorted by number, at most one a number
  int refuse_err = 0;           // a number without a rule, up to newest_known
  uint32_t newest_known = 0;    // numbers above it are refused with ENOSYS
};

// The door's policy for a process with this id (its main thread's too):
// the signals it may send go to itself only.
FilterPolicy DoorFilterPolicy(int32_t self);

// The verdict (a seccomp return value) the policy gives a call, looked up
// in the table itself; the filter must give the same for every call.
uint32_t PolicyVerdict(const FilterPolicy& policy, uint32_t arch, uint32_t nr,
                       const uint64_t (&args)[6]);

// The filter program of a policy.
std::vector<FilterInstruction> BuildFilter(const FilterPolicy& policy);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_POSIX_CONFINE_H_
