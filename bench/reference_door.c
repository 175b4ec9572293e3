/* The door's whole job as a minimal C program, with the door's whole
 * safety (Linux on x86_64): the
 * yardstick that door_run_bench.sh times the door against, after checking
 * on every case that both write the same DOOR.SYS and YEARGATE.LOG.
 *
 * Run in a BBS directory, as the door is. What it does, in order:
 *   SIGPIPE and SIGXFSZ ignored; the system log opened and connected
 *   (LOG_NDELAY); whether standard output is a terminal; the two banner
 *   lines, in one write.
 *   Before each open of a file another account may have planted (the
 *   configuration, the log, the drop file) a look at its name: a device,
 *   FIFO or socket is refused without being opened.
 *   YEARGATE.CFG: opened without following a link, a regular file only,
 *   read whole (no read that only meets the end), its line ends made CR LF
 *   where its data holds LF but no CR, and its seven entries read by the
 *   field rules (blanks, commas, quotes, CR and LF, NUL, the 1Ah end, the
 *   255-byte work area's 32,766-byte bound; numbers narrowed to single
 *   precision or to 32 bits).
 *   The drop-file directory: DropFileDir + "\door.sys" made a host path
 *   (C: is the root, a backslash a separator) and the directory opened once
 *   (O_RDONLY | O_DIRECTORY, O_NOATIME where allowed; O_PATH where it may
 *   be written but not read). Every later step goes through that handle:
 *   openat, fstatat, unlinkat, renameat, and its fsync.
 *   YEARGATE.LOG opened (made where missing) without following a link,
 *   its writers' lock file YEARGATE.LOG.lock opened (made where missing,
 *   mode 0200), the log's file system asked, and a second handle on the
 *   log that appends (through /proc/self/fd, checked to be the same file);
 *   today's date (MM-DD-YYYY), once. Then the confinement the door takes
 *   on Linux: Landlock allows file access beneath the drop-file directory
 *   only and no TCP bind or connect; a seccomp filter with the door's
 *   allow-list, as a balanced tree (reference_door_linear: the same
 *   verdicts as a chain).
 *   The node lock: DOORFILE.TMP made with O_EXCL, mode 0600, and an OFD
 *   write lock taken on it. An existing DOORFILE.TMP is tried with an OFD
 *   write lock: held, the run waits (10 s at most, then fails); not held,
 *   it is a killed run's leftover, cut (when the name is still that file)
 *   and made again.
 *   door.sys opened by that exact spelling; the directory listed once, in
 *   every run, for the one entry equal to door.sys ignoring case (where
 *   the exact spelling missed) and for any other entry answering to
 *   DOORFILE.TMP (a twin that would be the file to make: refused here).
 *   Only the answers are kept, never the names.
 *   The drop file regular, read whole; DOORFILE.TMP given its mode (and its
 *   owner and group where they differ).
 *   The drop file: its lines counted (52), told standard or not; the name,
 *   level and birth date taken from the 53 fields of a standard file, from
 *   lines 10, 15 and 32 of any other; the age with the century mend (a
 *   negative age gains 100), the unknown birth date (FailLevel) and the day
 *   of the month; the level chosen.
 *   A caller at a level not managed: the door's line, DOORFILE.TMP removed.
 *   DOORFILE.TMP written (the drop file's bytes but for line 15), fsync.
 *   The log: the writers' lock (an OFD write lock, 10 s at most), its file
 *   checked to be still the one named, the log's own lock, the append
 *   position found under them (a 1Ah among the last 128 bytes, else the
 *   end), the line written there (through the appending handle at the
 *   end), fsync (and the working directory flushed when the log was
 *   made).
 *   DOORFILE.TMP checked to be still the file made (device and inode);
 *   renameat over the drop file; the directory flushed. A refused
 *   replacement takes the log line back. The system log's line.
 *
 * Left out on purpose, each a refusal (exit code 3) where the door would do
 * more: a DropFileDir part that is not found by its exact spelling (the
 * door then looks for it ignoring case), ".." in DropFileDir, a symbolic
 * link at YEARGATE.CFG or YEARGATE.LOG (the door follows the links of its
 * own user and root), numbers written with "&" prefixes, a terminal's
 * screen (the lines are written as to a file).
 *
 * Exit code 0 when the door would end without a handler (the level set, or
 * a caller not managed), 1 with a message on standard error where the door
 * would end in a handler, 3 for what it leaves out. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <syslog.h>
#if !defined(__linux__) || !defined(__x86_64__)
#error "the reference is written for Linux on x86_64, as the door's filter it mirrors"
#endif
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sched.h>
#include <sys/syscall.h>

enum {
  kFileLimit = 4 << 20, /* YEARGATE.CFG and DOOR.SYS, as the door bounds them */
  kMaxRawField = 32766,
  kAppendScan = 128,
  kLockWaitMs = 10000,
  kLockPollMs = 10,
  kDropLines = 52,
  kNameLine = 10,
  kLocationLine = 11,
  kLevelLine = 15,
  kBirthLine = 32,
  kNumberReadLimit = 255,
};

static const char kTempName[] = "DOORFILE.TMP";
static const char kDropSpelling[] = "door.sys";

/* --- Failing ------------------------------------------------------------ */

/* What a failure must undo: the DOORFILE.TMP this run made. */
typedef struct {
  int dir;
  int temp_made;
} Cleanup;
static Cleanup *cleanup_state; /* set once in main; only Fail reads it */

static _Noreturn void Exit(int code, const char *what, const char *detail, int err) {
  if (cleanup_state != NULL && cleanup_state->temp_made) unlinkat(cleanup_state->dir, kTempName, 0);
  if (err != 0) {
    fprintf(stderr, "reference_door: %s %s: %s\n", what, detail, strerror(err));
  } else {
    fprintf(stderr, "reference_door: %s %s\n", what, detail);
  }
  exit(code);
}
/* Where the door would end in a handler. */
static _Noreturn void Fail(const char *what, const char *detail) { Exit(1, what, detail, errno); }
static _Noreturn void Refuse(const char *what, const char *detail) { Exit(1, what, detail, 0); }
/* What the reference leaves out. */
static _Noreturn void Unhandled(const char *what, const char *detail) {
  Exit(3, what, detail, 0);
}

/* --- Files ---------------------------------------------------------------- */

typedef struct {
  char *bytes;
  size_t size;
} Bytes;

/* A regular file read whole: one read of one byte more than its size, so
 * the short read is its end and no read is made only to meet it. */
static Bytes ReadWhole(int fd, const struct stat *st, const char *name) {
  if (st->st_size >= kFileLimit) Refuse("too large:", name);
  size_t want = (size_t)st->st_size + 1, got = 0;
  char *buf = malloc(want + 1);
  if (buf == NULL) Fail("no memory for", name);
  for (;;) {
    ssize_t n = read(fd, buf + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read", name);
    got += (size_t)n;
    if (n == 0 || got == want || got >= (size_t)st->st_size) break;
  }
  if (got >= (size_t)kFileLimit) Refuse("too large:", name);
  return (Bytes){buf, got};
}

static void WriteAt(int fd, const char *buf, size_t count, off_t at, const char *name) {
  while (count > 0) {
    ssize_t n = at < 0 ? write(fd, buf, count) : pwrite(fd, buf, count, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", name);
    buf += n;
    count -= (size_t)n;
    if (at >= 0) at += n;
  }
}

/* A file others may have planted is looked at before it is opened: a device,
 * FIFO or socket is refused without an open, which could block or act. */
/* 0 where nothing has the name. */
static int LookFirst(int at, const char *name) {
  struct stat st;
  if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno != ENOENT;
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) Refuse("not a regular file:", name);
  return 1;
}

static void SleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

/* An OFD write lock, on one byte at 2^62 as the door takes its locks (far
 * past any data, so that a lock never stands on bytes that are read): 0
 * taken, EAGAIN held elsewhere. A file system without locks counts as
 * taken, as the door has it. */
static int TryLock(int fd) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = (off_t)1 << 62;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return EAGAIN;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) return 0;
    return errno;
  }
}

