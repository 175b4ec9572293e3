// The door's self-confinement on Linux: once everything outside the drop-file
// directory is open, file access is limited to that directory (Landlock) and
// the system calls a door never needs are refused (seccomp). Where the kernel
// lacks either the door goes on without it; the result says what is missing.
// On other systems nothing is confined and the result says so.
//
// What stays usable afterwards: every descriptor already open (files, their
// locks, a connected socket, the terminal), and files beneath the directory:
// read, write, create a regular file, truncate, list, remove, rename within.
// What does not: opening anything else, new sockets, running programs.
// Anything the C library would load or open lazily (the time zone, NSS,
// locales, the system log's reconnection) must be done before.
#ifndef YEARGATE_PLATFORM_POSIX_CONFINE_H_
#define YEARGATE_PLATFORM_POSIX_CONFINE_H_

#include <cstdint>
#include <string>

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
struct LandlockAccess {
  uint64_t handled_fs = 0;
  uint64_t handled_net = 0;
  uint64_t allowed_beneath = 0;
};
LandlockAccess LandlockAccessFor(int abi);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_POSIX_CONFINE_H_
