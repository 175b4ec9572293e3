// Every host call of a whole run fails in turn, beneath the file core (the
// fault shim), with each kind of failure a host gives: whatever fails, the
// run ends with DOOR.SYS whole (the old file or the new one) and a log that
// tells the truth.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door/run_sequence.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "testing/fault_files.h"

namespace yg {
namespace {

constexpr char kCfg[] = "C:\\BBS\\YEARGATE.CFG";
constexpr char kDrop[] = "C:\\BBS\\NODE1\\DOOR.SYS";
constexpr char kTemp[] = "C:\\BBS\\NODE1\\DOORFILE.TMP";
constexpr char kLog[] = "C:\\BBS\\YEARGATE.LOG";
constexpr char kLine[] = "JANE CALLER has been set to Sec. level 20 on 12-22-2026.\r\n";

std::string Drop(const std::string& level) {
  std::string out;
  for (int n = 1; n <= 52; ++n) {
    out += n == 10 ? "JANE CALLER" : n == 11 ? "Lewisville, TX" : n == 15 ? level
           : n == 32 ? "05/12/70" : "0";
    out += "\r\n";
  }
  return out;
}

void Lay(FakeHost& host) {
  host.console.date = {2026, 12, 22};
  FakeDisk& disk = host.disk();
  disk.MakeDirectory("C:\\BBS\\NODE1");
  disk.SetCurrentDirectory('C', "BBS");
  disk.PutFile(kCfg, "NODE1\r\nreserved\r\n0\r\n0\r\n18\r\n20\r\n10\r\n");
  disk.PutFile(kDrop, Drop("10"));
}

// Each of the door's four files has its name formed once in a run, however
// many services take it (the lock, the opens, the check and the
// replacement): each forming asks the host for its drive once.
TEST(DoorPass, EachNameIsFormedOnceARun) {
  FakeHost host;
  Lay(host);
  ASSERT_EQ(RunDoor(host.files, host.console), 0);
  size_t drives = 0;
  for (const HostCall& call : host.faults().calls) drives += call.op == HostOp::kTestDrive ? 1 : 0;
  EXPECT_EQ(drives, 4u);
}

TEST(DoorPass, EveryHostCallOfARunFailsInTurn) {
  FakeHost clean;
  Lay(clean);
  ASSERT_EQ(RunDoor(clean.files, clean.console), 0);
  ASSERT_EQ(clean.disk().Bytes(kDrop), Drop("20"));
  const std::vector<HostCall> calls = clean.faults().calls;
  ASSERT_GT(calls.size(), 20u);

  const HostResult failures[] = {HostResult::Error(kDosAccessDenied),
                                 HostResult::Error(kDosFileNotFound),
                                 HostResult::Error(kDosAccessDenied, kDosSharingViolation),
                                 HostResult::Critical(kCritGeneralFailure)};
  int replaced = 0, refused = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    // The nth call of its kind.
    int nth = 0;
    for (size_t k = 0; k <= i; ++k) nth += calls[k].op == calls[i].op ? 1 : 0;
    for (const HostResult& failure : failures) {
      FakeHost host;
      Lay(host);
      host.faults().Fail(calls[i].op, failure, nth);
      const int code = RunDoor(host.files, host.console);
      const std::string what = std::string(HostOpName(calls[i].op)) + " #" +
                               std::to_string(nth) + " of " + calls[i].path;
      EXPECT_TRUE(code == 0 || code == 255) << what;
      const std::string drop = host.disk().Bytes(kDrop).value_or("<missing>");
      const std::string log = host.disk().Bytes(kLog).value_or("");
      EXPECT_TRUE(drop == Drop("10") || drop == Drop("20")) << what << ": DOOR.SYS not whole";
      // The log holds the line exactly when DOOR.SYS was replaced.
      EXPECT_EQ(log == kLine, drop == Drop("20")) << what << ": log \"" << log << "\"";
      EXPECT_TRUE(log.empty() || log == kLine) << what;
      if (drop == Drop("20")) {
        ++replaced;
      } else {
        ++refused;
        // Nothing of the run's is left behind where its own delete could run.
        if (calls[i].op != HostOp::kDelete) {
          EXPECT_FALSE(host.disk().Bytes(kTemp).has_value()) << what;
        }
      }
    }
  }
  // The failures reached the run everywhere, not only where they change nothing.
  std::printf("%zu host calls, each failing four ways: %d runs replaced DOOR.SYS, %d refused\n",
              calls.size(), replaced, refused);
  EXPECT_GT(refused, 0);
  EXPECT_GT(replaced, 0);
}

}  // namespace
}  // namespace yg