static void LockWaiting(int fd, const char *name) {
  for (long waited = 0;; waited += kLockPollMs) {
    int err = TryLock(fd);
    if (err == 0) return;
    if (err != EAGAIN || waited >= kLockWaitMs) {
      errno = err;
      Fail("cannot lock", name);
    }
    SleepMs(kLockPollMs);
  }
}

/* --- Field rules ------------------------------------------------------- */

/* Bytes read as a channel serves them: the data ends at the first 1Ah. */
typedef struct {
  const unsigned char *data;
  size_t end, pos;
} Reader;

static Reader ReaderOf(const char *bytes, size_t size) {
  const char *stop = memchr(bytes, 0x1A, size);
  return (Reader){(const unsigned char *)bytes, stop != NULL ? (size_t)(stop - bytes) : size, 0};
}
static int Next(Reader *r) { return r->pos < r->end ? r->data[r->pos++] : -1; }
static void Unread(Reader *r) {
  if (r->pos > 0) --r->pos;
}

typedef struct {
  char text[kMaxRawField + 1];
  size_t length;
} Raw;

static void Add(Raw *raw, int byte) {
  if (raw->length == kMaxRawField) Refuse("a field over 32,766 bytes", "(error 5)");
  raw->text[raw->length++] = (char)byte;
}

static void FinishLine(Reader *r) {
  int next = Next(r);
  if (next >= 0 && next != '\n') Unread(r);
}

static void FinishField(Reader *r) {
  for (;;) {
    int next = Next(r);
    if (next < 0 || next == ',') return;
    if (next == ' ') continue;
    if (next == '\r') {
      FinishLine(r);
      return;
    }
    Unread(r);
    return;
  }
}

/* One raw field; `what` names the file for a message. */
static void Collect(Reader *r, int text_field, Raw *raw, const char *what) {
  raw->length = 0;
  int b;
  do {
    b = Next(r);
    if (b < 0) Refuse("input past end (error 62) in", what);
  } while (b == ' ');
  if (text_field && b == '"') {
    Add(raw, '"');
    const unsigned char *from = r->data + r->pos;
    const unsigned char *quote = memchr(from, '"', r->end - r->pos);
    size_t run = quote != NULL ? (size_t)(quote - from) : r->end - r->pos;
    for (size_t i = 0; i < run; ++i) {
      if (from[i] != 0) Add(raw, from[i]);
    }
    r->pos += run + (quote != NULL);
    FinishField(r);
    return;
  }
  int after_lf = 0;
  for (; b >= 0; b = Next(r)) {
    if (b == '\r' && !after_lf) {
      FinishLine(r);
      return;
    }
    if (b == ',') return;
    if (b == ' ' && !text_field) break;
    if (b == '\n') {
      if (!text_field) Add(raw, b);
      after_lf = 1;
    } else if (b == '\r') {
      after_lf = 0;
    } else if (b != 0) {
      Add(raw, b);
      after_lf = 0;
    }
  }
  FinishField(r);
}

/* A text value: leading blanks, tabs and LFs skipped; a quoted value ends
 * at its next quote; an unquoted one loses its trailing blanks. */
typedef struct {
  const char *text;
  size_t length;
} Text;

static Text FormText(const char *raw, size_t length) {
  size_t start = 0;
  while (start < length && (raw[start] == ' ' || raw[start] == '\t' || raw[start] == '\n')) ++start;
  if (start < length && raw[start] == '"') {
    const char *close = memchr(raw + start + 1, '"', length - start - 1);
    size_t end = close != NULL ? (size_t)(close - raw) : length;
    return (Text){raw + start + 1, end - start - 1};
  }
  size_t end = length;
  while (end > start && raw[end - 1] == ' ') --end;
  return (Text){raw + start, end - start};
}

static Text Keep(Text t) {
  char *copy = malloc(t.length + 1);
  if (copy == NULL) Fail("no memory for", "a field");
  memcpy(copy, t.text, t.length);
  copy[t.length] = '\0';
  return (Text){copy, t.length};
}

static int TextEquals(Text a, Text b) {
  return a.length == b.length && memcmp(a.text, b.text, a.length) == 0;
}

/* --- Numbers ------------------------------------------------------------ */

static int LeadingBlank(int c) { return c == ' ' || c == '\t' || c == '\n'; }
static int InnerBlank(int c) { return LeadingBlank(c) || c == '\r'; }

/* A decimal scan's place: blanks inside the number are passed over, and a
 * CR among them counts as the number having moved on. */
typedef struct {
  const char *chars;
  size_t end, i;
  int moved;
} Scan;

static int Peek(Scan *sc) {
  while (sc->i < sc->end && InnerBlank((unsigned char)sc->chars[sc->i])) {
    sc->moved = sc->moved || sc->chars[sc->i] == '\r';
    ++sc->i;
  }
  return sc->i < sc->end ? (unsigned char)sc->chars[sc->i] : -1;
}

/* The decimal number at the front of `chars`: blanks passed over inside it,
 * a sign, digits and one point, an E or D exponent, the suffixes that a
 * number must satisfy (% 16 bits, & 32 bits, @ currency). 19 significant
 * digits are kept. Error 13 or 6 as the door raises them. */
