// syslog(3), so that journald and rsyslog alike get the lines: facility
// user, the program's ident with the process id (nodes run side by side).
#include "platform/system_log.h"

#include <syslog.h>

namespace yg {

namespace {

class Syslog : public SystemLog {
 public:
  // LOG_NDELAY: the socket is opened now, not at the first line. Without
  // LOG_CONS or LOG_PERROR an unreachable log is skipped silently.
  explicit Syslog(const char* ident) { openlog(ident, LOG_PID | LOG_NDELAY, LOG_USER); }
  ~Syslog() override { closelog(); }
  Syslog(const Syslog&) = delete;
  Syslog& operator=(const Syslog&) = delete;

  void Write(SystemLogLevel level, std::string_view line) override {
    int priority = LOG_USER | (level == SystemLogLevel::kError ? LOG_ERR : LOG_INFO);
    syslog(priority, "%.*s", static_cast<int>(line.size()), line.data());
  }
};

}  // namespace

std::unique_ptr<SystemLog> MakeSystemLog(const char* ident) {
  return std::make_unique<Syslog>(ident);
}

}  // namespace yg
