#include "apply/system_log.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/win32_cp437.h"
#else
#include <syslog.h>
#endif

namespace yg {

namespace {
constexpr size_t kSystemLogLimit = 480;
}  // namespace

std::string SystemLogText(std::string_view message) {
  std::string text;
  for (char c : message.substr(0, kSystemLogLimit)) {
    unsigned char u = static_cast<unsigned char>(c);
    text += u < 0x20 || u == 0x7F ? '?' : c;
  }
  if (message.size() > kSystemLogLimit) text += "...";
  return text;
}

void WriteSystemLog(LogLevel level, std::string_view message) {
  std::string text = SystemLogText(message);
#ifdef _WIN32
  HANDLE source = RegisterEventSourceW(nullptr, L"Yeargate");
  if (source == nullptr) return;
  std::wstring wide = WideFromHostBytes(text);
  const wchar_t* strings[] = {wide.c_str()};
  ReportEventW(source, level == LogLevel::kError ? EVENTLOG_ERROR_TYPE : EVENTLOG_INFORMATION_TYPE,
               0, 0, nullptr, 1, 0, strings, nullptr);
  DeregisterEventSource(source);
#else
  // LOG_NDELAY is left out: no socket is opened unless a line is written.
  openlog(kSystemLogIdent, LOG_PID, LOG_USER);
  syslog((level == LogLevel::kError ? LOG_ERR : LOG_INFO) | LOG_USER, "%s", text.c_str());
  closelog();
#endif
}

}  // namespace yg
