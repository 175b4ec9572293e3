/* The system calls of one door run and nothing else: the yardstick that
 * door_run_bench.sh times the door against.
 *
 * Run in a BBS directory, as the door is. The calls are those that
 * `strace -e trace=file,desc` shows for a plain door run, in the door's
 * order, with the door's paths (the working directory's, then the parts),
 * open flags, buffer sizes, locks and flushes:
 *   SIGPIPE and SIGXFSZ ignored;
 *   the screen: whether standard output is a console, the two banner lines;
 *   YEARGATE.CFG: looked at, opened, read whole (DropFileDir is line 1);
 *   the drop-file directory: looked at, opened and locked (flock) for the
 *   run; door.sys looked at, and where it is missing the directory listed
 *   and the one name equal to it ignoring case taken (the BBS's DOOR.SYS);
 *   the drop file looked at and opened; where the directory is not listed
 *   yet, DOORFILE.TMP looked at and the directory listed for a name equal
 *   to it ignoring case; DOORFILE.TMP made new and private (O_EXCL, 0600),
 *   then given the drop file's mode; YEARGATE.LOG looked at
 *   and opened (made where missing); the drop file read whole;
 *   the local date (/etc/localtime); the drop file and the configuration
 *   closed; the temporary file written, flushed to stable storage, closed;
 *   the log locked (OFD lock), its append position found (a Ctrl-Z among
 *   the last 128 bytes, or the end) and the line written;
 *   the replacement: both names looked at, the rename, the directory
 *   flushed; the log unlocked and closed; the directory's lock let go.
 * The drop file is written back as it was read and the log line names the
 * caller of line 10 with the level of line 15; the door's rules for fields,
 * ages and DOS names are left out on purpose.
 *
 * Exit code 0 on success, 1 with a message on standard error otherwise. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

enum { kReadChunk = 4096, kFileMax = 1 << 16, kAppendScan = 128, kPathMax = 4096 };

static void Fail(const char *what, const char *name) {
  fprintf(stderr, "door_run_baseline: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* Reads to the end (a short read of a disk file is its end), as the door's
 * host does for files. */
static size_t ReadWhole(int fd, char *buf, size_t size, const char *name) {
  size_t done = 0;
  while (done < size) {
    size_t room = size - done;
    ssize_t n = read(fd, buf + done, room < kReadChunk ? room : kReadChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read", name);
    if (n == 0) break;
    done += (size_t)n;
  }
  return done;
}

static void WriteFull(int fd, const char *buf, size_t count, const char *name) {
  while (count > 0) {
    ssize_t n = write(fd, buf, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", name);
    buf += n;
    count -= (size_t)n;
  }
}

/* Line `number` (from 1) of CR LF text, without its line end. */
static size_t Line(const char *data, size_t size, int number, const char **start) {
  size_t pos = 0;
  for (int n = 1; n < number && pos < size; ++n) {
    const char *lf = memchr(data + pos, '\n', size - pos);
    pos = lf == NULL ? size : (size_t)(lf - data) + 1;
  }
  size_t end = pos;
  while (end < size && data[end] != '\r' && data[end] != '\n') ++end;
  *start = data + pos;
  return end - pos;
}

static int LockLog(int fd, short type) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

static void Join(char *out, const char *dir, const char *name) {
  if ((size_t)snprintf(out, kPathMax, "%s/%s", dir, name) >= kPathMax) {
    errno = ENAMETOOLONG;
    Fail("path too long:", name);
  }
}

/* How many entries of `dir` equal `name` ignoring case, as a listing finds
 * them; `found` gets the first one's name. */
static int ListIgnoringCase(const char *dir, const char *name, char *found) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME);
  if (fd < 0) Fail("cannot list", dir);
  static char buf[1 << 16];
  int matches = 0;
  for (;;) {
    ssize_t n = getdents64(fd, buf, sizeof buf);
    if (n < 0) Fail("cannot list", dir);
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const struct dirent64 *e = (const struct dirent64 *)(buf + at);
      at += e->d_reclen;
      if (strcasecmp(e->d_name, name) == 0 && ++matches == 1) strcpy(found, e->d_name);
    }
  }
  close(fd);
  return matches;
}

