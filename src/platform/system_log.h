// The host's system log (syslog on POSIX, the Application event log on
// Windows): where a sysop who never sees the door's screen learns why a run
// failed. One line at a time; a log that cannot be reached takes nothing
// and says nothing.
#ifndef YEARGATE_PLATFORM_SYSTEM_LOG_H_
#define YEARGATE_PLATFORM_SYSTEM_LOG_H_

#include <cstdint>
#include <memory>
#include <string_view>

namespace yg {

enum class SystemLogLevel : uint8_t { kInfo, kError };

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // One line of printable text, without a line end: ASCII, and host paths
  // in the bytes the log reads (ReadsUtf8).
  virtual void Write(SystemLogLevel level, std::string_view line) = 0;
  // How the log reads the bytes of a host path past ASCII: as UTF-8
  // (syslog and the journal, as a POSIX terminal does), or each as a
  // character of the host's code page (the event log, which widens them as
  // every host text on Windows).
  virtual bool ReadsUtf8() const { return true; }
};

// Ident and event source the door's lines carry.
inline constexpr char kDoorLogIdent[] = "yeargate";
inline constexpr wchar_t kDoorEventSource[] = L"Yeargate";

// The host's own, connected at once: made at start-up, before the door
// confines itself, it needs no new connection later. `ident` (a constant:
// syslog keeps the pointer) names the program on POSIX; on Windows every
// line comes from the event source Yeargate.
std::unique_ptr<SystemLog> MakeSystemLog(const char* ident = kDoorLogIdent);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_SYSTEM_LOG_H_
