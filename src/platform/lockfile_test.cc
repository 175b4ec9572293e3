#include "platform/lockfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "testing/fake/fake_disk.h"

namespace yg {
namespace {

constexpr char kDir[] = "C:\\NODE1";
constexpr char kPath[] = "C:\\NODE1\\DOORFILE.TMP";

int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Node {
  std::shared_ptr<FakeDisk> disk = std::make_shared<FakeDisk>();
  std::unique_ptr<HostFiles> host = MakeFakeHostFiles(disk);
  Node() { disk->MakeDirectory(kDir); }
  Lockfile Lock() { return Lockfile(*host, kDir, kPath, "DOORFILE.TMP"); }
};

TEST(Lockfile, ALeftoverIsCutUnlessAMakerMayStillHoldIt) {
  // What a killed run left is cut and made anew: a file whose lock is free,
  // or held only by a reader's shared lock. Where locks may stay on one
  // machine, a fresh one with a free lock may be a live door's on another
  // machine: waited for, then 33; an old one is cut there too.
  struct Case {
    const char* what;
    FileSystemKind file_system;
    bool shared;
    int64_t age;  // seconds
    bool cut;
  };
  const Case cases[] = {
      {"free, local", FileSystemKind::kLocal, false, 0, true},
      {"a reader's lock, local", FileSystemKind::kLocal, true, 0, true},
      {"free, NFS", FileSystemKind::kNfs, false, 0, true},
      {"free, SMB", FileSystemKind::kSmb, false, 0, true},
      {"free and fresh, FUSE", FileSystemKind::kFuse, false, 5, false},
      {"a reader's lock, fresh, FUSE", FileSystemKind::kFuse, true, 5, false},
      {"free and old, FUSE", FileSystemKind::kFuse, false, 2 * kForeignLockfileGraceSeconds, true},
      {"free and fresh, 9P", FileSystemKind::kOtherNetwork, false, 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.disk->file_system = c.file_system;
    FakeFile& left = node.disk->PutFile(kPath, "left over");
    left.shared_elsewhere = c.shared;
    left.modified = Now() - c.age;
    Lockfile lock = node.Lock();
    std::unique_ptr<HostFile> file;
    HostResult r = lock.Take(30, file);
    if (c.cut) {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(node.disk->Bytes(kPath), "");
      EXPECT_TRUE(lock.StandsAsMade());
      std::unique_ptr<HostFile> again;
      EXPECT_TRUE(lock.Reopen(again).ok());
    } else {
      EXPECT_TRUE(r.error(kDosLockViolation));
      EXPECT_EQ(node.disk->Bytes(kPath), "left over");
    }
  }
}

TEST(Lockfile, ALiveMakersFileIsWaitedForAndNeverCut) {
  Node node;
  node.disk->PutFile(kPath, "a live door's").locked_elsewhere = true;
  Lockfile lock = node.Lock();
  std::unique_ptr<HostFile> file;
  EXPECT_TRUE(lock.Take(0, file).error(kDosLockViolation));
  EXPECT_EQ(node.disk->Bytes(kPath), "a live door's");
}

TEST(Lockfile, AFileSwappedAfterTheTakeIsNotTheMakers) {
  Node node;
  Lockfile lock = node.Lock();
  std::unique_ptr<HostFile> file;
  ASSERT_TRUE(lock.Take(0, file).ok());
  EXPECT_TRUE(lock.StandsAsMade());
  node.disk->files.erase(FakeDisk::Key(kPath));
  node.disk->PutFile(kPath, "another's");
  EXPECT_FALSE(lock.StandsAsMade());
  std::unique_ptr<HostFile> again;
  EXPECT_TRUE(lock.Reopen(again).error(kDosAccessDenied));
}

}  // namespace
}  // namespace yg
