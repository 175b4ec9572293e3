/*
 * Checks the node lock against an in-memory host whose calls can be made to fail and are counted.
 * The tests cover the error raised for each kind of failed create, the single close however often
 * the lock is released, and the path from the lock's file to the drop file's replacement. Each
 * case builds its own host and program, so counts and open handles start afresh.
 */
#include "files/node_lock.h"

#include <gtest/gtest.h>

#include "files/file_name.h"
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
    // The directory exists, so the injected result is what makes the create fail.
    fake.disk().MakeDirectory("C:\\NODE1");
    // The lock is the exclusive create of its file.
    fake.faults().Fail(HostOp::kCreate, c.result);
    EXPECT_RAISES(c.error, TakeNodeLock(program, "C:\\NODE1\\door.sys")) << c.error;
    // A refused lock must leave zero here, or a later release would try to close a handle that was
    // never obtained.
    EXPECT_EQ(program.node_lock, 0);
  }
}

TEST(NodeLock, WaitsTenSecondsAndIsReleasedOnce) {
  FakeHost fake;
  Program program{fake.files, fake.console};
  fake.disk().MakeDirectory("C:\\NODE1");
  TakeNodeLock(program, "C:\\NODE1\\door.sys");
  EXPECT_EQ(kNodeLockTimeoutMs, 10000);
  // One create shows that a free lock is taken at the first try, without a retry.
  ASSERT_EQ(fake.faults().Count(HostOp::kCreate), 1);
  EXPECT_TRUE(fake.disk().Exists("C:\\NODE1\\DOOR.SYS"));
  ReleaseNodeLock(program);
  ReleaseNodeLock(program);
  EXPECT_EQ(program.node_lock, 0);
  EXPECT_EQ(fake.disk().OpenHandles(), 0u);
  // Two releases, one close: the first call zeroed the handle.
  EXPECT_EQ(fake.faults().Count(HostOp::kClose), 1);
  EXPECT_FALSE(fake.disk().Exists("C:\\NODE1\\DOOR.SYS"));  // given up with the lock
}

TEST(NodeLock, TheFileWrittenIsTheLocksOwnWhateverItsNameLeadsTo) {
  // The node's file is written through the lock's own open file: no second
  // open of it, and a file put under its name meanwhile is neither written
  // nor put in the drop file's place.
  for (bool swapped : {false, true}) {
    FakeHost fake;
    Program program{fake.files, fake.console};
    fake.disk().PutFile("C:\\NODE1\\DOOR.SYS", "old");
    TakeNodeLock(program, "C:\\NODE1\\DOORFILE.TMP");
    const FileName temp_name = NormalizeFileName(program, "C:\\NODE1\\DOORFILE.TMP").file;
    const FileName drop_name = NormalizeFileName(program, "C:\\NODE1\\DOOR.SYS").file;
    Handle drop = 0, temp = 0;
    ASSERT_TRUE(program.files.Open(drop_name, kAccessRead, drop).ok());
    if (swapped) fake.disk().PutFile("C:\\NODE1\\DOORFILE.TMP", "planted");
    // Counted after the lock and the drop file are open, so that any further open made by
    // CreateFresh would show as a difference.
    const int opens = fake.faults().Count(HostOp::kOpen) + fake.faults().Count(HostOp::kCreate);
    ASSERT_TRUE(program.files.CreateFresh(temp_name, drop, temp).ok());
    EXPECT_EQ(fake.faults().Count(HostOp::kOpen) + fake.faults().Count(HostOp::kCreate), opens);
    size_t done = 0;
    ASSERT_TRUE(program.files.Write(temp, reinterpret_cast<const uint8_t*>("new"), 3, done).ok());
    EXPECT_TRUE(program.files.Close(temp).ok());
    EXPECT_TRUE(program.files.Close(drop).ok());
    // Closing temp does not give up the lock: of the handles taken, one is still open.
    EXPECT_EQ(fake.disk().OpenHandles(), 1u) << swapped;  // the lock's, still held
    // Unswapped, the replacement succeeds and DOOR.SYS reads "new". Swapped, it is refused:
    // DOOR.SYS keeps "old" and the file under the temporary name keeps "planted".
    DosStatus replaced = program.files.Replace(temp_name, drop_name);
    EXPECT_EQ(replaced.ok(), !swapped);
    EXPECT_EQ(fake.disk().Bytes("C:\\NODE1\\DOOR.SYS"), swapped ? "old" : "new");
    if (swapped) {
      EXPECT_EQ(fake.disk().Bytes("C:\\NODE1\\DOORFILE.TMP"), "planted");
    }
    ReleaseNodeLock(program);
    EXPECT_EQ(fake.disk().OpenHandles(), 0u);
  }
}

}  // namespace
}  // namespace yg
