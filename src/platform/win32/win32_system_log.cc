/*
 * Sends log lines to the Windows event log through three replaceable functions. The constructor
 * registers the source, Write converts each line to UTF-16 and reports it, and the destructor
 * deregisters. A null source_ makes both later steps do nothing.
 */
#include "platform/win32/win32_system_log.h"

#include <windows.h>

#include <utility>

#include "platform/win32/win32_cp437.h"

namespace yg {

EventLogCalls RealEventLogCalls() {
  EventLogCalls calls;
  calls.register_source = [](const wchar_t* source) -> void* {
    return RegisterEventSourceW(nullptr, source);
  };
  calls.report = [](void* source, uint16_t type, uint32_t id, const std::wstring& text) {
    // ReportEventW takes an array of string pointers. This one points into text, so it is good
    // only during the call.
    const wchar_t* strings[] = {text.c_str()};
    // A refusal (a full or locked log) is not the run's concern.
    ReportEventW(static_cast<HANDLE>(source), type, 0, id, nullptr, 1, 0, strings, nullptr);
  };
  calls.deregister = [](void* source) { DeregisterEventSource(static_cast<HANDLE>(source)); };
  return calls;
}

Win32SystemLog::Win32SystemLog(EventLogCalls calls) : calls_(std::move(calls)) {
  if (calls_.register_source) source_ = calls_.register_source(kDoorEventSource);
}

Win32SystemLog::~Win32SystemLog() {
  if (source_ != nullptr && calls_.deregister) calls_.deregister(source_);
}

void Win32SystemLog::Write(SystemLogLevel level, std::string_view line) {
  if (source_ == nullptr || !calls_.report) return;
  // Bytes of the DOS code page, as every host text of this host is.
  std::wstring text = WideFromHostBytes(line);
  // Every level other than kError is reported as information with the id kEventLevelSet.
  bool error = level == SystemLogLevel::kError;
  calls_.report(source_, error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE,
                error ? kEventFailure : kEventLevelSet, text);
}

// The argument is ignored; the source name is always kDoorEventSource.
std::unique_ptr<SystemLog> MakeSystemLog(const char*) {
  return std::make_unique<Win32SystemLog>(RealEventLogCalls());
}

}  // namespace yg
