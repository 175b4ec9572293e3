#include "apply/system_log.h"

#include "platform/system_log.h"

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
  // Opened for the line and closed with it: no socket unless a line is written.
  MakeSystemLog(kSystemLogIdent)
      ->Write(level == LogLevel::kError ? SystemLogLevel::kError : SystemLogLevel::kInfo,
              SystemLogText(message));
}

}  // namespace yg
