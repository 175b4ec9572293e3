// The event log as the door uses it: the source registered once, one
// ReportEventW-shaped call per line with the type and id of its level, and
// nothing at all when the source cannot be registered.
#include "platform/win32/win32_system_log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace yg {
namespace {

struct Seen {
  std::vector<std::wstring> registered;
  struct Report {
    uint16_t type;
    uint32_t id;
    std::wstring text;
  };
  std::vector<Report> reports;
  int deregistered = 0;
};

int source_token = 0;  // only its address is used, as the source handle

EventLogCalls Watched(Seen& seen, bool registers) {
  EventLogCalls calls;
  calls.register_source = [&seen, registers](const wchar_t* source) -> void* {
    seen.registered.emplace_back(source);
    return registers ? &source_token : nullptr;
  };
  calls.report = [&seen](void* source, uint16_t type, uint32_t id, const std::wstring& text) {
    EXPECT_EQ(source, &source_token);
    seen.reports.push_back({type, id, text});
  };
  calls.deregister = [&seen](void* source) {
    EXPECT_EQ(source, &source_token);
    ++seen.deregistered;
  };
  return calls;
}

TEST(Win32SystemLog, EachLineIsOneEventOfItsLevel) {
  Seen seen;
  {
    Win32SystemLog log(Watched(seen, true));
    log.Write(SystemLogLevel::kError, "the door ends in its door-pass handler: error 53");
    log.Write(SystemLogLevel::kInfo, "the door set the level to \"20\"");
  }
  ASSERT_EQ(seen.registered, std::vector<std::wstring>{L"Yeargate"});
  ASSERT_EQ(seen.reports.size(), 2u);
  EXPECT_EQ(seen.reports[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(seen.reports[0].id, kEventFailure);
  EXPECT_EQ(seen.reports[0].text, L"the door ends in its door-pass handler: error 53");
  EXPECT_EQ(seen.reports[1].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(seen.reports[1].id, kEventLevelSet);
  EXPECT_EQ(seen.reports[1].text, L"the door set the level to \"20\"");
  EXPECT_EQ(seen.deregistered, 1);
}

TEST(Win32SystemLog, SourceThatCannotBeRegisteredIsSilent) {
  Seen seen;
  {
    Win32SystemLog log(Watched(seen, false));
    log.Write(SystemLogLevel::kError, "lost");
  }
  EXPECT_EQ(seen.registered.size(), 1u);
  EXPECT_TRUE(seen.reports.empty());
  EXPECT_EQ(seen.deregistered, 0);
}

// The real calls: registering and reporting work, or fail, without a word
// on the screen and without ending anything.
TEST(Win32SystemLog, RealEventLogTakesALine) {
  std::unique_ptr<SystemLog> log = MakeSystemLog();
  log->Write(SystemLogLevel::kError, "yeargate_tests: an error event from the test suite");
  log->Write(SystemLogLevel::kInfo, "yeargate_tests: an information event from the test suite");
}

}  // namespace
}  // namespace yg
