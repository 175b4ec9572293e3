/*
 * Exercises deleting, renaming and replacing on a fake disk, checking the error number raised and
 * what is left on the disk. The fixture makes C:\BBS the current directory, so a short name such
 * as door.sys must be formed into the same canonical name as kDoor. Failures arise in two ways:
 * from the state of the disk and channels (missing, hidden, read-only or open files), or from a
 * status planted with Fail for one kind of disk call. The planted ones drive the tables that pair
 * a status with its error.
 */
#include "files/delete_rename.h"

#include <gtest/gtest.h>

#include <string>

#include "files/channel.h"
#include "testing/expect_raises.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_platform.h"
#include "runtime/program.h"

namespace yg {
namespace {

const char kDoor[] = "C:\\BBS\\DOOR.SYS";
const char kTemp[] = "C:\\BBS\\DOORFILE.TMP";

// Members are built in the order they stand: the program needs the fake platform, and disk is a
// reference into it, so fake must stay first.
class DeleteRenameTest : public ::testing::Test {
 protected:
  void SetUp() override { disk.SetCurrentDirectory('C', "BBS"); }

  FakePlatform fake;
  Program program{fake};
  FakeDisk& disk = fake.disk();
};

// --- Deleting --------------------------------------------------------------------

TEST_F(DeleteRenameTest, DeletesOneFile) {
  disk.PutFile(kDoor, "x");
  disk.PutFile("C:\\BBS\\DOOR.BAK", "y");
  DeleteFiles(program, "door.sys");
  EXPECT_FALSE(disk.Exists(kDoor));
  EXPECT_TRUE(disk.Exists("C:\\BBS\\DOOR.BAK"));
}

// Each refusal comes from a different step. Bad names and drives (64, 68) fail while the name is
// formed, missing and hidden files (53) at the search, the open file (55) just before the delete,
// and the read-only file (75) only when the delete itself is denied, because the search does
// return it.
TEST_F(DeleteRenameTest, DeleteRefusals) {
  disk.PutFile("C:\\BBS\\RO.TXT", "x", kAttrReadOnly);
  disk.PutFile("C:\\BBS\\HIDDEN.TXT", "x", kAttrHidden);
  disk.PutFile("C:\\BBS\\OPEN.TXT", "x");
  OpenChannel(program, "open.txt", 1, ChannelMode::kRead);
  EXPECT_RAISES(53, DeleteFiles(program, "missing.txt"));
  EXPECT_RAISES(53, DeleteFiles(program, "\\nodir\\x.txt"));
  EXPECT_RAISES(53, DeleteFiles(program, "hidden.txt"));
  EXPECT_RAISES(75, DeleteFiles(program, "ro.txt"));
  EXPECT_RAISES(55, DeleteFiles(program, "OPEN.TXT"));
  EXPECT_RAISES(64, DeleteFiles(program, "a,b"));
  EXPECT_RAISES(68, DeleteFiles(program, "q:x"));
  EXPECT_TRUE(disk.Exists("C:\\BBS\\RO.TXT"));
  EXPECT_TRUE(disk.Exists("C:\\BBS\\OPEN.TXT"));
}

TEST_F(DeleteRenameTest, FileOpenInAnyModeIsNotDeleted) {
  for (ChannelMode mode : {ChannelMode::kRead, ChannelMode::kWrite, ChannelMode::kAppend}) {
    disk.PutFile(kDoor, "x");
    OpenChannel(program, "door.sys", 2, mode);
    // Typed from the root and in other capitals than at the open, yet both form C:\BBS\DOOR.SYS,
    // which is what the open check compares.
    EXPECT_RAISES(55, DeleteFiles(program, "\\bbs\\DOOR.SYS"));
    // With a pattern the check is made on the name of each match, not on the pattern.
    EXPECT_RAISES(55, DeleteFiles(program, "door.*"));
    CloseChannel(program, 2);
    EXPECT_TRUE(disk.Exists(kDoor));
  }
}

TEST_F(DeleteRenameTest, PatternDeletesOrdinaryMatchesOnly) {
  disk.PutFile("C:\\BBS\\A.TMP", "a");
  disk.PutFile("C:\\BBS\\B.TMP", "b");
  disk.PutFile("C:\\BBS\\H.TMP", "h", kAttrHidden);
  disk.PutFile("C:\\BBS\\S.TMP", "s", kAttrSystem);
  disk.PutFile("C:\\BBS\\KEEP.TXT", "k");
  disk.PutFile("C:\\OTHER\\C.TMP", "c");
  DeleteFiles(program, "*.tmp");
  EXPECT_FALSE(disk.Exists("C:\\BBS\\A.TMP"));
  EXPECT_FALSE(disk.Exists("C:\\BBS\\B.TMP"));
  EXPECT_TRUE(disk.Exists("C:\\BBS\\H.TMP"));
  EXPECT_TRUE(disk.Exists("C:\\BBS\\S.TMP"));
  EXPECT_TRUE(disk.Exists("C:\\BBS\\KEEP.TXT"));
  EXPECT_TRUE(disk.Exists("C:\\OTHER\\C.TMP"));
}

// The expectations need the search to hand out A, then B, then C. A is gone by the time the delete
// of read-only B is denied, and the error leaves the loop before C is looked for.
TEST_F(DeleteRenameTest, MatchesDeletedBeforeAFailureStayDeleted) {
  disk.PutFile("C:\\BBS\\A.TMP", "a");
  disk.PutFile("C:\\BBS\\B.TMP", "b", kAttrReadOnly);
  disk.PutFile("C:\\BBS\\C.TMP", "c");
  EXPECT_RAISES(75, DeleteFiles(program, "?.TMP"));
  EXPECT_FALSE(disk.Exists("C:\\BBS\\A.TMP"));
  EXPECT_TRUE(disk.Exists("C:\\BBS\\B.TMP"));
  EXPECT_TRUE(disk.Exists("C:\\BBS\\C.TMP"));
}

// Critical statuses are mapped as device failures before the plain ones are looked at. Of the
// plain ones only access denied has its own error, 75; the rest become 53.
TEST_F(DeleteRenameTest, DeleteFailureTable) {
  const struct {
    DosStatus status;
    uint16_t extended;
    unsigned error;
  } cases[] = {
      {DosStatus::Error(kDosAccessDenied), 5, 75},
      {DosStatus::Error(kDosSharingViolation), 32, 53},  // any other failure
      {DosStatus::Error(kDosPathNotFound), 3, 53},
      {DosStatus::Critical(kCritWriteProtected), 19, 70},
      {DosStatus::Critical(kCritNotReady), 21, 71},
  };
  for (const auto& c : cases) {
    disk.PutFile(kDoor, "x");
    // Drops the fault of the row before, so that only this row's status can answer the delete.
    disk.faults.clear();
    disk.Fail(FakeOp::kDelete, c.status).extended = c.extended;
    EXPECT_RAISES(c.error, DeleteFiles(program, "door.sys"));
  }
  disk.faults.clear();
  // A critical failure of the search must come out as 72, not as the 53 that a plain failure to
  // find gives.
  disk.Fail(FakeOp::kFindFirst, DosStatus::Critical(kCritUnknownMedia));
  EXPECT_RAISES(72, DeleteFiles(program, "door.sys"));
}

// --- Renaming --------------------------------------------------------------------

TEST_F(DeleteRenameTest, RenamesAndMovesWithinTheDrive) {
  disk.PutFile(kTemp, "new");
  RenameFile(program, "doorfile.tmp", "door.sys");
  EXPECT_EQ(disk.Bytes(kDoor), "new");
  EXPECT_FALSE(disk.Exists(kTemp));
  // The directory has to exist first: a rename into a missing one is error 76.
  disk.MakeDirectory("C:\\ARCHIVE");
  RenameFile(program, "door.sys", "\\archive\\door.old");
  EXPECT_EQ(disk.Bytes("C:\\ARCHIVE\\DOOR.OLD"), "new");
}

TEST_F(DeleteRenameTest, RenameRefusals) {
  disk.PutFile(kDoor, "old");
  disk.PutFile(kTemp, "new");
  // Without a drive D the name d:\door.sys would stop at 68 while being formed and never reach the
  // rename, whose refusal across drives is 74.
  disk.AddDrive('D');
  // RenameFile does not look for the new name itself; 58 is what it makes of access denied from
  // the rename.
  EXPECT_RAISES(58, RenameFile(program, "doorfile.tmp", "door.sys"));
  EXPECT_RAISES(53, RenameFile(program, "missing.tmp", "x.sys"));
  EXPECT_RAISES(76, RenameFile(program, "\\nodir\\a.tmp", "x.sys"));
  EXPECT_RAISES(76, RenameFile(program, "doorfile.tmp", "\\nodir\\x.sys"));
  EXPECT_RAISES(74, RenameFile(program, "doorfile.tmp", "d:\\door.sys"));
  EXPECT_RAISES(64, RenameFile(program, "*.tmp", "x.sys"));
  EXPECT_RAISES(64, RenameFile(program, "doorfile.tmp", "x.*"));
  EXPECT_RAISES(64, RenameFile(program, "doorfile.tmp", "x,y"));
  EXPECT_RAISES(68, RenameFile(program, "doorfile.tmp", "q:x"));
  // The new name is taken first.
  EXPECT_RAISES(68, RenameFile(program, "*.tmp", "q:x"));
  EXPECT_RAISES(64, RenameFile(program, "q:x", "*.sys"));
  EXPECT_EQ(disk.Bytes(kDoor), "old");
  EXPECT_EQ(disk.Bytes(kTemp), "new");
}

// Both operands are checked against the channels before the disk is asked. That is why x.tmp,
// which does not exist, still gives 55 and not 53, and why the count of renames stays at 0.
TEST_F(DeleteRenameTest, RenamingAFileOpenOnAChannel) {
  disk.PutFile(kTemp, "new");
  for (ChannelMode mode : {ChannelMode::kRead, ChannelMode::kWrite, ChannelMode::kAppend}) {
    OpenChannel(program, "doorfile.tmp", 3, mode);
    EXPECT_RAISES(55, RenameFile(program, "doorfile.tmp", "door.sys"));  // as the old name
    EXPECT_RAISES(55, RenameFile(program, "x.tmp", "DOORFILE.TMP"));     // as the new one
    CloseChannel(program, 3);
  }
  EXPECT_EQ(disk.Count(FakeOp::kRename), 0);
}

// Statuses without an entry of their own, such as the sharing violation, fall to error 5. The last
// row shows that the critical code alone does not decide: not ready is 71 in the delete table, but
// here, with the flag set and a lock violation as extended code, it is 70.
TEST_F(DeleteRenameTest, RenameFailureTable) {
  const struct {
    DosStatus status;
    uint16_t extended;
    unsigned error;
  } cases[] = {
      {DosStatus::Error(kDosFileNotFound), 2, 53},
      {DosStatus::Error(kDosPathNotFound), 3, 76},
      {DosStatus::Error(kDosAccessDenied), 5, 58},
      {DosStatus::Error(kDosNotSameDevice), 17, 74},
      {DosStatus::Error(kDosSharingViolation), 32, 5},
      {DosStatus::Error(kDosNoHandles), 4, 5},
      {DosStatus::Critical(kCritWriteProtected), 19, 70},
      {DosStatus::Critical(kCritNotReady, true), kDosLockViolation, 70},
  };
  disk.PutFile(kTemp, "new");
  for (const auto& c : cases) {
    disk.faults.clear();
    disk.Fail(FakeOp::kRename, c.status).extended = c.extended;
    EXPECT_RAISES(c.error, RenameFile(program, "doorfile.tmp", "door.sys"));
  }
  EXPECT_EQ(disk.Bytes(kTemp), "new");
}

// --- Replacing -------------------------------------------------------------------

TEST_F(DeleteRenameTest, ReplaceSwapsInTheNewFile) {
  disk.PutFile(kDoor, "old");
  disk.PutFile(kTemp, "new");
  disk.PutFile("C:\\BBS\\DOOR.BAK", "bak");
  ReplaceFile(program, "C:\\BBS\\DOORFILE.TMP", "C:\\BBS\\door.sys");
  EXPECT_EQ(disk.Bytes(kDoor), "new");
  EXPECT_FALSE(disk.Exists(kTemp));
  EXPECT_EQ(disk.Bytes("C:\\BBS\\DOOR.BAK"), "bak");
  // The swap must be the single replace call. Deleting the target and then renaming would leave a
  // moment without any DOOR.SYS, and a failure in between would lose it.
  EXPECT_EQ(disk.Count(FakeOp::kDelete) + disk.Count(FakeOp::kRename), 0);
}

TEST_F(DeleteRenameTest, ReplaceChecksComeFirst) {
  // Builds a new platform and program for each case, so that a channel or attribute from one setup
  // cannot reach the next. The setup gets both names by reference and may change them. Whatever
  // the error, no replace may have been tried and the temporary file must be whole.
  auto run = [](const char* label, unsigned error, auto setup) {
    FakePlatform host;
    Program p(host);
    host.disk().SetCurrentDirectory('C', "BBS");
    host.disk().PutFile(kDoor, "old");
    host.disk().PutFile(kTemp, "new");
    std::string temp = "doorfile.tmp";
    std::string target = "door.sys";
    setup(p, host.disk(), temp, target);
    EXPECT_RAISES(error, ReplaceFile(p, temp, target)) << label;
    EXPECT_EQ(host.disk().Count(FakeOp::kReplace), 0) << label;
    EXPECT_EQ(host.disk().Bytes(kTemp), "new") << label;
  };
  run("missing target", 53, [](Program&, FakeDisk& d, std::string&, std::string&) {
    d.files.erase("C:\\BBS\\DOOR.SYS");
  });
  // The search for ordinary files does not return a hidden one, so it counts as missing.
  run("hidden target", 53, [](Program&, FakeDisk& d, std::string&, std::string&) {
    d.Find(kDoor)->attributes = kAttrHidden;
  });
  run("target open", 55, [](Program& p, FakeDisk&, std::string&, std::string&) {
    OpenChannel(p, "door.sys", 2, ChannelMode::kRead);
  });
  // Here 75 comes from the attributes the search returned, as nothing is really deleted.
  run("read-only target", 75, [](Program&, FakeDisk& d, std::string&, std::string&) {
    d.Find(kDoor)->attributes = kAttrReadOnly;
  });
  // Fixes the order of the checks: those on the target run first, so its 75 wins over the 55 of
  // the open temporary file.
  run("read-only target and temp open", 75, [](Program& p, FakeDisk& d, std::string&,
                                               std::string&) {
    d.Find(kDoor)->attributes = kAttrReadOnly;
    OpenChannel(p, "doorfile.tmp", 3, ChannelMode::kWrite);
  });
  // The pattern matches DOOR.SYS, so the checks borrowed from deleting pass; it is the rename
  // check, which wants a single file, that raises 64.
  run("pattern target", 64, [](Program&, FakeDisk&, std::string&, std::string& target) {
    target = "door.s?s";
  });
  run("temp open", 55, [](Program& p, FakeDisk&, std::string&, std::string&) {
    OpenChannel(p, "doorfile.tmp", 3, ChannelMode::kWrite);
  });
  run("pattern temp", 64, [](Program&, FakeDisk&, std::string& temp, std::string&) {
    temp = "doorfile.*";
  });
  run("bad temp name", 64, [](Program&, FakeDisk&, std::string& temp, std::string&) {
    temp = "door;file.tmp";
  });
  run("target drive", 68, [](Program&, FakeDisk&, std::string&, std::string& target) {
    target = "q:\\door.sys";
  });
}

// Access denied is 75 here and 58 in the rename table: the target is known to exist by now, so its
// existence cannot be the complaint.
TEST_F(DeleteRenameTest, ReplaceFailureTable) {
  const struct {
    DosStatus status;
    uint16_t extended;
    unsigned error;
  } cases[] = {
      {DosStatus::Error(kDosFileNotFound), 2, 53},
      {DosStatus::Error(kDosPathNotFound), 3, 76},
      {DosStatus::Error(kDosAccessDenied), 5, 75},
      {DosStatus::Error(kDosNotSameDevice), 17, 74},
      {DosStatus::Error(kDosNoHandles), 4, 5},
      {DosStatus::Critical(kCritNotReady), 21, 71},
      {DosStatus::Critical(kCritWriteProtected), 19, 70},
  };
  disk.PutFile(kDoor, "old");
  disk.PutFile(kTemp, "new");
  for (const auto& c : cases) {
    disk.faults.clear();
    disk.Fail(FakeOp::kReplace, c.status).extended = c.extended;
    EXPECT_RAISES(c.error, ReplaceFile(program, "doorfile.tmp", "door.sys"));
  }
  EXPECT_EQ(disk.Bytes(kDoor), "old");
  EXPECT_EQ(disk.Bytes(kTemp), "new");
  // A missing temporary file, through the fake itself.
  disk.faults.clear();
  // The checks look at the temporary name but never search for the file, so its absence shows only
  // when the replace itself fails with 53.
  disk.files.erase(kTemp);
  EXPECT_RAISES(53, ReplaceFile(program, "doorfile.tmp", "door.sys"));
  EXPECT_EQ(disk.Bytes(kDoor), "old");
}

}  // namespace
}  // namespace yg
