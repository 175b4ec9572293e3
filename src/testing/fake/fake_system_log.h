// A system log for tests: keeps every line it is given.
#ifndef YEARGATE_TESTING_FAKE_FAKE_SYSTEM_LOG_H_
#define YEARGATE_TESTING_FAKE_FAKE_SYSTEM_LOG_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/system_log.h"

namespace yg {

class FakeSystemLog : public SystemLog {
 public:
  struct Line {
    SystemLogLevel level;
    std::string text;
  };
  std::vector<Line> lines;

  void Write(SystemLogLevel level, std::string_view line) override {
    lines.push_back({level, std::string(line)});
  }
};

}  // namespace yg

#endif  // YEARGATE_TESTING_FAKE_FAKE_SYSTEM_LOG_H_
