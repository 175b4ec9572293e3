// One line to the host's system log: syslog, facility user, ident
// "yeargate-apply" on POSIX; the Application event log, source "Yeargate",
// on Windows. A log that cannot be reached is skipped without a word.
#ifndef YEARGATE_APPLY_SYSTEM_LOG_H_
#define YEARGATE_APPLY_SYSTEM_LOG_H_

#include <string>
#include <string_view>

namespace yg {

inline constexpr char kSystemLogIdent[] = "yeargate-apply";

enum class LogLevel { kError, kInfo };

// The text as it goes to the log: one line, control characters shown as
// "?" so that nothing a caller typed can start a line of its own, at most
// 480 bytes (a syslog message is cut at about 1 KiB in places).
std::string SystemLogText(std::string_view message);

void WriteSystemLog(LogLevel level, std::string_view message);

}  // namespace yg

#endif  // YEARGATE_APPLY_SYSTEM_LOG_H_