static double ScanNumber(const char *chars, size_t size, const char *what) {
  size_t i = 0;
  while (i < size && LeadingBlank((unsigned char)chars[i])) ++i;
  if (i < size && chars[i] == '&') Unhandled("a number with an & prefix in", what);
  Scan sc = {chars, size < i + kNumberReadLimit ? size : i + kNumberReadLimit, i, 0};
  int negative = 0;
  int c = Peek(&sc);
  if (c == '+' || c == '-') {
    negative = c == '-';
    sc.moved = 1;
    ++sc.i;
    c = Peek(&sc);
  }
  uint64_t m = 0;
  int kept = 0, significant = 0, adjustment = -19, after_point = 0, digit = 0, point = 0;
  for (;; c = Peek(&sc)) {
    if (c >= '0' && c <= '9') {
      digit = 1;
      if (point) ++after_point;
      if (significant == 0 && c == '0') {
        if (point) --adjustment;
      } else {
        if (kept < 19) {
          m = m * 10 + (uint64_t)(c - '0');
          ++kept;
        }
        ++significant;
        if (!point) ++adjustment;
      }
      ++sc.i;
    } else if (c == '.' && !point) {
      point = 1;
      ++sc.i;
    } else {
      if (c == '.' && !digit) ++sc.i;
      break;
    }
  }
  sc.moved = sc.moved || digit || point;
  int letter = 0, exponent = 0;
  c = Peek(&sc);
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    letter = sc.moved = 1;
    ++sc.i;
    c = Peek(&sc);
    int exponent_negative = 0;
    if (c == '+' || c == '-') {
      exponent_negative = c == '-';
      ++sc.i;
      c = Peek(&sc);
    }
    while (c >= '0' && c <= '9') {
      exponent = exponent > 3276 ? 32767 : (exponent * 10 + (c - '0') > 32767 ? 32767 : exponent * 10 + (c - '0'));
      ++sc.i;
      c = Peek(&sc);
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (sc.moved) {
    int whole = digit && !point && !letter && significant <= 19;
    if (c == '%' && !(whole && (negative ? m <= 32768 : m < 32768))) Refuse("type mismatch (error 13) in", what);
    if (c == '&' && !(whole && (negative ? m <= (1ull << 31) : m < (1ull << 31)))) {
      Refuse("type mismatch (error 13) in", what);
    }
    if (c == '@') {
      static const uint64_t tens[] = {1, 10, 100, 1000, 10000};
      uint64_t limit = negative ? 1ull << 63 : (1ull << 63) - 1;
      if (letter || after_point > 4 || significant > 19 || m > limit / tens[4 - after_point]) {
        Refuse("type mismatch (error 13) in", what);
      }
    }
  }
  if (significant == 0) return 0.0;
  char form[48];
  snprintf(form, sizeof form, "%s%llue%d", negative ? "-" : "", (unsigned long long)m,
           exponent + adjustment + (19 - kept));
  double value = strtod(form, NULL);
  if (!(value - value == 0)) /* an infinity */ Refuse("overflow (error 6) in", what);
  return value;
}

static float NarrowToSingle(double value, const char *what) {
  float f = (float)value;
  if (!(f - f == 0)) /* an infinity or NaN */ Refuse("overflow (error 6) in", what);
  return f;
}

/* Whole numbers exactly, others to the nearest, ties to even. */
static int32_t NarrowToInt32(double value, const char *what) {
  if (!(value >= -2147483648.5 && value < 2147483647.5)) Refuse("overflow (error 6) in", what);
  long long whole = (long long)value; /* toward zero */
  double rest = value - (double)whole;
  if (rest > 0.5 || (rest == 0.5 && (whole & 1) != 0)) ++whole;
  if (rest < -0.5 || (rest == -0.5 && (whole & 1) != 0)) --whole;
  if (whole < INT32_MIN || whole > INT32_MAX) Refuse("overflow (error 6) in", what);
  return (int32_t)whole;
}

/* TextToNumber of at most two characters, narrowed to single. */
static float Piece(const char *text, size_t length, const char *what) {
  return NarrowToSingle(ScanNumber(text, length, what), what);
}

/* --- The drop file's lines ------------------------------------------------ */

typedef struct {
  size_t start, length, end; /* end: 2 CR LF, 1 CR or LF, 0 none */
} Line;

typedef struct {
  Line *lines;
  size_t count;
  int standard;
} Layout;

static int StartsWithQuote(const char *content, size_t length) {
  size_t i = 0;
  while (i < length && content[i] == ' ') ++i;
  return i < length && content[i] == '"';
}

/* Standard: 52 lines ended by CR LF (the last may end the file), one comma
 * on line 11 and none elsewhere, no line (nor line 11's second half)
 * starting with a quote, nothing but blanks and 1Ah after line 52. */
static Layout Classify(const char *bytes, size_t size) {
  const char *mark = memchr(bytes, 0x1A, size);
  size_t data_end = mark != NULL ? (size_t)(mark - bytes) : size;
  Layout layout = {NULL, 0, 0};
  size_t room = 0;
  for (size_t pos = 0; pos < data_end;) {
    if (layout.count == room) {
      room = room == 0 ? 64 : room * 2;
      layout.lines = realloc(layout.lines, room * sizeof *layout.lines);
      if (layout.lines == NULL) Fail("no memory for", "the drop file's lines");
    }
    Line *line = &layout.lines[layout.count++];
    line->start = pos;
    size_t stop = pos;
    while (stop < data_end && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
    line->length = stop - pos;
    if (stop == data_end) {
      line->end = 0;
      break;
    }
    line->end = bytes[stop] == '\r' && stop + 1 < data_end && bytes[stop + 1] == '\n' ? 2 : 1;
    pos = stop + line->end;
  }
  if (layout.count < kDropLines) Refuse("a drop file of fewer than 52 lines", "");
  size_t meaningful = layout.count;
  while (meaningful > kDropLines) {
    const Line *last = &layout.lines[meaningful - 1];
    size_t k = 0;
    while (k < last->length && bytes[last->start + k] == ' ') ++k;
    if (last->end != 0 || k < last->length) break;
    --meaningful;
  }
  if (meaningful > kDropLines) return layout;
  const Line *last = &layout.lines[kDropLines - 1];
  for (size_t k = last->start + last->length + last->end; k < size; ++k) {
    if (bytes[k] != ' ' && bytes[k] != 0x1A) return layout;
  }
  for (int n = 1; n <= kDropLines; ++n) {
    const Line *line = &layout.lines[n - 1];
    const char *content = bytes + line->start;
    if (line->end != 2 && !(n == kDropLines && line->end == 0)) return layout;
    size_t commas = 0, comma_at = 0;
    for (size_t k = 0; k < line->length; ++k) {
      if (content[k] == ',' && commas++ == 0) comma_at = k;
    }
    if (n == kLocationLine ? commas != 1 : commas != 0) return layout;
    if (StartsWithQuote(content, line->length)) return layout;
    if (n == kLocationLine && StartsWithQuote(content + comma_at + 1, line->length - comma_at - 1)) {
      return layout;
    }
  }
  layout.standard = 1;
  return layout;
}

/* Line `n` as a text value: NULs dropped, then the text rules. */
static Text LineValue(const char *bytes, const Layout *layout, int n, Raw *raw) {
  const Line *line = &layout->lines[n - 1];
  raw->length = 0;
  for (size_t k = 0; k < line->length; ++k) {
    if (bytes[line->start + k] == 0) continue;
    if (raw->length == kMaxRawField) Refuse("a line over 32,766 bytes", "(error 5)");
    raw->text[raw->length++] = bytes[line->start + k];
  }
  return Keep(FormText(raw->text, raw->length));
}

/* --- The age rule --------------------------------------------------------- */

typedef struct {
  Text dir, pass, fail;
  float limit1, limit2;
} Config;

static int IsDigit(char c) { return c >= '0' && c <= '9'; }

static int DayOf(Text date, int *day) {
  if (date.length < 5 || !IsDigit(date.text[0]) || !IsDigit(date.text[1]) ||
      !IsDigit(date.text[3]) || !IsDigit(date.text[4])) {
    return 0;
  }
  *day = (date.text[3] - '0') * 10 + (date.text[4] - '0');
  return 1;
}

static int WholeIn(float v, float low, float high) {
  return v >= low && v <= high && (float)(long)v == v; /* low and high are small */
}

/* The level the caller gets; `managed` 0 for a level the rule leaves. */
static Text DecideLevel(Text level, Text birth, Text today, const Config *config, int *managed) {
  const char *what = "the age rule";
  size_t b2 = birth.length < 2 ? birth.length : 2;
  float this_year = Piece(today.text + today.length - 2, 2, what);
  float this_month = Piece(today.text, 2, what);
  float birth_year = Piece(birth.text + birth.length - b2, b2, what);
  float birth_month = Piece(birth.text, b2, what);
  int birth_day = 0, this_day = 0;
  int day_known = DayOf(birth, &birth_day);
  DayOf(today, &this_day);
  if (this_month < birth_month || (this_month == birth_month && (!day_known || this_day < birth_day))) {
    this_year = this_year - 1.0f;
  }
  float age = this_year - birth_year;
  if (age < 0.0f) age = age + 100.0f;
  *managed = TextEquals(level, config->pass) || TextEquals(level, config->fail);
  if (!*managed) return level;
  if (!(WholeIn(birth_month, 1.0f, 12.0f) && WholeIn(birth_year, 0.0f, 99.0f))) return config->fail;
  int passed;
  if (config->limit1 == 0.0f) {
    passed = age >= config->limit2;
  } else if (config->limit2 == 0.0f) {
    passed = age <= config->limit1;
  } else {
    passed = config->limit1 <= age && age <= config->limit2;
  }
  return passed ? config->pass : config->fail;
}

/* --- The run's steps ------------------------------------------------------ */

static Config LoadConfig(void) {
  const char *name = "YEARGATE.CFG";
  LookFirst(AT_FDCWD, name);
  int fd = openat(AT_FDCWD, name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) Unhandled("a link at", name);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) Fail("cannot open", name);
  if (!S_ISREG(st.st_mode)) Refuse("not a regular file:", name);
  Bytes file = ReadWhole(fd, &st, name);
  close(fd);
  /* LF-only data (before the first 1Ah) is read as CR LF. */
  const char *mark = memchr(file.bytes, 0x1A, file.size);
  size_t data_end = mark != NULL ? (size_t)(mark - file.bytes) : file.size;
  if (memchr(file.bytes, '\r', data_end) == NULL && memchr(file.bytes, '\n', data_end) != NULL) {
    char *wide = malloc(2 * file.size + 1);
    if (wide == NULL) Fail("no memory for", name);
    size_t n = 0;
    for (size_t k = 0; k < data_end; ++k) {
      if (file.bytes[k] == '\n') wide[n++] = '\r';
      wide[n++] = file.bytes[k];
    }
    memcpy(wide + n, file.bytes + data_end, file.size - data_end);
    file = (Bytes){wide, n + file.size - data_end};
  }
  static Raw raw;
  Reader r = ReaderOf(file.bytes, file.size);
  Config config;
  Collect(&r, 1, &raw, name);
  config.dir = Keep(FormText(raw.text, raw.length));
  Collect(&r, 1, &raw, name); /* reserved */
  Collect(&r, 0, &raw, name);
  (void)NarrowToInt32(ScanNumber(raw.text, raw.length, name), name);
  Collect(&r, 0, &raw, name);
  config.limit1 = NarrowToSingle(ScanNumber(raw.text, raw.length, name), name);
  Collect(&r, 0, &raw, name);
  config.limit2 = NarrowToSingle(ScanNumber(raw.text, raw.length, name), name);
  Collect(&r, 1, &raw, name);
  config.pass = Keep(FormText(raw.text, raw.length));
  Collect(&r, 1, &raw, name);
  config.fail = Keep(FormText(raw.text, raw.length));
  return config;
}

/* The host path of the directory that DropFileDir + "\door.sys" names. */
static char *DropDirectory(Text dir) {
  const char *s = dir.text;
  size_t n = dir.length, k = 0;
  if (n >= 2 && s[1] == ':') {
    if (s[0] != 'C' && s[0] != 'c') Refuse("a drive the system does not know (error 68):", s);
    s += 2;
    n -= 2;
  }
  char *path = malloc(n + 2);
  if (path == NULL) Fail("no memory for", "the drop-file directory");
  for (size_t i = 0; i < n; ++i) path[k++] = s[i] == '\\' ? '/' : s[i];
  path[k] = '\0';
  if (k == 0 && n == 0 && dir.length >= 2) strcpy(path, "."); /* "C:" is the current directory */
  if (k == 0 && dir.length == 0) strcpy(path, "/");          /* "" + "\door.sys": the root */
  for (const char *part = path; *part != '\0';) {
    size_t len = strcspn(part, "/");
    if (len == 2 && part[0] == '.' && part[1] == '.') Unhandled("\"..\" in", "DropFileDir");
    part += len + (part[len] == '/');
  }
  return path;
}

/* ASCII letters folded: the names compared ignoring case. */
static int SameIgnoringCase(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

typedef struct {
  int drop_matches;
  char drop_name[256];
  int temp_twins;
} Listing;

/* One pass over the directory through the run's handle; only the answers
 * are kept. */
static Listing ListOnce(int dir, const char *dir_name) {
  Listing found = {0, "", 0};
  char buf[1 << 16]; /* the handle is new: the listing starts at its first entry */
  for (;;) {
    ssize_t n = getdents64(dir, buf, sizeof buf);
    if (n < 0) Fail("cannot list", dir_name);
    if (n == 0) break;
    for (ssize_t at = 0; at < n;) {
      const struct dirent64 *e = (const struct dirent64 *)(buf + at);
      at += e->d_reclen;
      if (e->d_name[0] == 'd' || e->d_name[0] == 'D') {
        if (SameIgnoringCase(e->d_name, kDropSpelling) && found.drop_matches++ == 0) {
          snprintf(found.drop_name, sizeof found.drop_name, "%s", e->d_name);
        }
        if (SameIgnoringCase(e->d_name, kTempName) && strcmp(e->d_name, kTempName) != 0) {
          ++found.temp_twins;
        }
      }
    }
  }
  return found;
}

/* Makes DOORFILE.TMP, the node's lock, and locks it; waits for a live
 * holder, cuts a killed run's leftover. */
static int TakeNodeLock(int dir, const char *dir_name, struct stat *made) {
  for (long waited = 0;;) {
    int fd = openat(dir, kTempName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      int err = TryLock(fd);
      if (err == 0) {
        if (fstat(fd, made) != 0) Fail("cannot look at", kTempName);
        if (made->st_nlink > 0) return fd;
        /* Cut by a door that took it for a leftover before the lock: again. */
      } else if (err != EAGAIN) {
        unlinkat(dir, kTempName, 0);
        errno = err;
        Fail("cannot lock", kTempName);
      }
      close(fd);
    } else if (errno == EEXIST) {
      int held = openat(dir, kTempName, O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
      if (held >= 0) {
        if (TryLock(held) == 0) {
          /* Nobody holds it: a killed run's leftover, cut while it is still
           * the file under the name. */
          struct stat mine, named;
          if (fstat(held, &mine) == 0 && fstatat(dir, kTempName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
              mine.st_dev == named.st_dev && mine.st_ino == named.st_ino) {
            unlinkat(dir, kTempName, 0);
          }
          close(held);
          continue;
        }
        close(held);
      } else if (errno != ENOENT) {
        Fail("cannot open", kTempName);
      }
    } else {
      Fail("cannot create", kTempName);
    }
    if (waited >= kLockWaitMs) {
      errno = EAGAIN;
      Fail("another door holds", dir_name);
    }
    SleepMs(kLockPollMs);
    waited += kLockPollMs;
  }
}

/* The door's seccomp policy, the same verdicts for every call: this table
 * must match the door's (DoorFilterPolicy in src/platform/posix/confine.cc),
 * which is the one to follow where they differ. An allow-list: the calls
 * listed pass (a few only with one argument as listed), every other call
 * known to the table is refused with EPERM, a newer one with ENOSYS (as a
 * kernel without it answers); another architecture or an x32 call EPERM. */
enum { kArgAny = -1, kNewestKnownCall = 469, kMaxRules = 96, kMaxValues = 12, kMaxFilter = 512 };

typedef struct {
  uint32_t nr;
  int arg; /* kArgAny: the call passes; else the argument that decides */
  int count; /* values that argument may have (0: it must be 0) */
  uint32_t values[kMaxValues];
} Rule;

static const int kAllowed[] = {
    /* The descriptors the run holds: its own mode and owner may be set. */
    SYS_read, SYS_write, SYS_readv, SYS_writev, SYS_pread64, SYS_pwrite64, SYS_lseek, SYS_close,
    SYS_fstat, SYS_newfstatat, SYS_statx, SYS_fstatfs, SYS_statfs, SYS_fsync, SYS_fdatasync,
    SYS_ftruncate, SYS_flock, SYS_getdents64, SYS_fchmod, SYS_fchown,
    /* Files beneath the directory, by name relative to its handle. */
    SYS_openat, SYS_renameat2, SYS_unlinkat, SYS_faccessat, SYS_readlinkat, SYS_getcwd,
    SYS_renameat, 439 /* faccessat2 */,
    /* Memory, the clock, waiting, ending. */
    SYS_brk, SYS_mmap, SYS_munmap, SYS_mremap, SYS_mprotect, SYS_madvise, SYS_futex,
    SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_nanosleep, SYS_clock_nanosleep,
    SYS_getrandom, SYS_restart_syscall, SYS_exit, SYS_exit_group, SYS_time,
    /* Who the run is, and its own signals. */
    SYS_getpid, SYS_gettid, SYS_getuid, SYS_geteuid, SYS_getgid, SYS_getegid, SYS_getgroups,
    SYS_getresuid, SYS_getresgid, SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn,
    SYS_sigaltstack,
};

typedef struct {
  Rule rules[kMaxRules];
  int count;
} Policy;

static int ByNumber(const void *a, const void *b) {
  uint32_t x = ((const Rule *)a)->nr, y = ((const Rule *)b)->nr;
  return x < y ? -1 : x > y;
}

static void AddRule(Policy *p, uint32_t nr, int arg, int count, const uint32_t *values) {
  Rule *r = &p->rules[p->count++];
  r->nr = nr;
  r->arg = arg;
  r->count = count;
  for (int i = 0; i < count; ++i) r->values[i] = values[i];
}

static Policy DoorPolicy(uint32_t self) {
  Policy p = {.count = 0};
  for (size_t i = 0; i < sizeof kAllowed / sizeof kAllowed[0]; ++i) {
    AddRule(&p, (uint32_t)kAllowed[i], kArgAny, 0, NULL);
  }
  AddRule(&p, SYS_kill, 0, 1, &self);
  AddRule(&p, SYS_tkill, 0, 1, &self);
  AddRule(&p, SYS_tgkill, 0, 1, &self);
  /* Descriptor flags and locks; not F_SETOWN, F_SETSIG, leases. */
  static const uint32_t kFcntl[] = {F_DUPFD, F_GETFD, F_SETFD, F_GETFL, F_SETFL, F_GETLK,
                                    F_SETLK, F_SETLKW, F_DUPFD_CLOEXEC, F_OFD_GETLK, F_OFD_SETLK,
                                    F_OFD_SETLKW};
  AddRule(&p, SYS_fcntl, 1, 12, kFcntl);
  /* The terminal's settings, size and flush (termios and termios2). */
  static const uint32_t kIoctl[] = {TCGETS, TCSETS, TCSETSW, TCSETSF, TCFLSH, TIOCGWINSZ,
                                    0x802C542Au, 0x402C542Bu, 0x402C542Cu, 0x402C542Du};
  AddRule(&p, SYS_ioctl, 1, 10, kIoctl);
  /* The system log's socket, connected before: no address in the call. */
  AddRule(&p, SYS_sendto, 4, 0, NULL);
  /* By number; insertion, as qsort asks the system for its memory size. */
  for (int i = 1; i < p.count; ++i) {
    Rule r = p.rules[i];
    int j = i;
    for (; j > 0 && ByNumber(&p.rules[j - 1], &r) > 0; --j) p.rules[j] = p.rules[j - 1];
    p.rules[j] = r;
  }
  return p;
}

/* The verdict for a call number no rule names. */
static uint32_t Unlisted(uint32_t nr) {
  return SECCOMP_RET_ERRNO | (nr <= kNewestKnownCall ? EPERM : ENOSYS);
}

/* The table's own answer, for checking the program built from it. */
static uint32_t PolicyVerdict(const Policy *p, const struct seccomp_data *data) {
  if (data->arch != AUDIT_ARCH_X86_64 || (uint32_t)data->nr >= 0x40000000u) return SECCOMP_RET_ERRNO | EPERM;
  for (int i = 0; i < p->count; ++i) {
    const Rule *r = &p->rules[i];
    if (r->nr != (uint32_t)data->nr) continue;
    if (r->arg == kArgAny) return SECCOMP_RET_ALLOW;
    uint32_t arg = (uint32_t)data->args[r->arg];
    if (r->count == 0) return arg == 0 ? SECCOMP_RET_ALLOW : SECCOMP_RET_ERRNO | EPERM;
    for (int k = 0; k < r->count; ++k) {
      if (arg == r->values[k]) return SECCOMP_RET_ALLOW;
    }
    return SECCOMP_RET_ERRNO | EPERM;
  }
  return Unlisted((uint32_t)data->nr);
}

typedef struct {
  struct sock_filter code[kMaxFilter];
  unsigned short length;
} Filter;

static void Emit(Filter *f, struct sock_filter op) {
  if (f->length == kMaxFilter) Refuse("a filter too long", "");
  f->code[f->length++] = op;
}
#define STMT(code, k) Emit(f, (struct sock_filter)BPF_STMT(code, k))
#define JUMP(code, k, jt, jf) Emit(f, (struct sock_filter)BPF_JUMP(code, k, jt, jf))

/* A rule's own code, the call number known: its verdict, or the check of
 * its argument (the low 32 bits) ending in its verdicts. */
static void EmitRule(Filter *f, const Rule *r) {
  if (r->arg == kArgAny) {
    STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    return;
  }
  STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0]) + 8 * (unsigned)r->arg);
  int values = r->count == 0 ? 1 : r->count;
  for (int k = 0; k < values; ++k) {
    /* To the allow after the refusal. */
    JUMP(BPF_JMP | BPF_JEQ | BPF_K, r->count == 0 ? 0 : r->values[k], (unsigned char)(values - k), 0);
  }
  STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
  STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
}

/* The numbers from first (to the next span's first) get one verdict, or
 * (rule set) that rule's. */
typedef struct {
  uint32_t first;
  const Rule *rule;
  uint32_t verdict;
} Span;

/* The tree's shared returns, placed after it: a jump that reaches a plain
 * verdict goes straight to one of them. */
typedef struct {
  unsigned short at;
  int jt; /* 1: the jump's true branch, 0: its false one */
  uint32_t verdict;
} Fixup;
typedef struct {
  Fixup fixups[2 * kMaxRules + 4];
  int count;
} Fixups;

static int Plain(const Span *spans, int lo, int hi) { return hi - lo == 1 && spans[lo].rule == NULL; }

/* Spans [lo, hi), more than one: halved on "number >= the middle span's
 * first"; a half that is one plain span is a jump to its shared return. */
static void EmitTree(Filter *f, Fixups *fx, const Span *spans, int lo, int hi) {
  if (hi - lo == 1) {
    EmitRule(f, spans[lo].rule);
    return;
  }
  int mid = lo + (hi - lo) / 2;
  unsigned short at = f->length;
  JUMP(BPF_JMP | BPF_JGE | BPF_K, spans[mid].first, 0, 0);
  if (Plain(spans, lo, mid)) {
    fx->fixups[fx->count++] = (Fixup){at, 0, spans[lo].verdict};
  } else {
    EmitTree(f, fx, spans, lo, mid);
  }
  if (Plain(spans, mid, hi)) {
    fx->fixups[fx->count++] = (Fixup){at, 1, spans[mid].verdict};
    return;
  }
  if (f->length - at - 1 > 255) Refuse("a filter branch too long", "");
  f->code[at].jt = (unsigned char)(f->length - at - 1);
  EmitTree(f, fx, spans, mid, hi);
}

/* The filter: the tree, or (`linear`) the same verdicts as a chain, one
 * comparison after another in number order, as the door built its filter
 * before: for timing what the tree saves. */
static void BuildFilter(Filter *f, const Policy *p, int linear) {
  f->length = 0;
  STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
  JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
  STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
  STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
  /* x32 calls share the architecture value and set this bit. */
  JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);
  STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
  if (linear) {
    for (int i = 0; i < p->count; ++i) {
      unsigned short at = f->length;
      JUMP(BPF_JMP | BPF_JEQ | BPF_K, p->rules[i].nr, 0, 0);
      EmitRule(f, &p->rules[i]);
      f->code[at].jf = (unsigned char)(f->length - at - 1);
    }
    JUMP(BPF_JMP | BPF_JGT | BPF_K, kNewestKnownCall, 1, 0);
    STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
    STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS);
    return;
  }
  /* Spans: each rule a span of its own number, what lies between and
   * after them one span per verdict (neighbours with one verdict joined). */
  Span spans[2 * kMaxRules + 2];
  int count = 0;
  uint32_t next = 0;
  for (int i = 0; i <= p->count; ++i) {
    uint32_t upto = i < p->count ? p->rules[i].nr : 0xFFFFFFFFu;
    for (uint32_t gap = next; gap < upto;) {
      /* The unlisted numbers from `gap`: EPERM up to the newest known call,
       * ENOSYS after it. */
      uint32_t verdict = Unlisted(gap);
      if (count == 0 || spans[count - 1].rule != NULL || spans[count - 1].verdict != verdict) {
        spans[count++] = (Span){gap, NULL, verdict};
      }
      if (gap > kNewestKnownCall) break;
      gap = upto <= kNewestKnownCall + 1u ? upto : kNewestKnownCall + 1u;
    }
    if (i == p->count) break;
    const Rule *r = &p->rules[i];
    uint32_t verdict = r->arg == kArgAny ? SECCOMP_RET_ALLOW : 0;
    if (verdict != 0 && count > 0 && spans[count - 1].rule == NULL && spans[count - 1].verdict == verdict) {
      /* joined with the allowed number just before */
    } else {
      spans[count++] = (Span){r->nr, verdict != 0 ? NULL : r, verdict};
    }
    next = r->nr + 1;
  }
  if (count == 1) {
    STMT(BPF_RET | BPF_K, spans[0].verdict);
    return;
  }
  Fixups fx = {.count = 0};
  EmitTree(f, &fx, spans, 0, count);
  static const uint32_t kReturns[] = {SECCOMP_RET_ALLOW, SECCOMP_RET_ERRNO | EPERM,
                                      SECCOMP_RET_ERRNO | ENOSYS};
  unsigned short placed[3];
  for (int r = 0; r < 3; ++r) {
    placed[r] = f->length;
    STMT(BPF_RET | BPF_K, kReturns[r]);
  }
  for (int i = 0; i < fx.count; ++i) {
    const Fixup *x = &fx.fixups[i];
    int r = x->verdict == kReturns[0] ? 0 : x->verdict == kReturns[1] ? 1 : 2;
    unsigned offset = (unsigned)(placed[r] - x->at - 1);
    if (offset > 255) Refuse("a filter branch too long", "");
    if (x->jt) {
      f->code[x->at].jt = (unsigned char)offset;
    } else {
      f->code[x->at].jf = (unsigned char)offset;
    }
  }
}
#undef STMT
#undef JUMP

