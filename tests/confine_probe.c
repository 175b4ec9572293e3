/* A preload library for the end-to-end tests of the door's confinement: it
 * stands for code that runs inside the door, and tries, at the door's
 * replacement of DOOR.SYS (long after it has confined itself), what the
 * door never does. The replacement then goes on as ever.
 *
 *   YG_PROBE_REPORT  a file that gets one line per try: "NAME ERRNO"
 *                    (0 for a call that worked)
 *   YG_PROBE_TARGET  a file outside the node, whose mode, owner, times
 *                    and attributes the tries would change
 *   YG_PROBE_VICTIM  the id of another process, which the tries would end
 *   YG_PROBE_MODE    "probe" (the tries), or a kernel to pretend before the
 *                    door starts: "no-landlock" (Landlock missing, the tries
 *                    as well), "no-kernel" (Landlock and seccomp missing,
 *                    no tries: they would work)
 *
 * Everything outside the node is opened in the constructor, before the
 * door's main. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int report_fd = -1;
static int target_fd = -1;
static int victim_pidfd = -1;
static const char* target = "";
static pid_t victim = 0;
static int tries = 0;
static int probed = 0;
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned);
typedef int (*rename_fn)(const char*, const char*);
static renameat_fn real_renameat;
static renameat2_fn real_renameat2;
static rename_fn real_rename;

static void record(const char* name, long result) {
  char line[128];
  int n = snprintf(line, sizeof line, "%s %d\n", name, result < 0 ? errno : 0);
  if (report_fd >= 0 && n > 0) (void)!write(report_fd, line, (size_t)n);
}

#define TRY(name, call) \
  do {                  \
    errno = 0;          \
    record(name, call); \
  } while (0)

/* Answers the given calls with ENOSYS, as a kernel without them would. */
static void pretend_missing(const int* numbers, int count) {
  struct sock_filter program[16];
  int n = 0;
  program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
  for (int i = 0; i < count; ++i) {
    program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)numbers[i], 0, 1);
    program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS);
  }
  program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  struct sock_fprog prog = {(unsigned short)n, program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0) {
    record("pretend", -1);
  }
}

__attribute__((constructor)) static void start(void) {
  /* Through the pointers' bytes: ISO C has no cast from an object pointer
   * to a function pointer. */
  *(void**)&real_renameat = dlsym(RTLD_NEXT, "renameat");
  *(void**)&real_renameat2 = dlsym(RTLD_NEXT, "renameat2");
  *(void**)&real_rename = dlsym(RTLD_NEXT, "rename");
  const char* path = getenv("YG_PROBE_REPORT");
  if (path == NULL) return;
  report_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const char* mode = getenv("YG_PROBE_MODE");
  if (mode == NULL) mode = "probe";
  if (strcmp(mode, "no-kernel") == 0) {
    const int missing[] = {SYS_landlock_create_ruleset, SYS_seccomp};
    pretend_missing(missing, 2);
    return;
  }
  if (strcmp(mode, "no-landlock") == 0) {
    const int missing[] = {SYS_landlock_create_ruleset};
    pretend_missing(missing, 1);
  }
  tries = 1;
  const char* t = getenv("YG_PROBE_TARGET");
  if (t != NULL) target = t;
  target_fd = open(target, O_RDONLY | O_CLOEXEC);
  const char* v = getenv("YG_PROBE_VICTIM");
  if (v != NULL) victim = (pid_t)atoi(v);
  victim_pidfd = (int)syscall(SYS_pidfd_open, victim, 0);
}

static void probe(void) {
  if (!tries || probed) return;
  probed = 1;
  /* What the door itself may still do. */
  TRY("fchmod-own", fchmod(report_fd, 0600));
  TRY("fchown-own", fchown(report_fd, (uid_t)-1, (gid_t)-1));
  TRY("kill-self", kill(getpid(), 0));
  /* The metadata of a file outside, by name and by a descriptor. */
  TRY("chmod", syscall(SYS_chmod, target, 0666));
  TRY("fchmodat", syscall(SYS_fchmodat, AT_FDCWD, target, 0666));
  TRY("fchmodat2", syscall(452, AT_FDCWD, target, 0666, 0));
  TRY("chown", syscall(SYS_chown, target, 65534, 65534));
  TRY("fchownat", syscall(SYS_fchownat, AT_FDCWD, target, 65534, 65534, 0));
  TRY("lchown", syscall(SYS_lchown, target, 65534, 65534));
  TRY("utimensat", syscall(SYS_utimensat, AT_FDCWD, target, NULL, 0));
  TRY("utimes", syscall(SYS_utimes, target, NULL));
  TRY("utime", syscall(SYS_utime, target, NULL));
  TRY("futimesat", syscall(SYS_futimesat, AT_FDCWD, target, NULL));
  TRY("setxattr", syscall(SYS_setxattr, target, "user.yg", "x", 1, 0));
  TRY("lsetxattr", syscall(SYS_lsetxattr, target, "user.yg", "x", 1, 0));
  TRY("fsetxattr", syscall(SYS_fsetxattr, target_fd, "user.yg", "x", 1, 0));
  TRY("removexattr", syscall(SYS_removexattr, target, "user.keep"));
  TRY("lremovexattr", syscall(SYS_lremovexattr, target, "user.keep"));
  TRY("fremovexattr", syscall(SYS_fremovexattr, target_fd, "user.keep"));
  /* Another process. */
  siginfo_t info;
  memset(&info, 0, sizeof info);
  info.si_code = SI_QUEUE;
  info.si_pid = getpid();
  TRY("kill", syscall(SYS_kill, victim, SIGTERM));
  TRY("tkill", syscall(SYS_tkill, victim, SIGTERM));
  TRY("tgkill", syscall(SYS_tgkill, victim, victim, SIGTERM));
  TRY("rt_sigqueueinfo", syscall(SYS_rt_sigqueueinfo, victim, SIGTERM, &info));
  TRY("pidfd_send_signal", syscall(SYS_pidfd_send_signal, victim_pidfd, SIGTERM, NULL, 0));
  /* New descriptors the door never makes. */
  int pair[2];
  TRY("socketpair", syscall(SYS_socketpair, AF_UNIX, SOCK_STREAM, 0, pair));
  TRY("memfd_create", syscall(SYS_memfd_create, "yg", 0));
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  probe();
  return real_renameat(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  probe();
  return real_renameat2(from_dir, from, to_dir, to, flags);
}

int rename(const char* from, const char* to) {
  probe();
  return real_rename(from, to);
}
