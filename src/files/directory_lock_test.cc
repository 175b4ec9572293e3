/*
 * Checks which error each failed directory lock raises, and that a lock taken is given back once.
 */
#include "files/directory_lock.h"

#include <gtest/gtest.h>

#include "testing/expect_raises.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_platform.h"
#include "runtime/program.h"

namespace yg {
namespace {

TEST(DirectoryLock, FailuresAreTheDoorPassErrors) {
  struct Case {
    DosStatus status;
    unsigned error;
  };
  const Case cases[] = {
      {DosStatus::Error(kDosLockViolation), 70},  // another door past the wait
      {DosStatus::Error(kDosPathNotFound), 76},
      {DosStatus::Error(kDosAccessDenied), 75},
      {DosStatus::Critical(kCritNotReady), 71},
  };
  // A new platform for each row keeps one planted fault from answering the next row's lock.
  for (const Case& c : cases) {
    FakePlatform fake;
    Program program(fake);
    fake.disk().MakeDirectory("C:\\NODE1");
    fake.disk().Fail(FakeOp::kLockDirectory, c.status);
    EXPECT_RAISES(c.error, LockDirectoryOf(program, "C:\\NODE1\\door.sys")) << c.error;
    // A failed lock must leave no handle behind for the release to close.
    EXPECT_EQ(program.directory_lock, 0);
  }
}

TEST(DirectoryLock, WaitsTenSecondsAndIsReleasedOnce) {
  FakePlatform fake;
  Program program(fake);
  fake.disk().MakeDirectory("C:\\NODE1");
  LockDirectoryOf(program, "C:\\NODE1\\door.sys");
  ASSERT_EQ(fake.disk().Count(FakeOp::kLockDirectory), 1);
  // The fake records the wait in milliseconds as the call's count.
  EXPECT_EQ(fake.disk().calls.back().count, 10000u);
  ReleaseDirectoryLock(program);
  // The second release finds 0 in the field and closes nothing.
  ReleaseDirectoryLock(program);
  EXPECT_EQ(program.directory_lock, 0);
  EXPECT_EQ(fake.disk().OpenHandles(), 0u);
}

}  // namespace
}  // namespace yg
