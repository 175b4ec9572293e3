/* The file-system calls of one door run and nothing else: the yardstick
 * that door_run_bench.sh times the door against.
 *
 * Run in a BBS directory, as the door is. In the door's order, with the
 * door's open modes, buffer sizes, lock and flushes:
 *   open YEARGATE.CFG and read it (512-byte buffer; DropFileDir is its first
 *   line); open DOOR.SYS, create DOORFILE.TMP, open or create YEARGATE.LOG;
 *   read the drop file; close it; write the temporary file, flush it to
 *   stable storage, close it; rename it over DOOR.SYS and flush the
 *   directory; close the configuration; lock the log, find the append
 *   position (a Ctrl-Z among the last 128 bytes, or the end), write the line,
 *   unlock, close.
 * The drop file is written back as it was read and the log line names the
 * caller of line 10 with the level of line 15; the door's rules for fields,
 * ages and DOS names are left out on purpose.
 *
 * Exit code 0 on success, 1 with a message on standard error otherwise. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kConfigBuffer = 512, kDropChunk = 4096, kDropMax = 1 << 16, kAppendScan = 128 };

static void Fail(const char *what, const char *name) {
  fprintf(stderr, "door_run_baseline: %s %s: %s\n", what, name, strerror(errno));
  exit(1);
}

/* Reads until `count` bytes or the end, as the door's host does for files. */
static size_t ReadFull(int fd, char *buf, size_t count, const char *name) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, buf + done, count - done);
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
  return fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &fl);
}

int main(void) {
  static const char kConfig[] = "YEARGATE.CFG";
  static const char kLog[] = "YEARGATE.LOG";

  int config = open(kConfig, O_RDONLY | O_CLOEXEC);
  if (config < 0) Fail("cannot open", kConfig);
  char config_bytes[kConfigBuffer];
  size_t config_size = ReadFull(config, config_bytes, sizeof config_bytes, kConfig);
  const char *dir_start;
  size_t dir_length = Line(config_bytes, config_size, 1, &dir_start);

  char dir[256];
  if (dir_length == 0 || dir_length >= sizeof dir - 16) {
    errno = EINVAL;
    Fail("no drop-file directory in", kConfig);
  }
  for (size_t i = 0; i < dir_length; ++i) dir[i] = dir_start[i] == '\\' ? '/' : dir_start[i];
  dir[dir_length] = '\0';
  char drop_name[288], temp_name[288];
  snprintf(drop_name, sizeof drop_name, "%s/DOOR.SYS", dir);
  snprintf(temp_name, sizeof temp_name, "%s/DOORFILE.TMP", dir);

  int drop = open(drop_name, O_RDONLY | O_CLOEXEC);
  if (drop < 0) Fail("cannot open", drop_name);
  int temp = open(temp_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (temp < 0) Fail("cannot create", temp_name);
  int log = open(kLog, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (log < 0) Fail("cannot open", kLog);

  static char drop_bytes[kDropMax];
  size_t drop_size = 0;
  for (;;) {
    size_t room = sizeof drop_bytes - drop_size;
    size_t got = ReadFull(drop, drop_bytes + drop_size, room < kDropChunk ? room : kDropChunk,
                          drop_name);
    drop_size += got;
    if (got == 0 || drop_size == sizeof drop_bytes) break;
  }
  close(drop);

  WriteFull(temp, drop_bytes, drop_size, temp_name);
  if (fsync(temp) != 0) Fail("cannot flush", temp_name);
  if (close(temp) != 0) Fail("cannot close", temp_name);
  if (rename(temp_name, drop_name) != 0) Fail("cannot rename", temp_name);
  int dir_fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) Fail("cannot open", dir);
  if (fsync(dir_fd) != 0 && errno != EINVAL) Fail("cannot flush", dir);
  close(dir_fd);
  close(config);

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

  if (LockLog(log, F_WRLCK) != 0) Fail("cannot lock", kLog);
  off_t size = lseek(log, 0, SEEK_END);
  if (size < 0) Fail("cannot seek", kLog);
  off_t start = size > kAppendScan ? size - kAppendScan : 0;
  off_t position = size;
  if (size > 0) {
    char tail[kAppendScan];
    if (lseek(log, start, SEEK_SET) < 0) Fail("cannot seek", kLog);
    size_t got = ReadFull(log, tail, (size_t)(size - start), kLog);
    const char *ctrl_z = memchr(tail, 0x1A, got);
    if (ctrl_z != NULL) position = start + (ctrl_z - tail);
  }
  if (lseek(log, position, SEEK_SET) < 0) Fail("cannot seek", kLog);
  WriteFull(log, line, (size_t)line_length, kLog);
  LockLog(log, F_UNLCK);
  if (close(log) != 0) Fail("cannot close", kLog);
  return 0;
}