#ifdef REFERENCE_LINEAR_FILTER
enum { kLinearFilter = 1 };
#else
enum { kLinearFilter = 0 };
#endif

static void InstallFilter(void) {
  static Filter f; /* 4 KiB: off the stack */
  Policy policy = DoorPolicy((uint32_t)getpid());
  BuildFilter(&f, &policy, kLinearFilter);
  struct sock_fprog program = {f.length, f.code};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) {
    Fail("cannot confine", "the run's calls");
  }
}

/* The filter run as the kernel runs it, for the few instructions it holds;
 * ~0 for an instruction it does not know. */
static uint32_t RunFilter(const Filter *f, const struct seccomp_data *data) {
  uint32_t a = 0;
  for (unsigned pc = 0; pc < f->length; ++pc) {
    const struct sock_filter *op = &f->code[pc];
    switch (op->code) {
      case BPF_LD | BPF_W | BPF_ABS:
        memcpy(&a, (const char *)data + op->k, sizeof a);
        break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        pc += a == op->k ? op->jt : op->jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        pc += a >= op->k ? op->jt : op->jf;
        break;
      case BPF_JMP | BPF_JGT | BPF_K:
        pc += a > op->k ? op->jt : op->jf;
        break;
      case BPF_RET | BPF_K:
        return op->k;
      default:
        return ~0u;
    }
  }
  return ~0u;
}

