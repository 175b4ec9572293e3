// The Application event log, source "Yeargate". The three calls are given
// as functions so that tests can see what reaches them.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_SYSTEM_LOG_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_SYSTEM_LOG_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/system_log.h"

namespace yg {

// What the event log calls need; a null source means none could be had.
struct EventLogCalls {
  std::function<void*(const wchar_t* source)> register_source;
  // The event's type (EVENTLOG_ERROR_TYPE, EVENTLOG_INFORMATION_TYPE), its
  // id and its one string.
  std::function<void(void* source, uint16_t type, uint32_t id, const std::wstring& text)> report;
  std::function<void(void* source)> deregister;
};

// RegisterEventSourceW, ReportEventW and DeregisterEventSource.
EventLogCalls RealEventLogCalls();

// Event ids: a failed run, a level set.
inline constexpr uint32_t kEventFailure = 1;
inline constexpr uint32_t kEventLevelSet = 2;

class Win32SystemLog : public SystemLog {
 public:
  // Registers the source now; a refusal leaves the log silent.
  explicit Win32SystemLog(EventLogCalls calls);
  ~Win32SystemLog() override;
  Win32SystemLog(const Win32SystemLog&) = delete;
  Win32SystemLog& operator=(const Win32SystemLog&) = delete;

  void Write(SystemLogLevel level, std::string_view line) override;
  bool ReadsUtf8() const override { return false; }

 private:
  EventLogCalls calls_;
  void* source_ = nullptr;
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_SYSTEM_LOG_H_
