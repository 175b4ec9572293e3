/* A preload library for the end-to-end tests: it stands in for syslog(3),
 * so that a test reads what the built door sends to the system log, and so
 * that the suite's runs never reach the host's own log.
 *
 * YG_SYSLOG_FILE names a file that gets one line per call:
 *   openlog IDENT OPTION FACILITY
 *   syslog PRIORITY MESSAGE
 *   closelog
 * Without it every call is dropped. The one piece of state is the shim's
 * own, one per process. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

/* Opened at the first call (openlog, at the door's start) and kept, as the
 * log's socket is: the door confines itself afterwards. */
static int log_fd = -2;

static void record(const char* text) {
  if (log_fd == -2) {
    const char* path = getenv("YG_SYSLOG_FILE");
    log_fd = path != NULL && *path != '\0'
                 ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)
                 : -1;
  }
  if (log_fd < 0) return;
  size_t left = strlen(text);
  while (left > 0) {
    ssize_t done = write(log_fd, text, left);
    if (done <= 0) break;
    text += done;
    left -= (size_t)done;
  }
}

void openlog(const char* ident, int option, int facility) {
  char line[512];
  snprintf(line, sizeof line, "openlog %s %d %d\n", ident != NULL ? ident : "(null)", option,
           facility);
  record(line);
}

void vsyslog(int priority, const char* format, va_list args) {
  char message[4096];
  vsnprintf(message, sizeof message, format, args);
  char line[4200];
  snprintf(line, sizeof line, "syslog %d %s\n", priority, message);
  record(line);
}

void syslog(int priority, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

/* The fortified entry points a build with _FORTIFY_SOURCE calls. */
void __vsyslog_chk(int priority, int flag, const char* format, va_list args) {
  (void)flag;
  vsyslog(priority, format, args);
}

void __syslog_chk(int priority, int flag, const char* format, ...) {
  (void)flag;
  va_list args;
  va_start(args, format);
  vsyslog(priority, format, args);
  va_end(args);
}

void closelog(void) { record("closelog\n"); }