/* `reference_door --check-filter`: the tree and the chain answer as the
 * table for every call number from 0 to 1,299 and the x32 range's first,
 * under two architectures, with each checked call's allowed values, one
 * value more, 0 and ~0 in each argument. */
static int CheckFilter(void) {
  static Filter tree, chain;
  const uint32_t self = 4242;
  Policy policy = DoorPolicy(self);
  BuildFilter(&tree, &policy, 0);
  BuildFilter(&chain, &policy, 1);
  uint32_t probes[kMaxRules * kMaxValues + 8];
  int probe_count = 0;
  probes[probe_count++] = 0;
  probes[probe_count++] = ~0u;
  probes[probe_count++] = self;
  probes[probe_count++] = self + 1;
  for (int i = 0; i < policy.count; ++i) {
    for (int k = 0; k < policy.rules[i].count; ++k) {
      probes[probe_count++] = policy.rules[i].values[k];
      probes[probe_count++] = policy.rules[i].values[k] + 1;
    }
  }
  static const uint32_t kArches[] = {AUDIT_ARCH_X86_64, AUDIT_ARCH_I386};
  long inputs = 0, differ = 0;
  for (size_t a = 0; a < sizeof kArches / sizeof kArches[0]; ++a) {
    for (uint32_t nr = 0; nr <= 1300; ++nr) {
      for (int k = 0; k < probe_count; ++k) {
        for (int arg = 0; arg < 6; ++arg) {
          struct seccomp_data data;
          memset(&data, 0, sizeof data);
          data.arch = kArches[a];
          data.nr = (int)(nr < 1300 ? nr : 0x40000000u);
          data.args[arg] = probes[k];
          uint32_t want = PolicyVerdict(&policy, &data);
          ++inputs;
          if (RunFilter(&tree, &data) != want || RunFilter(&chain, &data) != want) {
            if (++differ <= 10) {
              fprintf(stderr, "call %u, arch %#x, arg %d = %#x: table %#x, tree %#x, chain %#x\n", nr,
                      data.arch, arg, probes[k], want, RunFilter(&tree, &data),
                      RunFilter(&chain, &data));
            }
          }
        }
      }
    }
  }
  printf("filter: tree %u instructions, chain %u; %ld inputs, %ld answer otherwise than the table\n",
         tree.length, chain.length, inputs, differ);
  return differ == 0 ? 0 : 1;
}

