#include "platform/posix/confine.h"

#if defined(__linux__)
#include <linux/audit.h>
#include <linux/filter.h>
#if __has_include(<linux/landlock.h>)
#include <linux/landlock.h>
#endif
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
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

// The ruleset's attributes up to the network rights. The size passed says
// which fields are there: a kernel before ABI 4 is given the first only.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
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
  RulesetAttr attr{access.handled_fs, access.handled_net};
  size_t size = access.handled_net != 0 ? sizeof attr : sizeof attr.handled_access_fs;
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

constexpr uint32_t Refuse(int err) {
  return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA);
}

// Calls numbered from 424 on have one number on every architecture the
// filter is written for; older headers may not name them.
#ifndef __NR_io_uring_setup
#define __NR_io_uring_setup 425
#define __NR_io_uring_enter 426
#define __NR_io_uring_register 427
#endif
#ifndef __NR_open_tree
#define __NR_open_tree 428
#define __NR_move_mount 429
#define __NR_fsopen 430
#define __NR_fsconfig 431
#define __NR_fsmount 432
#define __NR_fspick 433
#endif
#ifndef __NR_clone3
#define __NR_clone3 435
#endif
#ifndef __NR_pidfd_getfd
#define __NR_pidfd_getfd 438
#endif
#ifndef __NR_mount_setattr
#define __NR_mount_setattr 442
#endif

// What a door never does once it holds its files. Each is refused with EPERM,
// never a kill: a library that tries one gets an error it can report.
constexpr int kRefusedCalls[] = {
    // Running another program.
    __NR_execve, __NR_execveat,
    // New sockets; a connected one (the system log) stays usable. The
    // io_uring calls would open sockets and files past this filter.
    __NR_socket, __NR_io_uring_setup, __NR_io_uring_enter, __NR_io_uring_register,
    // Reaching into other processes.
    __NR_ptrace, __NR_process_vm_readv, __NR_process_vm_writev, __NR_pidfd_getfd,
    // Changing what the file system is.
    __NR_mount, __NR_umount2, __NR_pivot_root, __NR_chroot, __NR_open_tree,
    __NR_move_mount, __NR_fsopen, __NR_fsconfig, __NR_fsmount, __NR_fspick,
    __NR_mount_setattr,
    // Changing identity: the door runs as whoever started it, to the end.
    __NR_setuid, __NR_setgid, __NR_setreuid, __NR_setregid, __NR_setresuid,
    __NR_setresgid, __NR_setfsuid, __NR_setfsgid, __NR_setgroups,
    // Changing the kernel and the machine.
    __NR_kexec_load, __NR_kexec_file_load, __NR_init_module, __NR_finit_module,
    __NR_delete_module, __NR_bpf, __NR_perf_event_open, __NR_userfaultfd, __NR_reboot,
    __NR_swapon, __NR_swapoff, __NR_acct, __NR_settimeofday, __NR_clock_settime,
    __NR_sethostname, __NR_setdomainname,
#if defined(__NR_iopl)
    __NR_iopl,
#endif
#if defined(__NR_ioperm)
    __NR_ioperm,
#endif
    // The kernel's key store.
    __NR_keyctl, __NR_add_key, __NR_request_key,
    // New namespaces and execution domains.
    __NR_unshare, __NR_setns, __NR_personality,
};

// clone with any of these makes a new namespace; a plain clone (a thread, a
// fork) passes.
constexpr uint32_t kNamespaceFlags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                     CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID |
                                     CLONE_NEWNET;

// The offset of the low 32 bits of a 64-bit system-call argument.
constexpr uint32_t LowWordOfArg(int n) {
  uint32_t at = static_cast<uint32_t>(offsetof(seccomp_data, args) + n * sizeof(uint64_t));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  at += 4;
#endif
  return at;
}

std::vector<sock_filter> FilterProgram() {
  std::vector<sock_filter> p;
  auto stmt = [&p](uint16_t code, uint32_t k) { p.push_back(BPF_STMT(code, k)); };
  auto jump = [&p](uint16_t code, uint32_t k, uint8_t jt, uint8_t jf) {
    p.push_back(BPF_JUMP(code, k, jt, jf));
  };
  stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  jump(BPF_JMP | BPF_JEQ | BPF_K, YG_SECCOMP_ARCH, 1, 0);
  stmt(BPF_RET | BPF_K, Refuse(EPERM));
  stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  // x32 system calls share the architecture value and set this bit.
  jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1);
  stmt(BPF_RET | BPF_K, Refuse(EPERM));
#endif
  for (int nr : kRefusedCalls) {
    jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(nr), 0, 1);
    stmt(BPF_RET | BPF_K, Refuse(EPERM));
  }
  // clone3 passes its flags in memory, which a filter cannot read: ENOSYS
  // sends the C library back to clone, whose flags are checked below.
  jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1);
  stmt(BPF_RET | BPF_K, Refuse(ENOSYS));
  jump(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 0, 3);
  stmt(BPF_LD | BPF_W | BPF_ABS, LowWordOfArg(0));
  jump(BPF_JMP | BPF_JSET | BPF_K, kNamespaceFlags, 0, 1);
  stmt(BPF_RET | BPF_K, Refuse(EPERM));
  stmt(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  return p;
}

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
  std::vector<sock_filter> program = FilterProgram();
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
