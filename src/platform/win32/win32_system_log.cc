#include "platform/win32/win32_system_log.h"

#include <windows.h>

#include <utility>

namespace yg {

EventLogCalls RealEventLogCalls() {
  EventLogCalls calls;
  calls.register_source = [](const wchar_t* source) -> void* {
    return RegisterEventSourceW(nullptr, source);
  };
  calls.report = [](void* source, uint16_t type, uint32_t id, const std::wstring& text) {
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
  // The line is ASCII: each byte is its own UTF-16 unit.
  std::wstring text;
  for (char c : line) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
  bool error = level == SystemLogLevel::kError;
  calls_.report(source_, error ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE,
                error ? kEventFailure : kEventLevelSet, text);
}

std::unique_ptr<SystemLog> MakeSystemLog() {
  return std::make_unique<Win32SystemLog>(RealEventLogCalls());
}

}  // namespace yg
