/*
 * Checks numbered file channels against a fake host, with no real disk involved. A test puts files
 * or devices on the fake disk, opens channels on a program built over that host, writes or reads,
 * and compares the bytes left on the disk. A fault plan between the two records the host calls in
 * order and makes chosen ones fail, so tests can also pin the sequence of calls, the error number
 * raised, and whether the channel and its handle survive. Text is buffered or held, so a fault
 * often shows only when the buffer fills or the channel closes, which is why many tests check
 * after the close.
 */
#include "files/channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/expect_raises.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "testing/fault_files.h"
#include "runtime/program.h"

namespace yg {
namespace {

constexpr ChannelMode kRead = ChannelMode::kRead;
constexpr ChannelMode kWrite = ChannelMode::kWrite;
constexpr ChannelMode kAppend = ChannelMode::kAppend;

const char kDoor[] = "C:\\BBS\\DOOR.SYS";
const char kLog[] = "C:\\BBS\\YEARGATE.LOG";

// Shared fixture: one fake host, one program running over it, and short names for the host's disk
// and fault plan. Tests that loop over cases build their own host and program instead, so that
// faults and files of one case do not reach the next.
class ChannelTest : public ::testing::Test {
 protected:
  // Bare names such as "door.sys" are resolved against this directory, which is why the tests look
  // for their bytes under C:\BBS.
  void SetUp() override { disk.SetCurrentDirectory('C', "BBS"); }

  // Selects the channel anew for each line, because the line end written by the last call ends the
  // selection.
  void Line(long channel, std::string_view text) {
    SelectOutputChannel(program, channel);
    ChannelWriteText(program, text, true);
  }

  // Every byte up to the end of the data.
  std::string ReadAll(long channel) {
    // Reading starts where the channel stands, so bytes already taken are not in the result, and
    // the channel is left at its end. The channel must be open: the pointer found is used
    // unchecked.
    std::string bytes;
    FileChannel* c = FindChannel(program, channel);
    while (auto b = ReadByte(program, *c)) bytes += static_cast<char>(*b);
    return bytes;
  }

  // The sizes of the writes made, in order, a cut as 0 (DOS's write of
  // nothing).
  std::vector<size_t> WriteSizes() const {
    // Goes through the whole call record, not just the latest channel's part. A test that wants
    // the sizes of one run clears the record first.
    std::vector<size_t> sizes;
    for (const HostCall& call : faults.calls) {
      if (call.op == HostOp::kWrite) sizes.push_back(call.count);
      if (call.op == HostOp::kTruncate) sizes.push_back(0);
    }
    return sizes;
  }

  // The host calls made since `from`, in order.
  std::vector<HostOp> OpsSince(size_t from) const { return faults.OpsSince(from); }

