/* A preload library for the reliability loops: it counts the door's
 * file-system calls and, at call N, makes the call fail with a chosen errno,
 * takes only part of a write and then reports a full disk, or kills the
 * process before or after the call.
 *
 * Driven by the environment:
 *   YG_SHIM_LOG     file that gets one line per counted call: "N op detail"
 *   YG_SHIM_AT      the call to act on, from 1 (0 or unset: none)
 *   YG_SHIM_ACTION  fail | full | kill | kill-after
 *                   fail: call N fails with YG_SHIM_ERRNO
 *                   full: the disk fills up at call N, a write: it takes half
 *                         its bytes; later writes take only bytes that
 *                         overwrite ones their file has, and then fail with
 *                         ENOSPC
 *                   kill: SIGKILL before call N runs; kill-after: right after
 *   YG_SHIM_ERRNO   errno name (ENOSPC, EIO, ...) or number
 *   YG_SHIM_TIME    seconds since the epoch that time() reports
 *
 * The *at forms (openat, fstatat, renameat, unlinkat, readlinkat,
 * faccessat) count as the calls they stand for, whatever directory handle
 * they are relative to; a descriptor duplicated from a counted one is
 * counted too. Standard input, output and error are not counted, nor is any
 * descriptor that the door did not get from a counted open. A directory
 * counts at its opening and its first readdir or getdents64 only, so that
 * the count does not depend on how many entries a shared directory such as
 * /tmp holds.
 *
 * The state below is the shim's own, one copy per door process. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#define MAX_FDS 1024
#define MAX_STREAMS 64

static long call_count;
static long act_at;
static int action; /* 0 none, 1 fail, 2 full, 3 kill, 4 kill-after */
static int fault_errno;
static int disk_full;
static int configured;
static int log_fd = -1;
static char fd_paths[MAX_FDS][256];
static unsigned char fd_counted[MAX_FDS];
static unsigned char fd_listed[MAX_FDS]; /* getdents64 seen on it since its open */
static DIR* streams_seen[MAX_STREAMS];
static int streams_used;

static const struct {
  const char* name;
  int value;
} errno_names[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EROFS", EROFS},
    {"EPERM", EPERM},   {"EMFILE", EMFILE}, {"ENOENT", ENOENT}, {"EBUSY", EBUSY},
    {"EXDEV", EXDEV},   {"EINVAL", EINVAL}, {"ENOLCK", ENOLCK}, {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM}, {"EDQUOT", EDQUOT}, {"EINTR", EINTR},
};

static void* real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (f == NULL) abort();
  return f;
}

/* dlsym gives an object pointer; POSIX lets it be copied into a function
 * pointer. */