/* The confinement the door takes on Linux once it holds all it needs
 * outside the drop-file directory: Landlock, file access beneath that
 * directory only and no TCP bind or connect, and a seccomp filter. Where the
 * kernel lacks either, the run goes on without it. */
static void Confine(int dir) {
  int abi = (int)syscall(SYS_landlock_create_ruleset, NULL, 0, LANDLOCK_CREATE_RULESET_VERSION);
  uint32_t action = SECCOMP_RET_ERRNO;
  int filters = syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
  if (abi < 1 && !filters) return;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("cannot confine", "the run");
  if (abi >= 1) {
    uint64_t handled = (1ull << 13) - 1; /* ABI 1: execute to make a symbolic link */
    uint64_t allowed = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                       LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                       LANDLOCK_ACCESS_FS_MAKE_REG;
    if (abi >= 2) handled |= 1ull << 13, allowed |= 1ull << 13; /* refer */
    if (abi >= 3) handled |= 1ull << 14, allowed |= 1ull << 14; /* truncate */
    if (abi >= 5) handled |= 1ull << 15;                        /* ioctl on devices */
    /* ABI 4: TCP bind and connect handled, none allowed. */
    struct {
      uint64_t fs, net;
    } ruleset = {handled, abi >= 4 ? 3u : 0u};
    size_t size = abi >= 4 ? sizeof ruleset : sizeof ruleset.fs;
    int rules = (int)syscall(SYS_landlock_create_ruleset, &ruleset, size, 0);
    struct landlock_path_beneath_attr beneath = {.allowed_access = allowed, .parent_fd = dir};
    if (rules < 0 ||
        syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0 ||
        syscall(SYS_landlock_restrict_self, rules, 0) != 0) {
      Fail("cannot confine", "the run to its directory");
    }
    close(rules);
  }
  if (filters) InstallFilter();
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "--check-filter") == 0) return CheckFilter();
  static const char kBanner[] = "Yeargate v1.00\r\nSecurity level by age, for DOOR.SYS\r\n";
  static const char kNotManaged[] = "User is set at the correct security level\r\n";
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  /* The system log, connected now (LOG_NDELAY), before the filter refuses
   * new sockets. */
  openlog("yeargate", LOG_PID | LOG_NDELAY, LOG_USER);
  struct termios console;
  (void)ioctl(1, TCGETS, &console);
  WriteAt(1, kBanner, sizeof kBanner - 1, -1, "standard output");

  Config config = LoadConfig();

  char *dir_name = DropDirectory(config.dir);
  int dir_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  struct stat dir_st;
  if (fstatat(AT_FDCWD, dir_name, &dir_st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(dir_st.st_mode)) {
    Unhandled("not a directory (a link?):", dir_name);
  }
  int dir = openat(AT_FDCWD, dir_name, dir_flags | O_NOATIME);
  if (dir < 0 && errno == EPERM) dir = openat(AT_FDCWD, dir_name, dir_flags);
  int listable = 1;
  if (dir < 0 && errno == EACCES) {
    /* Written but not read: found by the exact spellings, not listed, not
     * flushed. */
    dir = openat(AT_FDCWD, dir_name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    listable = 0;
  }
  if (dir < 0 && errno == ENOENT) Unhandled("not found by its exact spelling:", dir_name);
  if (dir < 0) Fail("cannot open", dir_name);
  Cleanup cleanup = {dir, 0};
  cleanup_state = &cleanup;

  /* The log and the date (the zone file) before anything of the drop
   * file: the confined build allows nothing outside its directory later. */
  const char *log_name = "YEARGATE.LOG";
  int log_flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  int log_made = 0;
  LookFirst(AT_FDCWD, log_name);
  int log = openat(AT_FDCWD, log_name, log_flags);
  if (log < 0 && errno == ENOENT) {
    log = openat(AT_FDCWD, log_name, log_flags | O_CREAT | O_EXCL, 0666);
    log_made = log >= 0;
    if (log < 0 && errno == EEXIST) log = openat(AT_FDCWD, log_name, log_flags);
  }
  if (log < 0 && errno == ELOOP) Unhandled("a link at", log_name);
  struct stat log_st;
  if (log < 0 || fstat(log, &log_st) != 0) Fail("cannot open", log_name);
  if (!S_ISREG(log_st.st_mode)) Refuse("not a regular file:", log_name);
  /* The log's lock: a file beside it that only its writers can open (mode
   * 0200, made where missing), so no reader of the log can hold it. */
  const char *lock_name = "YEARGATE.LOG.lock";
  int lock_flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
  int log_lock = openat(AT_FDCWD, lock_name, lock_flags);
  if (log_lock < 0 && errno == ENOENT) {
    log_lock = openat(AT_FDCWD, lock_name, lock_flags | O_CREAT | O_EXCL, 0200);
    if (log_lock < 0 && errno == EEXIST) log_lock = openat(AT_FDCWD, lock_name, lock_flags);
  }
  struct stat lock_st;
  if (log_lock < 0 || fstat(log_lock, &lock_st) != 0) Fail("cannot open", lock_name);
  if (!S_ISREG(lock_st.st_mode)) Refuse("not a regular file:", lock_name);
  /* The log's file system asked (the door tells the kinds whose locks do
   * not reach other machines), and a handle that appends: the line goes
   * where the end is when it is written, whatever another writer did. */
  struct statfs log_fs;
  if (fstatfs(log, &log_fs) != 0) Fail("cannot look at the file system of", log_name);
  char self_fd[32];
  snprintf(self_fd, sizeof self_fd, "/proc/self/fd/%d", log);
  int appender = openat(AT_FDCWD, self_fd, O_WRONLY | O_NOCTTY | O_APPEND | O_CLOEXEC);
  struct stat appender_st;
  if (appender < 0 || fstat(appender, &appender_st) != 0 || fstat(log, &log_st) != 0 ||
      appender_st.st_dev != log_st.st_dev || appender_st.st_ino != log_st.st_ino) {
    Fail("cannot open for appending", log_name);
  }

  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  char today_text[32];
  snprintf(today_text, sizeof today_text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
           (local.tm_year + 1900) % 10000);
  Text today = {today_text, 10};
  int log_dir = -1;
  if (log_made) log_dir = openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Confine(dir);

  struct stat temp_st;
  int temp = TakeNodeLock(dir, dir_name, &temp_st);
  cleanup.temp_made = 1;

  const char *drop_name = kDropSpelling;
  int drop = -1;
  errno = ENOENT;
  if (LookFirst(dir, kDropSpelling)) drop = openat(dir, kDropSpelling, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (drop < 0 && errno != ENOENT) Fail("cannot open", kDropSpelling);
  if (listable) {
    Listing found = ListOnce(dir, dir_name);
    if (found.temp_twins != 0) Refuse("another entry answers to", kTempName);
    if (drop < 0) {
      if (found.drop_matches != 1) Refuse("no one entry answers to", kDropSpelling);
      drop_name = strdup(found.drop_name);
      LookFirst(dir, drop_name);
      drop = openat(dir, drop_name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
  }
  struct stat drop_st;
  if (drop < 0 || fstat(drop, &drop_st) != 0) Fail("cannot open", drop_name);
  if (!S_ISREG(drop_st.st_mode)) Refuse("not a regular file:", drop_name);
  /* The drop file's owner and group where they differ (only root can give
   * a file away; the group alone may be the process's own), then its mode,
   * exactly: the umask plays no part. */
  int given = drop_st.st_uid != temp_st.st_uid || drop_st.st_gid != temp_st.st_gid;
  if (given && fchown(temp, drop_st.st_uid, drop_st.st_gid) != 0 &&
      (errno != EPERM || (fchown(temp, (uid_t)-1, drop_st.st_gid) != 0 && errno != EPERM))) {
    Fail("cannot set the owner of", kTempName);
  }
  if ((given || (drop_st.st_mode & 0777) != (temp_st.st_mode & 0777)) &&
      fchmod(temp, drop_st.st_mode & 0777) != 0) {
    Fail("cannot set the mode of", kTempName);
  }

  Bytes bytes = ReadWhole(drop, &drop_st, drop_name);
  close(drop);
  Layout layout = Classify(bytes.bytes, bytes.size);


  static Raw raw;
  Text name = {"", 0}, level = name, birth = name;
  if (layout.standard) {
    Reader r = ReaderOf(bytes.bytes, bytes.size);
    for (int field = 1; field <= 53; ++field) {
      Collect(&r, 1, &raw, drop_name);
      if (field == 10 || field == 16 || field == 33) {
        Text value = Keep(FormText(raw.text, raw.length));
        if (field == 10) name = value;
        if (field == 16) level = value;
        if (field == 33) birth = value;
      }
    }
  } else {
    name = LineValue(bytes.bytes, &layout, kNameLine, &raw);
    level = LineValue(bytes.bytes, &layout, kLevelLine, &raw);
    birth = LineValue(bytes.bytes, &layout, kBirthLine, &raw);
  }
  int managed = 0;
  level = DecideLevel(level, birth, today, &config, &managed);
  if (!managed) {
    WriteAt(1, kNotManaged, sizeof kNotManaged - 1, -1, "standard output");
    unlinkat(dir, kTempName, 0);
    return 0;
  }
  if ((drop_st.st_mode & S_IWUSR) == 0) Refuse("read-only (error 75):", drop_name);

  /* The drop file's bytes but for line 15's content. */
  const Line *line = &layout.lines[kLevelLine - 1];
  size_t head = line->start, rest = line->start + line->length;
  size_t out_size = head + level.length + (bytes.size - rest);
  char *out = malloc(out_size);
  if (out == NULL) Fail("no memory for", kTempName);
  memcpy(out, bytes.bytes, head);
  memcpy(out + head, level.text, level.length);
  memcpy(out + head + level.length, bytes.bytes + rest, bytes.size - rest);
  WriteAt(temp, out, out_size, -1, kTempName);
  if (fsync(temp) != 0 && errno != EINVAL) Fail("cannot flush", kTempName);

  /* The log line, under the log's lock, at the append position found
   * while it is held; on the disk before the replacement. */
  char line_text[3 * kMaxRawField + 128];
  size_t n = 0;
  for (size_t k = 0; k < name.length; ++k) {
    unsigned char c = (unsigned char)name.text[k];
    line_text[n++] = c < 0x20 || c == 0x7F ? '?' : (char)c;
  }
  n += (size_t)sprintf(line_text + n, " has been set to Sec. level ");
  memcpy(line_text + n, level.text, level.length);
  n += level.length;
  n += (size_t)sprintf(line_text + n, " on %s.\r\n", today_text);

  /* The writers' lock, then its file checked to be still the one named,
   * then the log's own lock. */
  LockWaiting(log_lock, lock_name);
  struct stat lock_now, lock_named;
  if (fstat(log_lock, &lock_now) != 0 || fstatat(AT_FDCWD, lock_name, &lock_named, AT_SYMLINK_NOFOLLOW) != 0 ||
      lock_now.st_dev != lock_named.st_dev || lock_now.st_ino != lock_named.st_ino) {
    Refuse("the log's lock file was replaced:", lock_name);
  }
  LockWaiting(log, log_name);
  off_t size = lseek(log, 0, SEEK_END);
  if (size < 0) Fail("cannot seek", log_name);
  off_t start = size > kAppendScan ? size - kAppendScan : 0, position = size;
  char tail[kAppendScan];
  size_t got = 0;
  if (size > 0) {
    ssize_t r = pread(log, tail, (size_t)(size - start), start);
    if (r < 0) Fail("cannot read", log_name);
    got = (size_t)r;
    const char *mark = memchr(tail, 0x1A, got);
    if (mark != NULL) position = start + (mark - tail);
  }
  if (position == size) {
    WriteAt(appender, line_text, n, -1, log_name);
    if (lseek(appender, 0, SEEK_CUR) < 0) Fail("cannot seek", log_name);
  } else {
    WriteAt(log, line_text, n, position, log_name); /* over the 1Ah */
  }
  if (fsync(log) != 0 && errno != EINVAL) Fail("cannot flush", log_name);
  if (log_made) {
    if (log_dir < 0) log_dir = openat(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (log_dir < 0 || (fsync(log_dir) != 0 && errno != EINVAL)) {
      Fail("cannot flush", "the log's directory");
    }
  }

  /* The replacement: DOORFILE.TMP must still be the file this run made. */
  struct stat named;
  int same = fstatat(dir, kTempName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
             named.st_dev == temp_st.st_dev && named.st_ino == temp_st.st_ino;
  if (!same || renameat(dir, kTempName, dir, drop_name) != 0) {
    int err = same ? errno : ESTALE;
    /* Taken back: the bytes the line overwrote, the old size. */
    size_t back = (size_t)(size - position);
    if (pwrite(log, tail + (got - back), back, position) < 0 || ftruncate(log, size) != 0) {
      perror("reference_door: cannot take the log line back");
    }
    cleanup.temp_made = same;
    errno = err;
    Fail("cannot replace", drop_name);
  }
  cleanup.temp_made = 0;
  if (listable && fsync(dir) != 0 && errno != EINVAL) Fail("cannot flush", dir_name);
  /* The run's line for the system log (quoted as the door shows texts). */
  syslog(LOG_USER | LOG_INFO, "the door set the level to \"%.*s\" in \"%s/%s\" and logged \"%.*s\"",
         (int)level.length, level.text, dir_name, drop_name, (int)(n - 2), line_text);
  closelog();
  /* Exit closes every other descriptor and lets both locks go. */
  return 0;
}