  FakeHost fake;
  // Must stay below `fake`: members are built in the order declared, and the program is built from
  // the host's files and console. Destruction runs the other way, so the program goes before the
  // host it uses.
  Program program{fake.files, fake.console};
  FakeDisk& disk = fake.disk();
  FaultPlan& faults = fake.faults();
};

// --- Writing ------------------------------------------------------------------

TEST_F(ChannelTest, LineIsItsBytesAndCrLf) {
  OpenChannel(program, "out.txt", 3, kWrite);
  Line(3, "abc");
  // An empty line still writes its CR LF.
  Line(3, "");
  // One selection serves the next three writes, since text without a line end keeps it. They come
  // out as a single line.
  SelectOutputChannel(program, 3);
  ChannelWriteText(program, "x", false);
  ChannelWriteText(program, "\x1a", false);  // stored in a disk file like any byte
  ChannelWriteText(program, "y", true);
  CloseChannel(program, 3);
  EXPECT_EQ(disk.Bytes("C:\\BBS\\OUT.TXT"), std::string("abc\r\n\r\nx\x1ay\r\n"));
}

TEST_F(ChannelTest, WriteModeReplacesTheOldBytes) {
  // The old file is far longer than the 12 bytes written later, so old bytes left behind would
  // show in the last check.
  disk.PutFile(kDoor, std::string(1000, 'z'));
  OpenChannel(program, "door.sys", 3, kWrite);
  EXPECT_EQ(disk.Bytes(kDoor)->size(), 1000u);  // not shortened at the open
  Line(3, "0123456789");
  CloseChannel(program, 3);
  EXPECT_EQ(disk.Bytes(kDoor), "0123456789\r\n");
}

TEST_F(ChannelTest, WriteChannelWithNoTextLeavesAnEmptyFile) {
  // No text is written to either channel, so the cut of the old file has to come from the close
  // alone. Without it the 1000 old bytes would remain.
  disk.PutFile(kDoor, std::string(1000, 'z'));
  OpenChannel(program, "door.sys", 3, kWrite);
  OpenChannel(program, "new.tmp", 4, kWrite);
  EXPECT_EQ(disk.Bytes("C:\\BBS\\NEW.TMP"), "");  // a missing file is created
  CloseChannel(program, 3);
  CloseChannel(program, 4);
  EXPECT_EQ(disk.Bytes(kDoor), "");
  EXPECT_EQ(disk.Bytes("C:\\BBS\\NEW.TMP"), "");
  EXPECT_EQ(disk.OpenHandles(), 0u);
}

TEST_F(ChannelTest, LongLinesAreWrittenUnbroken) {
  // The lengths sit around the 512-byte buffer. With 511 the CR is byte 512 and the LF falls
  // beyond it, with 512 the text alone fills the buffer, and with 5000 the text is many buffers
  // long.
  for (size_t length : {300u, 511u, 512u, 513u, 5000u}) {
    // Cleared on each round so that the sizes checked after the loop are those of the last length
    // only.
    faults.calls.clear();
    std::string text(length, 'q');
    OpenChannel(program, "long.txt", 3, kWrite);
    Line(3, text);
    CloseChannel(program, 3);
    EXPECT_EQ(disk.Bytes("C:\\BBS\\LONG.TXT"), text + "\r\n") << length;
  }
  // The 5000: the cut, one full buffer, the rest of the text in one direct
  // write, and the line end at the close.
  EXPECT_EQ(WriteSizes(), (std::vector<size_t>{0, 512, 4488, 2}));
}

TEST_F(ChannelTest, BufferIsWrittenOutOnlyWhenFull) {
  OpenChannel(program, "out.txt", 3, kWrite);
  // Each line is 10 digits and CR LF, 12 bytes in all. 1200 bytes make two full buffers, 1024
  // bytes, and leave 176 waiting for the close.
  for (int i = 0; i < 100; ++i) Line(3, "0123456789");  // 1200 bytes
  EXPECT_EQ(WriteSizes(), (std::vector<size_t>{0, 512, 512}));
  CloseChannel(program, 3);
  EXPECT_EQ(WriteSizes(), (std::vector<size_t>{0, 512, 512, 176}));
  EXPECT_EQ(disk.Bytes("C:\\BBS\\OUT.TXT")->size(), 1200u);
}

// --- Appending ------------------------------------------------------------------

struct AppendCase {
  // One append of the line "new": the log's bytes before it and the bytes expected after it. The
  // label names the case when a check fails.
  const char* label;
  std::string before;
  std::string after;
};

TEST_F(ChannelTest, AppendStartsAtACtrlZInTheLast128Bytes) {
  // 210 bytes with the mark at offset 10, 200 from the end. That is outside the range searched, so
  // the mark counts as data and the text goes after the last byte.
  std::string far = std::string(10, 'a') + "\x1a" + std::string(199, 'b');
  // The mark is at offset 172, and 300 - 172 = 128, the farthest place where it is still found.
  std::string edge = std::string(172, 'a') + "\x1a" + std::string(127, 'b');  // 300 bytes
  // Also 300 bytes, but the mark is at offset 171, 129 from the end, one too far to be found.
  std::string beyond = std::string(171, 'a') + "\x1a" + std::string(128, 'b');
  // The line written is 5 bytes, "new" and CR LF, and an append does not shorten the file. In
  // "overwritten in part" those 5 replace the mark and XYZW, and VUTS stays. In the case exactly
  // 128 from the end they replace offsets 172 to 176, so the old bytes resume at 177.
  const AppendCase cases[] = {
      {"plain", "old\r\n", "old\r\nnew\r\n"},
      {"ctrl-z last", "old\r\n\x1a", "old\r\nnew\r\n"},
      {"ctrl-z 200 from the end", far, far + "new\r\n"},
      {"first of two", "ab\x1a" "cd\x1a", "abnew\r\n"},
      {"bytes after it are overwritten as far as it reaches", "AB\x1aXYZW", "ABnew\r\n"},
      {"overwritten in part", "AB\x1aXYZWVUTS", "ABnew\r\nVUTS"},
      {"exactly 128 from the end", edge, edge.substr(0, 172) + "new\r\n" + edge.substr(177)},
      {"129 from the end", beyond, beyond + "new\r\n"},
      {"empty", "", "new\r\n"},
  };
  for (const AppendCase& c : cases) {
    disk.PutFile(kLog, c.before);
    OpenChannel(program, "yeargate.log", 4, kAppend);
    Line(4, "new");
    CloseChannel(program, 4);
    EXPECT_EQ(disk.Bytes(kLog), c.after) << c.label;
  }
}

TEST_F(ChannelTest, AppendCreatesAMissingFile) {
  OpenChannel(program, "yeargate.log", 4, kAppend);
  EXPECT_EQ(disk.Bytes(kLog), "");
  Line(4, "first");
  CloseChannel(program, 4);
  EXPECT_EQ(disk.Bytes(kLog), "first\r\n");
}

TEST_F(ChannelTest, AppendNeverCutsAFileAnotherNodeMadeMeanwhile) {
  // The open finds nothing (the host's opens of the spelling and of the
  // entry listed both say so); by the create another node has written a line.
  disk.PutFile(kLog, "node 1\r\n");
  // Both lookups of the open must fail before the channel turns to creating the file. With just
  // the first one failing, the second would find the log and the create would not be tried.
  faults.Fail(HostOp::kOpen, HostResult::Error(kDosFileNotFound), 1);
  faults.Fail(HostOp::kOpen, HostResult::Error(kDosFileNotFound), 2);
  OpenChannel(program, "yeargate.log", 4, kAppend);
  Line(4, "node 2");
  CloseChannel(program, 4);
  EXPECT_EQ(disk.Bytes(kLog), "node 1\r\nnode 2\r\n");
  // The exclusive create found the file in the listing the open read: no
  // create reached the host.
  EXPECT_EQ(faults.Count(HostOp::kCreate), 0);
}

// --- Reading ------------------------------------------------------------------

TEST_F(ChannelTest, FirstCtrlZEndsTheDataForGood) {
  // The literal is split after the escape because C and D are hex digits: written in one piece,
  // the escape would take them in as part of its value.
  disk.PutFile(kDoor, "AB\x1a" "CD");
  OpenChannel(program, "door.sys", 2, kRead);
  FileChannel* c = FindChannel(program, 2);
  EXPECT_EQ(ReadByte(program, *c), 0x41);
  EXPECT_EQ(ReadByte(program, *c), 0x42);
  // Counted after the two data bytes, so a further host read made at the mark or after it would
  // change the count.
  int reads = faults.Count(HostOp::kRead);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadByte(program, *c), std::nullopt);
  EXPECT_EQ(faults.Count(HostOp::kRead), reads);  // the file is not read again
}

TEST_F(ChannelTest, ReadsAcrossBuffersAndStepsBack) {
  std::string bytes;
  // A period of 26 does not divide 512, so a buffer delivered twice or skipped puts the wrong
  // letters in the result: 512 bytes on, the pattern is 18 letters further.
  for (int i = 0; i < 1300; ++i) bytes += static_cast<char>('a' + i % 26);
  disk.PutFile(kDoor, bytes);
  OpenChannel(program, "door.sys", 2, kRead);
  FileChannel* c = FindChannel(program, 2);
  EXPECT_EQ(ReadByte(program, *c), 'a');
  // Steps back over the one byte just read, so the next read delivers it again.
  UnreadByte(*c);
  EXPECT_EQ(ReadByte(program, *c), 'a');
  // The first byte has been taken, so the rest begins at offset 1. The 1300 bytes come in reads of
  // 512, 512 and 276, and a fourth read that returns nothing tells the end.
  EXPECT_EQ(ReadAll(2), bytes.substr(1));
  EXPECT_EQ(faults.Count(HostOp::kRead), 4);  // three buffers and the empty read
}

TEST_F(ChannelTest, TwoChannelsReadTheSameFileIndependently) {
  disk.PutFile(kDoor, "xyz");
  OpenChannel(program, "door.sys", 1, kRead);
  OpenChannel(program, "DOOR.SYS", 2, kRead);
  EXPECT_EQ(ReadByte(program, *FindChannel(program, 1)), 'x');
  // Channel 1 has already taken a byte, yet channel 2 starts at the beginning: each keeps its own
  // handle, buffer and position.
  EXPECT_EQ(ReadAll(2), "xyz");
  EXPECT_EQ(ReadAll(1), "yz");
}

TEST_F(ChannelTest, ReadingAWriteChannelIsBadFileMode) {
  OpenChannel(program, "out.txt", 3, kWrite);
  // The mode is checked when a byte is asked for, so opening the channel succeeds and the read
  // raises 54.
  EXPECT_RAISES(54, ReadByte(program, *FindChannel(program, 3)));
}

// --- Opening: checks ------------------------------------------------------------

TEST_F(ChannelTest, OpenChecksInOrder) {
  disk.PutFile(kDoor, "x");
  struct Check {
    std::string name;
    long channel;
    unsigned error;
  };
  // A row with two things wrong shows which check comes first. "Q:door.sys" on channel 0 gives 68
  // for the drive and not the 52 that channel 0 gives with a good name. Reordering the checks in
  // the open would change these codes.
  const Check checks[] = {
      {"door.sys", 256, 52},
      {"door.sys", -1, 52},
      {"", 2, 52},
      {"", 256, 52},
      {"KYBD:", 2, 64},
      {"scrn:", 2, 64},
      {"com1:door.sys", 2, 64},
      {"Q:door.sys", 2, 68},
      {"Q:door.sys", 0, 68},    // the name comes before channel 0
      {"*.sys", 0, 64},         // and so does a pattern
      {"a,b", 0, 64},
      {"door.sys", 0, 52},
      {"missing.sys", 2, 53},
      {"\\nodir\\door.sys", 2, 76},
  };
  for (const Check& c : checks) {
    EXPECT_RAISES(c.error, OpenChannel(program, c.name, c.channel, kRead)) << c.name;
  }
  // None of the refusals may leave a channel in the list or a handle open, including those raised
  // after the name was accepted.
  EXPECT_TRUE(program.channels.open.empty());
  EXPECT_EQ(disk.OpenHandles(), 0u);
}

TEST_F(ChannelTest, DeviceNamesNeverReachTheFileSystem) {
  // Case does not matter, and neither does text after the colon. Write mode is used because a name
  // let through would then open or create a file, which the count below would show.
  for (const char* name : {"KYBD:", "SCRN:x", "cons:", "COM1:", "COM2:", "LPT1:", "lpt2:",
                           "LPT3:", "PIPE:"}) {
    EXPECT_RAISES(64, OpenChannel(program, name, 3, kWrite)) << name;
  }
  EXPECT_EQ(faults.Count(HostOp::kOpen) + faults.Count(HostOp::kCreate), 0);
  OpenChannel(program, "KYBDX", 3, kWrite);  // no colon: a file like any other
  EXPECT_EQ(FindChannel(program, 3)->name, "C:\\BBS\\KYBDX");
}

TEST_F(ChannelTest, ChannelInUseAndTheSharingRule) {
  disk.PutFile(kDoor, "x");
  disk.PutFile("C:\\BBS\\OTHER.TXT", "y");
  // This reader stays open through the next opens. Other readers may join it, but a write or an
  // append of the same file is refused with 55.
  OpenChannel(program, "door.sys", 2, kRead);
  // The number is taken, so a different file cannot be opened on it either.
  EXPECT_RAISES(55, OpenChannel(program, "other.txt", 2, kRead));
  EXPECT_RAISES(55, OpenChannel(program, "DOOR.SYS", 3, kWrite));
  // Names are compared in canonical form, so a path from the root is recognised as the file
  // already open.
  EXPECT_RAISES(55, OpenChannel(program, "\\bbs\\door.sys", 3, kAppend));
  // A second reader is allowed. That channel 3 can be used here also shows that the two refused
  // opens did not keep the number.
  OpenChannel(program, "C:\\BBS\\DOOR.SYS", 3, kRead);

  // With a writer on the file the rule is stricter: neither a reader nor a second writer may open
  // it.
  OpenChannel(program, "other.txt", 4, kWrite);
  EXPECT_RAISES(55, OpenChannel(program, "OTHER.TXT", 5, kRead));
  EXPECT_RAISES(55, OpenChannel(program, "Other.Txt", 5, kWrite));
  // The failed opens left the channels that held the numbers as they were.
  EXPECT_EQ(FindChannel(program, 2)->name, kDoor);
  EXPECT_EQ(program.channels.open.size(), 3u);
}

TEST_F(ChannelTest, ReadOnlyFile) {
  // The attribute blocks writing and appending, both with 75, while reading works. The close comes
  // first so that the refusals below are due to the attribute and not to the sharing rule, which
  // would give 55.
  disk.PutFile(kDoor, "x", kAttrReadOnly);
  OpenChannel(program, "door.sys", 2, kRead);
  CloseChannel(program, 2);
  EXPECT_RAISES(75, OpenChannel(program, "door.sys", 3, kWrite));
  EXPECT_RAISES(75, OpenChannel(program, "door.sys", 4, kAppend));
  EXPECT_EQ(disk.OpenHandles(), 0u);
}

// Files other accounts may plant: a device where a file is wanted, a
// refused link, and the door's own fresh temporary file.
TEST_F(ChannelTest, PlantedFilesAreRefusedOrCut) {
  ChannelOptions regular;
  regular.regular_only = true;
  // Without `regular_only` a device under this name would open as a character device. With it the
  // open is refused, and the code depends on the mode: 64 for reading here, 70 for the append
  // below.
  disk.PutDevice("C:\\BBS\\DOOR.SYS", "endless");
  EXPECT_RAISES(64, OpenChannel(program, "door.sys", 2, kRead, regular));
  ChannelOptions log = regular;
  log.locked_append = true;
  disk.PutDevice(kLog);
  EXPECT_RAISES(70, OpenChannel(program, "yeargate.log", 4, kAppend, log));
  EXPECT_EQ(disk.OpenHandles(), 0u);
  // A link another account planted, as the host reports it.
  disk.PutFile("C:\\BBS\\YEARGATE.CFG", "cfg");
  faults.Fail(HostOp::kOpen, HostResult::Error(kDosForeignLink), 0, "C:\\BBS\\YEARGATE.CFG");
  EXPECT_RAISES(70, OpenChannel(program, "yeargate.cfg", 1, kRead, regular));

  disk.PutFile("C:\\BBS\\REAL.SYS", "drop");
  disk.PutFile("C:\\BBS\\DOORFILE.TMP", "stale bytes of an earlier run");
  // The model must be open before the fresh file is made, because `fresh_like` refers to it by
  // channel number.
  OpenChannel(program, "real.sys", 2, kRead);
  ChannelOptions fresh;
  fresh.fresh_like = 2;
  OpenChannel(program, "doorfile.tmp", 3, kWrite, fresh);
  // Made new, privately, then given the permissions of the model.
  int made = 0;
  for (const HostCall& call : faults.calls) {
    if (call.op == HostOp::kCreate && call.count == static_cast<size_t>(CreateHow::kPrivate)) {
      ++made;
    } else if (call.op == HostOp::kPermissions) {
      // Permissions are read from the model and set on the new file. Swapping the two would change
      // the user's file instead of the temporary one.
      EXPECT_EQ(call.path, "C:\\BBS\\REAL.SYS");
    } else if (call.op == HostOp::kSetPermissions) {
      EXPECT_EQ(call.path, "C:\\BBS\\DOORFILE.TMP");
    }
  }
  // The checks inside the loop pass when no such call was made, so the counts here prove that each
  // step happened, and happened once.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(faults.Count(HostOp::kPermissions), 1);
  EXPECT_EQ(faults.Count(HostOp::kSetPermissions), 1);
  EXPECT_EQ(disk.Bytes("C:\\BBS\\DOORFILE.TMP"), "");
  Line(3, "new");
  CloseChannel(program, 3);
  EXPECT_EQ(disk.Bytes("C:\\BBS\\DOORFILE.TMP"), "new\r\n");
  // What DOS's create refuses stays refused.
  disk.PutFile("C:\\BBS\\DOORFILE.TMP", "kept", kAttrReadOnly);
  // Making the file new replaces whatever stood under the name, but a read-only file is the
  // exception: the open raises 75 and its bytes stay.
  EXPECT_RAISES(75, OpenChannel(program, "doorfile.tmp", 3, kWrite, fresh));
  EXPECT_EQ(disk.Bytes("C:\\BBS\\DOORFILE.TMP"), "kept");
}

TEST_F(ChannelTest, UnknownModesAreRefused) {
  EXPECT_RAISES(54, OpenChannel(program, "x.dat", 1, ChannelMode::kRandom));
  EXPECT_RAISES(54, OpenChannel(program, "x.dat", 1, ChannelMode::kBinary));
}

// --- Opening: the failure table ---------------------------------------------------

struct Injected {
  // One failure to inject: the host operation, which of its calls is to fail, counted from 1, and
  // the result given instead. The rows with 0 single out no call.
  HostOp op;
  int nth;
  HostResult result;
};

// A row of the failure table: whether the file is there, the faults set, and the error each mode
// should raise. The version matters because DOS 2 rows ignore the extended code: a sharing
// violation gives 75 there and 70 under 5.0.
struct OpenCase {
  const char* label;
  bool exists;
  std::vector<Injected> faults;
  unsigned read, write, append;  // 0: the open succeeds
  DosVersion version = {5, 0};
};

// The first number is the plain DOS error and the second the extended one, which tells apart
// causes that share the plain code 5.
HostResult Err(uint16_t code, uint16_t extended) { return HostResult::Error(code, extended); }
HostResult Err(uint16_t code) { return HostResult::Error(code); }

// The name is opened as the host spells it, so that each DOS open is one
// host open; a missing file's second DOS open is two (the spelling, then the
// entry the create added to the kept listing).
TEST_F(ChannelTest, OpenFailureTable) {
  // Modes differ because they take different steps. In "append: second open sharing" reading and
  // writing stop at the first open's plain 5 and raise 75, while append opens again and its
  // extended 32 makes 70. A code with no rule of its own falls back by mode, as code 6 in "other
  // failure" does: 53 for reading, 67 for writing, 75 for appending.
  const OpenCase cases[] = {
      {"path not found", true, {{HostOp::kOpen, 1, Err(3)}}, 76, 76, 76},
      {"no handle left", true, {{HostOp::kOpen, 1, Err(4)}}, 67, 67, 67},
      {"access denied, sharing", true, {{HostOp::kOpen, 0, Err(5, 32)}}, 70, 70, 70},
      {"access denied, lock", true, {{HostOp::kOpen, 0, Err(5, 33)}}, 70, 70, 70},
      {"access denied", true, {{HostOp::kOpen, 0, Err(5)}}, 75, 75, 75},
      {"sharing under DOS 2", true, {{HostOp::kOpen, 0, Err(5, 32)}}, 75, 75, 75, {2, 10}},
      {"append: writable, not readable", true, {{HostOp::kOpen, 1, Err(5)}}, 75, 75, 75},
      {"append: second open fails otherwise", true,
       {{HostOp::kOpen, 1, Err(5)}, {HostOp::kOpen, 2, Err(3)}}, 75, 75, 75},
      {"append: second open sharing", true,
       {{HostOp::kOpen, 1, Err(5)}, {HostOp::kOpen, 2, Err(5, 32)}}, 75, 75, 70},
      {"file not found", false, {}, 53, 0, 0},
      {"create refused, no entry", false, {{HostOp::kCreate, 0, Err(5, 82)}}, 53, 67, 67},
      {"create refused", false, {{HostOp::kCreate, 0, Err(5)}}, 53, 75, 75},
      {"create refused under DOS 2", false, {{HostOp::kCreate, 0, Err(5)}}, 53, 67, 67, {2, 10}},
      // The core takes a create's "not found" for its directory gone.
      {"create: not found", false, {{HostOp::kCreate, 0, Err(2)}}, 53, 67, 75},
      {"reopen: not found", false,
       {{HostOp::kOpen, 2, Err(2)}, {HostOp::kOpen, 3, Err(2)}}, 53, 53, 53},
      {"reopen: access denied", false, {{HostOp::kOpen, 2, Err(5)}}, 53, 75, 75},
      {"create: other", false, {{HostOp::kCreate, 0, Err(3)}}, 53, 67, 75},
      {"reopen: other", false, {{HostOp::kOpen, 2, Err(4)}}, 53, 67, 75},
      {"other failure", true, {{HostOp::kOpen, 1, Err(6)}}, 53, 67, 75},
      {"append scan: read fails", true, {{HostOp::kRead, 0, Err(5)}}, 0, 0, 75},
      {"append scan: seek locked", true, {{HostOp::kSeek, 0, Err(33)}}, 0, 0, 70},
      {"append scan: drive not ready", true,
       {{HostOp::kSeek, 0, HostResult::Critical(kCritNotReady)}}, 0, 0, 71},
  };
  for (const OpenCase& c : cases) {
    for (ChannelMode mode : {kRead, kWrite, kAppend}) {
      // A new host for each mode, since faults are tied to call numbers and a file created by one
      // mode would be found by the next.
      FakeHost host;
      host.console.version = c.version;
      Program run{host.files, host.console};
      host.disk().SetCurrentDirectory('C', "BBS");
      if (c.exists) host.disk().PutFile(kDoor, "old");
      for (const Injected& f : c.faults) host.faults().Fail(f.op, f.result, f.nth);
      unsigned expected = mode == kRead ? c.read : mode == kWrite ? c.write : c.append;
      std::string label = std::string(c.label) + " / mode " +
                          std::to_string(static_cast<int>(mode));
      if (expected == 0) {
        OpenChannel(run, "DOOR.SYS", 2, mode);
        EXPECT_NE(FindChannel(run, 2), nullptr) << label;
        // Nothing is left to check after a success. The checks below are for failed opens.
        continue;
      }
      EXPECT_RAISES(expected, OpenChannel(run, "DOOR.SYS", 2, mode)) << label;
      // A failed open opens nothing and holds no handle; a file it created
      // stays, empty.
      EXPECT_TRUE(run.channels.open.empty()) << label;
      EXPECT_EQ(host.disk().OpenHandles(), 0u) << label;
      if (!c.exists && host.disk().Exists(kDoor)) {
        EXPECT_EQ(host.disk().Bytes(kDoor), "") << label;
      }
    }
  }
}

TEST_F(ChannelTest, MissingDirectoryAndDriveForEveryMode) {
  for (ChannelMode mode : {kRead, kWrite, kAppend}) {
    // The directory is missing on a drive that exists, which gives 76. The next line has the drive
    // itself missing, which gives 68. The mode makes no difference to either.
    EXPECT_RAISES(76, OpenChannel(program, "\\nodir\\x.txt", 2, mode));
    EXPECT_RAISES(68, OpenChannel(program, "e:\\x.txt", 2, mode));
  }
}

// --- Device failures ---------------------------------------------------------------

struct CriticalCase {
  // One critical device error: its code, whether the device is a disk, the extended code that
  // comes with it, and the error number expected.
  uint16_t code;
  bool disk;
  uint16_t extended;
  unsigned error;
};

// The code alone does not decide the error. Not ready is 71 on a disk and 24 elsewhere, and
// unknown media is 72 or 57 in the same way. An extended sharing or lock violation outranks both:
// the last two rows give 70 where the code itself would give 71 and 57.
const CriticalCase kCriticalCases[] = {
    {kCritWriteProtected, true, 19, 70}, {kCritUnknownUnit, true, 20, 68},
    {kCritOutOfPaper, false, 28, 27},    {kCritWriteFault, false, 29, 25},
    {kCritNotReady, true, 21, 71},       {kCritNotReady, false, 21, 24},
    {kCritUnknownMedia, true, 26, 72},   {kCritUnknownMedia, false, 26, 57},
    {kCritGeneralFailure, true, 31, 57}, {3, true, 22, 57},
    {kCritNotReady, true, kDosSharingViolation, 70},
    {kCritGeneralFailure, true, kDosLockViolation, 70},
};

TEST_F(ChannelTest, DeviceFailureMapping) {
  for (const CriticalCase& c : kCriticalCases) {
    FakeHost host;
    Program run{host.files, host.console};
    host.disk().SetCurrentDirectory('C', "BBS");
    host.faults().Fail(HostOp::kOpen, HostResult{DosStatus::Critical(c.code, c.disk), c.extended});
    EXPECT_RAISES(c.error, OpenChannel(run, "door.sys", 2, kRead)) << c.code;
    // Only a write-protected disk has its buffers reset.
    EXPECT_EQ(host.files.DiskResets(), c.code == kCritWriteProtected && c.extended == 19 ? 1u : 0u);
  }
}

TEST_F(ChannelTest, DeviceFailureWhileWritingKeepsTheChannel) {
  OpenChannel(program, "out.txt", 3, kWrite);
  // The cut is the first host write of a write channel, so this fault strikes before any data goes
  // out.
  faults.Fail(HostOp::kTruncate, HostResult::Critical(kCritWriteProtected), 1);
  SelectOutputChannel(program, 3);
  // 600 bytes are more than the buffer holds, which forces a write-out. A shorter text would just
  // wait in the buffer and raise nothing here.
  EXPECT_RAISES(70, ChannelWriteText(program, std::string(600, 'x'), true));
  EXPECT_EQ(fake.files.DiskResets(), 1u);
  EXPECT_NE(FindChannel(program, 3), nullptr);
}

// --- Failures while writing and closing ------------------------------------------

TEST_F(ChannelTest, DiskFullFreesTheChannel) {
  OpenChannel(program, "out.txt", 3, kWrite);
  // The first buffer of 512 bytes goes out and the host takes 100 of them. A count below the one
  // asked for is what a full disk looks like.
  faults.ShortWrite(100, 0, "C:\\BBS\\OUT.TXT");
  SelectOutputChannel(program, 3);
  EXPECT_RAISES(61, ChannelWriteText(program, std::string(600, 'x'), false));
  // A full disk frees the number at once, unlike a write that fails with an error code, which
  // leaves the channel open.
  EXPECT_EQ(FindChannel(program, 3), nullptr);
  EXPECT_EQ(disk.OpenHandles(), 0u);
  EXPECT_EQ(disk.Bytes("C:\\BBS\\OUT.TXT"), std::string(100, 'x'));  // what was taken stays
  CloseChannel(program, 3);  // already closed: nothing happens
  OpenChannel(program, "other.txt", 3, kWrite);  // the number is free again
}

TEST_F(ChannelTest, DiskFullOnTheDirectWrite) {
  OpenChannel(program, "out.txt", 3, kWrite);
  // Applies to the second data write, so the buffer's 512 bytes are stored in full and 1000 of the
  // remaining 4488 follow: 1512 in all.
  faults.ShortWrite(1000, 2);  // the buffer, then the rest of the text
  SelectOutputChannel(program, 3);
  EXPECT_RAISES(61, ChannelWriteText(program, std::string(5000, 'x'), false));
  EXPECT_EQ(FindChannel(program, 3), nullptr);
  EXPECT_EQ(disk.Bytes("C:\\BBS\\OUT.TXT")->size(), 1512u);
}

TEST_F(ChannelTest, WriteFailureKeepsTheChannelOpen) {
  // The plain code is access denied in each case. The extended code alone separates 70 from 75.
  const struct {
    uint16_t extended;
    unsigned error;
  } cases[] = {{kDosLockViolation, 70}, {kDosSharingViolation, 70}, {kDosAccessDenied, 75}};
  for (const auto& c : cases) {
    FakeHost host;
    Program run{host.files, host.console};
    host.disk().PutFile("C:\\OUT.TXT", std::string(1000, 'z'));
    OpenChannel(run, "\\out.txt", 3, kWrite);
    host.faults().Fail(HostOp::kTruncate, Err(kDosAccessDenied, c.extended), 1);
    SelectOutputChannel(run, 3);
    EXPECT_RAISES(c.error, ChannelWriteText(run, std::string(600, 'x'), true));
    ASSERT_NE(FindChannel(run, 3), nullptr);
    // The failed cut is made at the close: nothing of the old bytes stays.
    CloseChannel(run, 3);
    // The first 512 bytes filled the buffer and the write-out failed at the cut, so the other 88
    // and the line end were not stored. The close makes the cut, which removes the 1000 old bytes,
    // and then writes the buffer that was kept.
    EXPECT_EQ(host.disk().Bytes("C:\\OUT.TXT"), std::string(512, 'x'));
  }
}

TEST_F(ChannelTest, FailingCloseStillClosesTheChannel) {
  // The failing step is either the write of the waiting text or the close of the handle itself.
  // Both raise, and both must still free the number and the handle.
  const struct {
    Injected fault;
    unsigned error;
  } cases[] = {
      {{HostOp::kWrite, 0, Err(5)}, 75},
      {{HostOp::kWrite, 0, Err(5, 33)}, 70},
      {{HostOp::kClose, 0, Err(5)}, 75},
      {{HostOp::kClose, 0, Err(5, 32)}, 70},
      {{HostOp::kClose, 0, HostResult::Critical(kCritNotReady)}, 71},
      {{HostOp::kWrite, 0, HostResult::Critical(kCritWriteFault)}, 25},
  };
  for (const auto& c : cases) {
    FakeHost host;
    Program run{host.files, host.console};
    OpenChannel(run, "\\out.txt", 3, kWrite);
    SelectOutputChannel(run, 3);
    ChannelWriteText(run, "abc", true);
    // Set after the text has gone into the buffer, so the failure falls within CloseChannel.
    host.faults().Fail(c.fault.op, c.fault.result, c.fault.nth);
    EXPECT_RAISES(c.error, CloseChannel(run, 3));
    EXPECT_EQ(FindChannel(run, 3), nullptr);
    EXPECT_EQ(host.disk().OpenHandles(), 0u);
  }
}

TEST_F(ChannelTest, DiskFullAtTheClose) {
  OpenChannel(program, "out.txt", 3, kWrite);
  Line(3, "abcdef");
  // Eight bytes are waiting, "abcdef" and CR LF, and the host takes three of them.
  faults.ShortWrite(3, 1);  // the cut goes through, the buffer only in part
  EXPECT_RAISES(61, CloseChannel(program, 3));
  EXPECT_EQ(FindChannel(program, 3), nullptr);
  EXPECT_EQ(disk.OpenHandles(), 0u);
  EXPECT_EQ(disk.Bytes("C:\\BBS\\OUT.TXT"), "abc");
}

TEST_F(ChannelTest, ReadFailures) {
  const struct {
    HostResult result;
    unsigned error;
  } cases[] = {{Err(5), 75}, {Err(5, 33), 70}, {HostResult::Critical(kCritUnknownMedia), 72}};
  for (const auto& c : cases) {
    FakeHost host;
    Program run{host.files, host.console};
    host.disk().PutFile("C:\\IN.TXT", "abc");
    OpenChannel(run, "\\in.txt", 1, kRead);
    // Fails the first read alone, so the retry below reaches the file.
    host.faults().Fail(HostOp::kRead, c.result, 1);
    FileChannel* channel = FindChannel(run, 1);
    EXPECT_RAISES(c.error, ReadByte(run, *channel));
    // A failed read must not mark the end of the data or move the position, or this byte would be
    // lost.
    EXPECT_EQ(ReadByte(run, *channel), 'a');  // the channel stays; the next read works
  }
}

// --- Character devices -----------------------------------------------------------

TEST_F(ChannelTest, CharacterDeviceIsRawUnbufferedAndAppendBecomesWrite) {
  FakeFile& printer = disk.PutDevice("C:\\BBS\\PRN", "in\x1aput");
  OpenChannel(program, "prn", 3, kAppend);
  FileChannel* c = FindChannel(program, 3);
  EXPECT_TRUE(c->char_device);
  // The channel was opened to append, but a device has no end to look for, so it is kept as a
  // write channel.
  EXPECT_EQ(c->mode, kWrite);
  // With room for one byte, each byte goes out in a host write of its own. That is why the five
  // bytes of the line below make five writes of size 1.
  EXPECT_EQ(c->buffer_size, 1);
  // A device has nothing to cut. A pending cut would appear as a leading 0 among the write sizes.
  EXPECT_FALSE(c->cut_pending);
  uint16_t info = 0;
  ASSERT_TRUE(fake.files.DeviceInfo(c->handle, info).ok());
  EXPECT_NE(info & kDevRaw, 0);  // switched to raw mode
  Line(3, "a\x1a" "bc");  // 1Ah is left out for a device
  EXPECT_EQ(printer.bytes, "abc\r\n");  // all of it out at the line end
  EXPECT_EQ(WriteSizes(), (std::vector<size_t>{1, 1, 1, 1, 1}));
  CloseChannel(program, 3);

  OpenChannel(program, "prn", 1, kRead);
  EXPECT_EQ(ReadAll(1), "in\x1aput");  // a device delivers 1Ah as data
}

TEST_F(ChannelTest, CharacterDeviceFailures) {
  disk.PutDevice("C:\\BBS\\PRN");
  OpenChannel(program, "prn", 3, kWrite);
  // A device write that fails with an error code raises 57 and keeps the channel, so the second
  // attempt below can use it without opening again.
  faults.Fail(HostOp::kWrite, Err(5), 1);
  EXPECT_RAISES(57, Line(3, "ab"));
  EXPECT_NE(FindChannel(program, 3), nullptr);
  faults.ShortWrite(0, 0);
  EXPECT_RAISES(57, Line(3, "ab"));
  EXPECT_EQ(FindChannel(program, 3), nullptr);  // like a full disk
  // The short-write fault would otherwise stay in force and hide the failure set next.
  faults.faults.clear();

  faults.Fail(HostOp::kWrite, HostResult::Critical(kCritOutOfPaper, false));
  // Opening number 3 again works because the short write above freed it.
  OpenChannel(program, "prn", 3, kWrite);
  EXPECT_RAISES(27, Line(3, "ab"));
}

// --- Output selection and closing ---------------------------------------------------

TEST_F(ChannelTest, SelectingOutput) {
  disk.PutFile(kDoor, "x");
  OpenChannel(program, "door.sys", 2, kRead);
  OpenChannel(program, "out.txt", 3, kWrite);
  // 0 stands for the screen in the stored selection, but it cannot be asked for: like a number out
  // of range or one not open, it raises 52. An open channel of the wrong mode raises 54.
  EXPECT_RAISES(52, SelectOutputChannel(program, 0));
  EXPECT_RAISES(52, SelectOutputChannel(program, 256));
  EXPECT_RAISES(52, SelectOutputChannel(program, 7));
  EXPECT_RAISES(54, SelectOutputChannel(program, 2));
  SelectOutputChannel(program, 3);
  EXPECT_EQ(program.channels.output, 3);
  ChannelWriteText(program, "a", false);
  EXPECT_EQ(program.channels.output, 3);  // text alone keeps the selection
  ChannelWriteText(program, "b", true);
  EXPECT_EQ(program.channels.output, 0);  // the line end ends it

  SelectOutputChannel(program, 3);
  OpenChannel(program, "log.txt", 4, kAppend);
  EXPECT_EQ(program.channels.output, 0);  // an open ends it
  SelectOutputChannel(program, 3);
  // Channel 9 is not open, so the close does nothing to a file, yet it still ends the selection.
  CloseChannel(program, 9);
  EXPECT_EQ(program.channels.output, 0);  // and so does a close
}

TEST_F(ChannelTest, ClosingTwiceOrANumberNeverOpenedDoesNothing) {
  OpenChannel(program, "out.txt", 3, kWrite);
  CloseChannel(program, 3);
  // Closing raises no error for a number out of range, unlike opening. The unchanged count shows
  // that the host was not called either.
  size_t calls = faults.calls.size();
  CloseChannel(program, 3);
  CloseChannel(program, 0);
  CloseChannel(program, 300);
  CloseChannel(program, 17);
  EXPECT_EQ(faults.calls.size(), calls);
}

TEST_F(ChannelTest, CloseAllChannelsGoesOnAfterAFailure) {
  disk.PutFile(kDoor, "x");
  OpenChannel(program, "door.sys", 2, kRead);
  OpenChannel(program, "a.txt", 3, kWrite);
  OpenChannel(program, "b.txt", 4, kWrite);
  Line(3, "aa");
  Line(4, "bb");
  // The host takes none of A.TXT's bytes, so the close of channel 3 raises 61. Faults tied to a
  // path leave B.TXT alone.
  faults.ShortWrite(0, 0, "C:\\BBS\\A.TXT");
  EXPECT_RAISES(61, CloseAllChannels(program));
  // Channels close in opening order and the failure ends the sweep, so channel 4 is still open
  // with its text waiting. Calling again closes the rest, because the failed channel is no longer
  // in the list.
  EXPECT_EQ(program.channels.open.size(), 1u);  // channel 2 closed, 3 freed by the failure
  CloseAllChannels(program);
  EXPECT_TRUE(program.channels.open.empty());
  EXPECT_EQ(disk.OpenHandles(), 0u);
  EXPECT_EQ(disk.Bytes("C:\\BBS\\B.TXT"), "bb\r\n");
}

TEST_F(ChannelTest, CommitOnClose) {
  ChannelOptions options;
  options.commit_on_close = true;
  OpenChannel(program, "doorfile.tmp", 3, kWrite, options);
  Line(3, "abc");
  // Marks the place in the call record, so that the sequence compared below starts with the close.
  size_t from = faults.calls.size();
  CloseChannel(program, 3);
  // The cut, the buffer, the commit (the file's data, then the entry this
  // run made for it), the close.
  EXPECT_EQ(OpsSince(from), (std::vector<HostOp>{HostOp::kTruncate, HostOp::kWrite, HostOp::kSync,
                                                 HostOp::kSyncDirectory, HostOp::kClose}));
  EXPECT_EQ(disk.Find("C:\\BBS\\DOORFILE.TMP")->commits, 1);

  OpenChannel(program, "doorfile.tmp", 3, kWrite, options);
  // A failed commit is reported as 75, but the number and the handle are freed all the same, as
  // with other failures at the close.
  faults.Fail(HostOp::kSync, Err(5));
  EXPECT_RAISES(75, CloseChannel(program, 3));
  EXPECT_EQ(FindChannel(program, 3), nullptr);
  EXPECT_EQ(disk.OpenHandles(), 0u);
}

// --- The shared log ------------------------------------------------------------------

class LockedAppendTest : public ChannelTest {
 protected:
  // The log on channel 4, appended to under its lock.
  static void OpenLog(Program& run, const std::string& name) {
    // The program is a parameter so that tests with a host of their own can open the log in the
    // same way.
    ChannelOptions options;
    options.locked_append = true;
    OpenChannel(run, name, 4, kAppend, options);
  }
  void Open() { OpenLog(program, "yeargate.log"); }
};

TEST_F(LockedAppendTest, HoldsTextAndWritesItUnderTheLockInOneCall) {
  disk.PutFile(kLog, "old\r\n\x1a");
  Open();
  Line(4, "one");
  Line(4, "two");
  EXPECT_EQ(disk.Bytes(kLog), "old\r\n\x1a");  // nothing reaches the file before the close
  // Another node appends meanwhile: the position is found at the close.
  disk.Find(kLog)->bytes = "old\r\nnode2\r\n\x1a";
  size_t from = faults.calls.size();
  CloseChannel(program, 4);
  EXPECT_EQ(disk.Bytes(kLog), "old\r\nnode2\r\none\r\ntwo\r\n");
  std::vector<HostOp> ops = OpsSince(from);
  // Stops the test here if there are too few calls, because the comparison below steps back three
  // from the end.
  ASSERT_GE(ops.size(), 4u);
  EXPECT_EQ(ops.front(), HostOp::kTryLock);
  EXPECT_EQ(kLogLockTimeoutMs, 10000);
  // The last steps are fixed: the write comes before the unlock, so no other process can append
  // between finding the position and writing.
  EXPECT_EQ(std::vector<HostOp>(ops.end() - 3, ops.end()),
            (std::vector<HostOp>{HostOp::kWrite, HostOp::kUnlock, HostOp::kClose}));
  // Both held lines go out together: two lines of three letters and CR LF make 10 bytes.
  EXPECT_EQ(WriteSizes(), (std::vector<size_t>{10}));
  EXPECT_EQ(disk.Find(kLog)->lock_holder, 0);
}

TEST_F(LockedAppendTest, CreatesAMissingLogAndLocksNothingWithoutText) {
  Open();
  EXPECT_EQ(disk.Bytes(kLog), "");
  // With no text held there is nothing to protect, so closing skips the lock and does not wait for
  // other processes.
  CloseChannel(program, 4);
  EXPECT_EQ(faults.Count(HostOp::kTryLock), 0);
}

TEST_F(LockedAppendTest, LockHeldByAnotherProcessIsPermissionDenied) {
  // The file is marked as locked by someone else before the open, which still succeeds: the lock
  // is first tried when the text is written out.
  disk.PutFile(kLog, "old\r\n").locked_elsewhere = true;
  Open();
  Line(4, "one");
  EXPECT_RAISES(70, CloseChannel(program, 4));
  EXPECT_EQ(disk.Bytes(kLog), "old\r\n");
  EXPECT_EQ(FindChannel(program, 4), nullptr);
  EXPECT_EQ(disk.OpenHandles(), 0u);
}

TEST_F(LockedAppendTest, ShortWriteLeavesTheLogAsItWas) {
  // The two logs need different repairs. The first only has to be cut back. In the second the
  // position is the 1Ah at offset 5, so the 4 bytes taken replace it and XY and add one more: the
  // three old bytes must be put back and the length cut from 9 to 8.
  for (std::string before : {std::string("old\r\n"), std::string("old\r\n\x1aXY")}) {
    FakeHost host;
    Program run{host.files, host.console};
    host.disk().PutFile("C:\\YEARGATE.LOG", before);
    OpenLog(run, "\\yeargate.log");
    SelectOutputChannel(run, 4);
    ChannelWriteText(run, "a line that does not fit", true);
    // Limited to the first write, so a write that puts the old bytes back can succeed.
    host.faults().ShortWrite(4, 1);
    EXPECT_RAISES(61, CloseChannel(run, 4));
    EXPECT_EQ(host.disk().Bytes("C:\\YEARGATE.LOG"), before);
    EXPECT_EQ(host.disk().OpenHandles(), 0u);
    EXPECT_EQ(host.disk().Find("C:\\YEARGATE.LOG")->lock_holder, 0);
  }
}

TEST_F(LockedAppendTest, ScanFailureUnderTheLock) {
  disk.PutFile(kLog, "old\r\n");
  Open();
  Line(4, "one");
  // Reading is how the append position is found. When that fails nothing may be written, since the
  // place for it is unknown.
  faults.Fail(HostOp::kRead, HostResult::Critical(kCritNotReady));
  EXPECT_RAISES(71, CloseChannel(program, 4));
  EXPECT_EQ(disk.Bytes(kLog), "old\r\n");
  EXPECT_EQ(disk.OpenHandles(), 0u);
}

TEST_F(LockedAppendTest, WrittenOutBeforeTheCloseKeepsTheLockUntilThen) {
  disk.PutFile(kLog, "old\r\n");
  Open();
  Line(4, "one");
  // The line is on the disk from here on, but the lock is kept, so it can still be taken back
  // before another process appends after it.
  WriteOutLockedAppend(program, 4);
  EXPECT_EQ(disk.Bytes(kLog), "old\r\none\r\n");
  EXPECT_NE(disk.Find(kLog)->lock_holder, 0);
  size_t from = faults.calls.size();
  CloseChannel(program, 4);
  // The close itself gives the lock back: no call before it to do so.
  EXPECT_EQ(OpsSince(from), (std::vector<HostOp>{HostOp::kClose}));
  EXPECT_EQ(disk.Bytes(kLog), "old\r\none\r\n");
  EXPECT_EQ(disk.Find(kLog)->lock_holder, 0);
}

TEST_F(LockedAppendTest, TakeBackRestoresWhatTheLineOverwrote) {
  // The line is 8 bytes with its CR LF. It makes the first three logs longer, while in the last it
  // lands inside the file, over the 1Ah and 7 of the 40 tildes, so restoring the length alone
  // would not be enough.
  for (std::string before : {std::string(""), std::string("old\r\n"),
                             std::string("old\r\n\x1a"), std::string("old\r\n\x1a") +
                                                                std::string(40, '~')}) {
    FakeHost host;
    Program run{host.files, host.console};
    host.disk().PutFile("C:\\YEARGATE.LOG", before);
    OpenLog(run, "\\yeargate.log");
    SelectOutputChannel(run, 4);
    ChannelWriteText(run, "a line", true);
    WriteOutLockedAppend(run, 4);
    // Proves that the line really reached the file. Otherwise the comparison after taking it back
    // would pass with nothing done.
    EXPECT_NE(host.disk().Bytes("C:\\YEARGATE.LOG"), before);
    TakeBackLockedAppend(run, 4);
    EXPECT_EQ(host.disk().Bytes("C:\\YEARGATE.LOG"), before);
    // Checked before the close, so it is the taking back that gives up the lock.
    EXPECT_EQ(host.disk().Find("C:\\YEARGATE.LOG")->lock_holder, 0);
    // Taken back, nothing more is written at the close.
    CloseChannel(run, 4);
    EXPECT_EQ(host.disk().Bytes("C:\\YEARGATE.LOG"), before);
    EXPECT_EQ(host.disk().OpenHandles(), 0u);
  }
}

TEST_F(LockedAppendTest, FailedWriteOutLeavesNothingToWriteAtTheClose) {
  disk.PutFile(kLog, "old\r\n").locked_elsewhere = true;
  Open();
  Line(4, "one");
  EXPECT_RAISES(70, WriteOutLockedAppend(program, 4));
  // The lock is free again before the close, so text still held would now be written and show in
  // the log. A line whose write-out was reported as failed must not turn up later.
  disk.Find(kLog)->locked_elsewhere = false;
  CloseChannel(program, 4);
  EXPECT_EQ(disk.Bytes(kLog), "old\r\n");
}

TEST_F(LockedAppendTest, ReleaseIgnoresAFailingClose) {
  disk.PutFile(kLog, "old\r\n");
  Open();
  Line(4, "one");
  WriteOutLockedAppend(program, 4);
  faults.Fail(HostOp::kClose, Err(5));
  // CloseChannel would raise on the failing close. Here the line is already in the file, so
  // nothing is raised, and the number and the lock are given up as usual.
  ReleaseChannel(program, 4);
  EXPECT_EQ(FindChannel(program, 4), nullptr);
  EXPECT_EQ(disk.Bytes(kLog), "old\r\none\r\n");
  EXPECT_EQ(disk.Find(kLog)->lock_holder, 0);
}

// --- A file held whole ------------------------------------------------------------

TEST_F(ChannelTest, HeldFileServesEveryReadFromOneVersion) {
  disk.PutFile(kDoor, "one\r\ntwo\x1a tail");
  OpenChannel(program, "door.sys", 2, kRead);
  // The bytes come back whole, including the 1Ah and what follows it. Byte reads from the channel
  // still stop at the mark, as the reads below show.
  EXPECT_EQ(HoldWholeFile(program, 2, 1000), "one\r\ntwo\x1a tail");
  // The BBS rewrites the file meanwhile: the channel still reads what it held.
  disk.Find(kDoor)->bytes = "changed";
  // Taken after the file was held, so the equal count later proves that the bytes came from
  // memory.
  size_t reads = faults.Count(HostOp::kRead);
  EXPECT_EQ(ReadAll(2), "one\r\ntwo");
  EXPECT_EQ(faults.Count(HostOp::kRead), reads);
  // Held again: the same bytes, from the start.
  EXPECT_EQ(HoldWholeFile(program, 2, 1000), "one\r\ntwo\x1a tail");
  EXPECT_EQ(ReadAll(2), "one\r\ntwo");
  // Puts other bytes in place of the held ones and starts the channel over at their beginning. The
  // file itself is not involved in what is read next.
  ReplaceHeldBytes(program, 2, "other");
  EXPECT_EQ(ReadAll(2), "other");
}

// A file is held byte for byte whatever its size against the first read's
// 4 KiB, and a large one in a few reads, not one per 4 KiB.
TEST_F(ChannelTest, HoldingReadsAFileWholeInFewReads) {
  // Besides the empty file, the sizes lie just below, at and above 4096, at twice that, and far
  // beyond it.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097},
                      size_t{8192}, size_t{300001}}) {
    std::string bytes(size, '\0');
    // 23 does not divide 4096, so a block stored in the wrong place shows: 4096 bytes on, the
    // pattern has moved by 2 letters.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    disk.PutFile(kDoor, bytes);
    OpenChannel(program, "door.sys", 2, kRead);
    size_t reads = faults.Count(HostOp::kRead);
    EXPECT_EQ(HoldWholeFile(program, 2, 400000), bytes) << size;
    EXPECT_LE(faults.Count(HostOp::kRead) - reads, 3u) << size;
    CloseChannel(program, 2);
  }
}

TEST_F(ChannelTest, HoldingRefusesAFileOverItsBound) {
  disk.PutFile(kDoor, std::string(5000, 'x'));
  OpenChannel(program, "door.sys", 2, kRead);
  // The bound is inclusive: 5000 bytes are refused at 4999 and held at 5000. The refusal leaves
  // the channel usable, since the next line holds the same one whole.
  EXPECT_RAISES(14, HoldWholeFile(program, 2, 4999));
  EXPECT_EQ(HoldWholeFile(program, 2, 5000).size(), 5000u);
  OpenChannel(program, "out.txt", 3, kWrite);
  // A write channel cannot be held and gives 54. A number that is not open gives 52.
  EXPECT_RAISES(54, HoldWholeFile(program, 3, 5000));
  EXPECT_RAISES(52, HoldWholeFile(program, 9, 5000));
}

}  // namespace
}  // namespace yg