int main(void) {
  static const char kBanner1[] = "Yeargate v1.00\r\n";
  static const char kBanner2[] = "Security level by age, for DOOR.SYS\r\n";
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct termios console;
  (void)ioctl(1, TCGETS, &console);
  WriteFull(1, kBanner1, sizeof kBanner1 - 1, "standard output");
  WriteFull(1, kBanner2, sizeof kBanner2 - 1, "standard output");

  char cwd[kPathMax];
  if (getcwd(cwd, sizeof cwd) == NULL) Fail("cannot find", "the working directory");
  struct stat st;
  char config_name[kPathMax], log_name[kPathMax];
  Join(config_name, cwd, "YEARGATE.CFG");
  Join(log_name, cwd, "YEARGATE.LOG");

  if (lstat(config_name, &st) != 0) Fail("cannot find", config_name);
  int config = open(config_name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (config < 0 || fstat(config, &st) != 0) Fail("cannot open", config_name);
  static char config_bytes[kFileMax];
  size_t config_size = ReadWhole(config, config_bytes, sizeof config_bytes, config_name);
  const char *dir_start;
  size_t dir_length = Line(config_bytes, config_size, 1, &dir_start);
  char relative[kPathMax], dir[kPathMax];
  if (dir_length == 0 || dir_length >= sizeof relative) {
    errno = EINVAL;
    Fail("no drop-file directory in", config_name);
  }
  for (size_t i = 0; i < dir_length; ++i) relative[i] = dir_start[i] == '\\' ? '/' : dir_start[i];
  relative[dir_length] = '\0';
  if (relative[0] == '/') {
    snprintf(dir, sizeof dir, "%s", relative);
  } else {
    Join(dir, cwd, relative);
  }

  if (lstat(dir, &st) != 0) Fail("cannot find", dir);
  int dir_lock = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_lock < 0) Fail("cannot open", dir);
  if (flock(dir_lock, LOCK_EX | LOCK_NB) != 0) Fail("cannot lock", dir);

  /* One listing at most, for the first name its spelling misses. */
  char drop_name[kPathMax], temp_name[kPathMax], host_name[256] = "door.sys", twin[256];
  int listed = 0;
  Join(drop_name, dir, host_name);
  if (lstat(drop_name, &st) != 0) {
    listed = 1;
    if (ListIgnoringCase(dir, "door.sys", host_name) != 1) {
      errno = ENOENT;
      Fail("no one entry answers to", drop_name);
    }
    Join(drop_name, dir, host_name);
    if (lstat(drop_name, &st) != 0) Fail("cannot find", drop_name);
  }
  int drop = open(drop_name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (drop < 0 || fstat(drop, &st) != 0) Fail("cannot open", drop_name);

  Join(temp_name, dir, "DOORFILE.TMP");
  if (!listed && lstat(temp_name, &st) != 0 && ListIgnoringCase(dir, "DOORFILE.TMP", twin) != 0) {
    errno = EEXIST;
    Fail("an entry answers to", temp_name);
  }
  int temp = open(temp_name, O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat temp_st, drop_st;
  if (temp < 0 || fstat(temp, &temp_st) != 0) Fail("cannot create", temp_name);
  if (fstat(drop, &drop_st) != 0) Fail("cannot look at", drop_name);
  if ((drop_st.st_mode & 07777) != (temp_st.st_mode & 07777) &&
      fchmod(temp, drop_st.st_mode & 0777) != 0) {
    Fail("cannot set the mode of", temp_name);
  }

  int log_flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  if (lstat(log_name, &st) != 0) log_flags |= O_CREAT;
  int log = open(log_name, log_flags, 0666);
  if (log < 0 || fstat(log, &st) != 0) Fail("cannot open", log_name);

  static char drop_bytes[kFileMax];
  size_t drop_size = ReadWhole(drop, drop_bytes, sizeof drop_bytes, drop_name);

  const char *name, *level;
  size_t name_length = Line(drop_bytes, drop_size, 10, &name);
  size_t level_length = Line(drop_bytes, drop_size, 15, &level);
  time_t now = time(NULL);
  struct tm today;
  localtime_r(&now, &today);
  char date[16];
  strftime(date, sizeof date, "%m-%d-%Y", &today);
  char line[640];
  int line_length = snprintf(line, sizeof line, "%.*s has been set to Sec. level %.*s on %s.\r\n",
                             (int)(name_length > 256 ? 256 : name_length), name,
                             (int)(level_length > 256 ? 256 : level_length), level, date);

  close(drop);
  close(config);
  WriteFull(temp, drop_bytes, drop_size, temp_name);
  if (fsync(temp) != 0) Fail("cannot flush", temp_name);
  if (close(temp) != 0) Fail("cannot close", temp_name);

  if (LockLog(log, F_WRLCK) != 0) Fail("cannot lock", log_name);
  off_t size = lseek(log, 0, SEEK_END);
  if (size < 0) Fail("cannot seek", log_name);
  if (size > 0) {
    off_t start = size > kAppendScan ? size - kAppendScan : 0;
    char tail[kAppendScan];
    if (lseek(log, start, SEEK_SET) < 0) Fail("cannot seek", log_name);
    size_t got = ReadWhole(log, tail, (size_t)(size - start), log_name);
    const char *ctrl_z = memchr(tail, 0x1A, got);
    off_t position = ctrl_z != NULL ? start + (ctrl_z - tail) : size;
    if (lseek(log, position, SEEK_SET) < 0) Fail("cannot seek", log_name);
  }
  WriteFull(log, line, (size_t)line_length, log_name);

  if (lstat(drop_name, &st) != 0 || lstat(temp_name, &st) != 0 || lstat(drop_name, &st) != 0) {
    Fail("cannot find", drop_name);
  }
  if (rename(temp_name, drop_name) != 0) Fail("cannot rename", temp_name);
  int dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) Fail("cannot open", dir);
  if (fsync(dir_fd) != 0 && errno != EINVAL) Fail("cannot flush", dir);
  close(dir_fd);

  LockLog(log, F_UNLCK);
  if (close(log) != 0) Fail("cannot close", log_name);
  close(dir_lock);
  return 0;
}