#define REAL(ret, name, ...)                  \
  static ret (*real_##name)(__VA_ARGS__);    \
  if (real_##name == NULL) {                 \
    void* found = real(#name);               \
    memcpy(&real_##name, &found, sizeof found); \
  }

/* The same, for a parameter list written whole: "(int fd, off_t length)". */
#define REAL_CALL(ret, name, params)           \
  static ret(*real_##name) params;             \
  if (real_##name == NULL) {                   \
    void* found = real(#name);                 \
    memcpy(&real_##name, &found, sizeof found); \
  }

static void configure(void) {
  if (configured) return;
  configured = 1;
  const char* at = getenv("YG_SHIM_AT");
  act_at = at != NULL ? atol(at) : 0;
  const char* a = getenv("YG_SHIM_ACTION");
  if (a == NULL || strcmp(a, "fail") == 0) action = 1;
  if (a != NULL && strcmp(a, "full") == 0) action = 2;
  if (a != NULL && strcmp(a, "kill") == 0) action = 3;
  if (a != NULL && strcmp(a, "kill-after") == 0) action = 4;
  if (act_at <= 0) action = 0;
  const char* e = getenv("YG_SHIM_ERRNO");
  fault_errno = EIO;
  if (e != NULL) {
    fault_errno = atoi(e);
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i) {
      if (strcmp(errno_names[i].name, e) == 0) fault_errno = errno_names[i].value;
    }
  }
  const char* log = getenv("YG_SHIM_LOG");
  if (log != NULL) {
    REAL(int, open, const char*, int, ...);
    log_fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

static void note(const char* op, const char* detail) {
  if (log_fd < 0) return;
  char line[512];
  int n = snprintf(line, sizeof line, "%ld %s %s\n", call_count, op, detail);
  if (n < 0) return;
  if ((size_t)n > sizeof line) n = sizeof line;
  REAL(ssize_t, write, int, const void*, size_t);
  ssize_t ignored = real_write(log_fd, line, (size_t)n);
  (void)ignored;
}

static void die(void) {
  REAL(int, kill, pid_t, int);
  real_kill(getpid(), SIGKILL);
  _exit(137);
}

/* What to do with the call being made: 0 run it, 1 fail it with
 * fault_errno, 2 it is the call where the disk fills up. */
static int begin(const char* op, const char* detail) {
  configure();
  ++call_count;
  note(op, detail);
  if (call_count != act_at) return 0;
  switch (action) {
    case 1: return 1;
    case 2: return 2;
    case 3: die(); return 0;
    default: return 0;
  }
}

static void end(void) {
  if (call_count == act_at && action == 4) die();
}

static int counted_fd(int fd) {
  return fd > 2 && fd < MAX_FDS && fd != log_fd && fd_counted[fd];
}

static const char* fd_detail(int fd, char* buf, size_t size, const char* extra) {
  snprintf(buf, size, "%s%s", fd >= 0 && fd < MAX_FDS ? fd_paths[fd] : "?", extra);
  return buf;
}

static void remember(int fd, const char* path) {
  if (fd <= 2 || fd >= MAX_FDS) return;
  fd_counted[fd] = 1;
  fd_listed[fd] = 0;
  size_t n = strnlen(path, sizeof fd_paths[fd] - 1);
  memmove(fd_paths[fd], path, n);
  fd_paths[fd][n] = '\0';
}

/* A name relative to a directory handle, as a path where the handle is
 * known: "dir/name". */
static const char* at_path(int dir, const char* path, char* buf, size_t size) {
  if (path == NULL) path = "";
  if (path[0] == '/' || dir == AT_FDCWD || dir < 0 || dir >= MAX_FDS || !fd_counted[dir]) {
    snprintf(buf, size, "%s", path);
  } else {
    snprintf(buf, size, "%s/%s", fd_paths[dir], path);
  }
  return buf;
}

static int counted_open(int dir, const char* path, int flags, mode_t mode) {
  REAL(int, openat, int, const char*, int, ...);
  configure();
  char where[300];
  at_path(dir, path, where, sizeof where);
  char detail[320];
  snprintf(detail, sizeof detail, "%s%s", where, (flags & O_CREAT) ? " create" : "");
  int what = begin("open", detail);
  if (what == 1) {
    errno = fault_errno;
    end();
    return -1;
  }
  int fd = real_openat(dir, path, flags, mode);
  if (fd >= 0) remember(fd, where);
  end();
  return fd;
}

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return counted_open(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return counted_open(AT_FDCWD, path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return counted_open(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return counted_open(dir, path, flags, mode);
}

int close(int fd) {
  REAL(int, close, int);
  configure();
  if (!counted_fd(fd)) return real_close(fd);
  char detail[300];
  int what = begin("close", fd_detail(fd, detail, sizeof detail, ""));
  fd_counted[fd] = 0;
  fd_listed[fd] = 0;
  int rc = real_close(fd);
  if (what == 1) {
    /* The descriptor is gone all the same, as Linux does it. */
    errno = fault_errno;
    rc = -1;
  }
  end();
  return rc;
}

ssize_t write(int fd, const void* buf, size_t count) {
  REAL(ssize_t, write, int, const void*, size_t);
  configure();
  if (!counted_fd(fd)) return real_write(fd, buf, count);
  char detail[300];
  int what = begin("write", fd_detail(fd, detail, sizeof detail, ""));
  ssize_t n;
  if (what == 1) {
    errno = fault_errno;
    n = -1;
  } else if (what == 2) {
    /* The disk fills up within this write. */
    disk_full = 1;
    n = count / 2 > 0 ? real_write(fd, buf, count / 2) : 0;
    if (n == 0 && count > 0) {
      errno = ENOSPC;
      n = -1;
    }
  } else if (disk_full && count > 0) {
    /* A full disk still takes bytes over ones the file already has. */
    REAL(int, fstat, int, struct stat*);
    REAL(off_t, lseek, int, off_t, int);
    struct stat st;
    off_t at = real_lseek(fd, 0, SEEK_CUR);
    size_t room = 0;
    if (real_fstat(fd, &st) == 0 && at >= 0 && st.st_size > at) room = (size_t)(st.st_size - at);
    if (room == 0) {
      errno = ENOSPC;
      n = -1;
    } else {
      n = real_write(fd, buf, count < room ? count : room);
    }
  } else {
    n = real_write(fd, buf, count);
  }
  end();
  return n;
}

/* The calls that follow one pattern, from one table: counted (those on a
 * descriptor only when the door got it from a counted open), noted with
 * their detail, failed with fault_errno at their turn, run otherwise.
 *   X(return type, name, op as noted, value on failure, (parameters),
 *     (arguments), skip: run uncounted when true, detail)
 * A detail may use `where`, 600 bytes of the wrapper's own. */
#define ON_FD(fd, extra) fd_detail(fd, where, sizeof where, extra)
#define AT(dir, path) at_path(dir, path, where, sizeof where)
#define TWO(olddir, from, newdir, to) two_paths(where, sizeof where, olddir, from, newdir, to)
#define UNCOUNTED(fd) (!counted_fd(fd))
#define WRAPPED_CALLS(X)                                                                      \
  X(ssize_t, read, "read", -1, (int fd, void* buf, size_t count), (fd, buf, count),           \
    UNCOUNTED(fd), ON_FD(fd, ""))                                                              \
  X(off_t, lseek, "lseek", -1, (int fd, off_t offset, int whence), (fd, offset, whence),      \
    UNCOUNTED(fd), ON_FD(fd, ""))                                                              \
  X(int, ftruncate, "ftruncate", -1, (int fd, off_t length), (fd, length), UNCOUNTED(fd),     \
    ON_FD(fd, ""))                                                                             \
  X(int, fsync, "fsync", -1, (int fd), (fd), UNCOUNTED(fd), ON_FD(fd, ""))                    \
  X(int, fdatasync, "fsync", -1, (int fd), (fd), UNCOUNTED(fd), ON_FD(fd, " data"))           \
  X(int, fstat, "fstat", -1, (int fd, struct stat* st), (fd, st), UNCOUNTED(fd),              \
    ON_FD(fd, ""))                                                                             \
  X(int, flock, "lock", -1, (int fd, int op), (fd, op), UNCOUNTED(fd), ON_FD(fd, ""))         \
  X(int, fchmod, "fchmod", -1, (int fd, mode_t mode), (fd, mode), UNCOUNTED(fd),              \
    ON_FD(fd, ""))                                                                             \
  X(int, fchown, "fchown", -1, (int fd, uid_t owner, gid_t group), (fd, owner, group),        \
    UNCOUNTED(fd), ON_FD(fd, ""))                                                              \
  X(int, stat, "stat", -1, (const char* path, struct stat* st), (path, st), 0, path)          \
  X(int, lstat, "lstat", -1, (const char* path, struct stat* st), (path, st), 0, path)        \
  X(int, faccessat, "access", -1, (int dir, const char* path, int mode, int flags),           \
    (dir, path, mode, flags), 0, AT(dir, path))                                                \
  X(ssize_t, readlink, "readlink", -1, (const char* path, char* buf, size_t size),            \
    (path, buf, size), 0, path)                                                                \
  X(ssize_t, readlinkat, "readlink", -1, (int dir, const char* path, char* buf, size_t size),  \
    (dir, path, buf, size), 0, AT(dir, path))                                                  \
  X(int, rename, "rename", -1, (const char* from, const char* to), (from, to), 0,             \
    TWO(AT_FDCWD, from, AT_FDCWD, to))                                                         \
  X(int, renameat, "rename", -1, (int olddir, const char* from, int newdir, const char* to),  \
    (olddir, from, newdir, to), 0, TWO(olddir, from, newdir, to))                              \
  X(int, renameat2, "rename", -1,                                                              \
    (int olddir, const char* from, int newdir, const char* to, unsigned flags),                \
    (olddir, from, newdir, to, flags), 0, TWO(olddir, from, newdir, to))                       \
  X(int, unlink, "unlink", -1, (const char* path), (path), 0, path)                           \
  X(int, unlinkat, "unlink", -1, (int dir, const char* path, int flags), (dir, path, flags),  \
    0, AT(dir, path))                                                                          \
  X(char*, getcwd, "getcwd", NULL, (char* buf, size_t size), (buf, size), 0, "")              \
  X(DIR*, opendir, "opendir", NULL, (const char* path), (path), 0, path)

/* "from to", each relative to its directory handle. */
static const char* two_paths(char* buf, size_t size, int olddir, const char* from, int newdir,
                             const char* to) {
  char a[300], b[300];
  snprintf(buf, size, "%s %s", at_path(olddir, from, a, sizeof a),
           at_path(newdir, to, b, sizeof b));
  return buf;
}

#define WRAP(ret, name, op, fail, params, args, skip, detail) \
  ret name params {                                           \
    REAL_CALL(ret, name, params);                             \
    configure();                                              \
    if (skip) return real_##name args;                        \
    char where[600];                                          \
    (void)where;                                              \
    ret rc;                                                   \
    if (begin(op, detail) == 1) {                             \
      errno = fault_errno;                                    \
      rc = fail;                                              \
    } else {                                                  \
      rc = real_##name args;                                  \
    }                                                         \
    end();                                                    \
    return rc;                                                \
  }
WRAPPED_CALLS(WRAP)
#undef WRAP

/* The 64-bit names are the same calls where off_t is 64 bits already. */
int fstat64(int fd, struct stat64* st) { return fstat(fd, (struct stat*)st); }

/* fstatat: a look at an open file (an empty name with AT_EMPTY_PATH) counts
 * as fstat, on a counted descriptor only; a name counts as stat or lstat. */
int fstatat(int dir, const char* path, struct stat* st, int flags) {
  REAL(int, fstatat, int, const char*, struct stat*, int);
  configure();
  const int self = path[0] == '\0' && (flags & AT_EMPTY_PATH);
  if (self && !counted_fd(dir)) return real_fstatat(dir, path, st, flags);
  char where[300];
  int what;
  if (self) {
    what = begin("fstat", fd_detail(dir, where, sizeof where, ""));
  } else {
    what = begin((flags & AT_SYMLINK_NOFOLLOW) ? "lstat" : "stat",
                 at_path(dir, path, where, sizeof where));
  }
  int rc;
  if (what == 1) {
    errno = fault_errno;
    rc = -1;
  } else {
    rc = real_fstatat(dir, path, st, flags);
  }
  end();
  return rc;
}

int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
  return fstatat(dir, path, (struct stat*)st, flags);
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  REAL(int, fcntl, int, int, ...);
  configure();
  if (!counted_fd(fd)) return real_fcntl(fd, cmd, arg);
  int locking = cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW;
  char detail[300];
  int what = begin(locking ? "lock" : "fcntl", fd_detail(fd, detail, sizeof detail, ""));
  int rc;
  if (what == 1) {
    errno = fault_errno;
    rc = -1;
  } else {
    rc = real_fcntl(fd, cmd, arg);
    /* A duplicate is the same open file: counted as its original is. */
    if (rc >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC)) remember(rc, fd_paths[fd]);
  }
  end();
  return rc;
}

DIR* fdopendir(int fd) {
  REAL(DIR*, fdopendir, int);
  configure();
  if (!counted_fd(fd)) return real_fdopendir(fd);
  char detail[300];
  int what = begin("fdopendir", fd_detail(fd, detail, sizeof detail, ""));
  DIR* d;
  if (what == 1) {
    errno = fault_errno;
    d = NULL;
  } else {
    d = real_fdopendir(fd);
    /* The stream owns the descriptor now; closedir closes it unseen. */
    if (d != NULL) fd_counted[fd] = 0;
  }
  end();
  return d;
}

struct dirent* readdir(DIR* d) {
  REAL(struct dirent*, readdir, DIR*);
  configure();
  for (int i = 0; i < streams_used; ++i) {
    if (streams_seen[i] == d) return real_readdir(d);
  }
  if (streams_used < MAX_STREAMS) streams_seen[streams_used++] = d;
  int what = begin("readdir", "");
  struct dirent* e;
  if (what == 1) {
    errno = fault_errno;
    e = NULL;
  } else {
    e = real_readdir(d);
  }
  end();
  return e;
}

/* The kernel's directory records, read straight: counted at the first call
 * on each open of a directory, as readdir is. */
ssize_t getdents64(int fd, void* buf, size_t size) {
  REAL(ssize_t, getdents64, int, void*, size_t);
  configure();
  if (!counted_fd(fd) || fd_listed[fd]) return real_getdents64(fd, buf, size);
  fd_listed[fd] = 1;
  char detail[300];
  int what = begin("readdir", fd_detail(fd, detail, sizeof detail, ""));
  ssize_t n;
  if (what == 1) {
    errno = fault_errno;
    n = -1;
  } else {
    n = real_getdents64(fd, buf, size);
  }
  end();
  return n;
}

int closedir(DIR* d) {
  REAL(int, closedir, DIR*);
  for (int i = 0; i < streams_used; ++i) {
    if (streams_seen[i] == d) {
      streams_seen[i] = streams_seen[--streams_used];
      break;
    }
  }
  return real_closedir(d);
}

time_t time(time_t* out) {
  const char* fixed = getenv("YG_SHIM_TIME");
  time_t now;
  if (fixed != NULL) {
    now = (time_t)atoll(fixed);
  } else {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  if (out != NULL) *out = now;
  return now;
}
