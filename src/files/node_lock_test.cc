#include "files/node_lock.h"

#include <gtest/gtest.h>

#include "testing/expect_raises.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "testing/fault_files.h"
#include "runtime/program.h"

namespace yg {
namespace {

TEST(NodeLock, FailuresAreTheDoorPassErrors) {
  struct Case {
    HostResult result;
    unsigned error;
  };
  const Case cases[] = {
      {HostResult::Error(kDosLockViolation), 70},  // another door past the wait
      {HostResult::Error(kDosPathNotFound), 76},
      {HostResult::Error(kDosAccessDenied), 75},
      {HostResult::Critical(kCritNotReady), 71},
  };
  for (const Case& c : cases) {
    FakeHost fake;
    Program program{fake.files, fake.console};
    fake.disk().MakeDirectory("C:\\NODE1");
    // The lock is the exclusive create of its file.
    fake.faults().Fail(HostOp::kCreate, c.result);
    EXPECT_RAISES(c.error, TakeNodeLock(program, "C:\\NODE1\\door.sys")) << c.error;
    EXPECT_EQ(program.node_lock, 0);
  }
}

TEST(NodeLock, WaitsTenSecondsAndIsReleasedOnce) {
  FakeHost fake;
  Program program{fake.files, fake.console};
  fake.disk().MakeDirectory("C:\\NODE1");
  TakeNodeLock(program, "C:\\NODE1\\door.sys");
  EXPECT_EQ(kNodeLockTimeoutMs, 10000);
  ASSERT_EQ(fake.faults().Count(HostOp::kCreate), 1);
  EXPECT_TRUE(fake.disk().Exists("C:\\NODE1\\DOOR.SYS"));
  ReleaseNodeLock(program);
  ReleaseNodeLock(program);
  EXPECT_EQ(program.node_lock, 0);
  EXPECT_EQ(fake.disk().OpenHandles(), 0u);
  EXPECT_EQ(fake.faults().Count(HostOp::kClose), 1);
  EXPECT_FALSE(fake.disk().Exists("C:\\NODE1\\DOOR.SYS"));  // given up with the lock
}

}  // namespace
}  // namespace yg
