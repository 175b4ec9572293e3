/*
 * Runs small door functions through RunProgram, each on a fresh in-memory platform, and checks the
 * exit code, the bytes on standard output and the disk afterwards. The doors and handlers hold the
 * scenario and assert nothing; the tests set the platform up before the run and read it after. A
 * raised error leaves the door for the run loop, which calls the armed handler or prints the
 * report that kReport matches. Output and counters add up on a platform, so a second run on the
 * same one would mix with the first.
 */
#include "runtime/program.h"

#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <string>

#include "console/console.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/file_name.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_platform.h"

namespace yg {
namespace {

// Ends through EndProgram, so the exit code stays 0 and the line "handled" is the sign that the
// trap took the error.
void Handler(Program& program) {
  WriteTextLine(program, "handled");
  EndProgram(program);
}

// Raises while the run loop has the trap marked busy, so error 61 is not taken: the run ends with
// the "Disk full" report and code 255.
void FailingHandler(Program& program) {
  WriteTextLine(program, "handling");
  RaiseError(program, 61);
}

// Its text differs from Handler's, so the output tells which of two armed handlers ran.
void OtherHandler(Program& program) {
  WriteTextLine(program, "other");
  EndProgram(program);
}

void TrappedDoor(Program& program) {
  WriteTextLine(program, "banner");
  ArmErrorTrap(program, Handler);
  RaiseError(program, 53);
}

void RearmedDoor(Program& program) {
  ArmErrorTrap(program, OtherHandler);
  ArmErrorTrap(program, Handler);
  RaiseError(program, 62);
}

void BusyDoor(Program& program) {
  ArmErrorTrap(program, FailingHandler);
  RaiseError(program, 53);
}

void UntrappedDoor(Program& program) {
  WriteTextLine(program, "banner");
  RaiseError(program, 53);
}

// Number 1 has no message of its own and is expected to report as "Unprintable error".
void UnprintableDoor(Program& program) { RaiseError(program, 1); }

// The trap is armed, yet 300 is expected to pass it by and end the run as an untrapped error with
// code 255.
void LargeNumberDoor(Program& program) {
  ArmErrorTrap(program, Handler);
  RaiseError(program, 300);
}

void PlainDoor(Program& program) { WriteTextLine(program, "only"); }

// Output goes to a file channel when the error comes: raised by the door
// itself, or by the channel's own write-out of a full buffer.
void SelectedChannelDoor(Program& program) {
  ArmErrorTrap(program, Handler);
  OpenChannel(program, "C:\\OUT.TXT", 3, ChannelMode::kWrite);
  SelectOutputChannel(program, 3);
  // No line end follows, so the text can reach the file only if the program end writes out what
  // the channel still holds.
  WriteText(program, "half a line");
  RaiseError(program, 61);
}
void FailingWriteDoor(Program& program) {
  ArmErrorTrap(program, Handler);
  OpenChannel(program, "C:\\OUT.TXT", 3, ChannelMode::kWrite);
  SelectOutputChannel(program, 3);
  WriteText(program, std::string(600, 'x'));
}

// Two channels with text waiting; the end writes both out.
void TwoChannelsDoor(Program& program) {
  OpenChannel(program, "C:\\A.TXT", 1, ChannelMode::kWrite);
  OpenChannel(program, "C:\\B.TXT", 2, ChannelMode::kWrite);
  for (long ch : {1, 2}) {
    SelectOutputChannel(program, ch);
    WriteTextLine(program, "data");
  }
}

// Memory the host cannot grant, in the door and in a handler.
void OutOfMemoryDoor(Program& program) {
  ArmErrorTrap(program, Handler);
  // Thrown without RaiseError: the run loop catches it and turns it into error 7 before it looks
  // at the trap.
  throw std::bad_alloc();
}
void OutOfMemoryHandler(Program& program) {
  WriteTextLine(program, "handling");
  throw std::bad_alloc();
}
void OutOfMemoryInHandlerDoor(Program& program) {
  // Error 53 starts the handler; the handler's own bad_alloc then meets a busy trap and ends the
  // run.
  ArmErrorTrap(program, OutOfMemoryHandler);
  RaiseError(program, 53);
}

// A scratch file the run made, and the end that deletes it.
void ScratchDoor(Program& program) {
  OpenChannel(program, "C:\\SCRATCH.TMP", 3, ChannelMode::kWrite);
  // Listed while channel 3 is still open on it, so the end must close the channel before it
  // deletes the file.
  program.scratch_files.push_back(NormalizeFileName(program, "C:\\SCRATCH.TMP").file);
  ArmErrorTrap(program, Handler);
  RaiseError(program, 61);
}

// The same end reached by returning and by EndProgram: text waiting on a
// channel is written out, the scratch file deleted, the exit code 0.
void EndingDoorBody(Program& program) {
  OpenChannel(program, "C:\\OUT.TXT", 3, ChannelMode::kWrite);
  OpenChannel(program, "C:\\SCRATCH.TMP", 4, ChannelMode::kWrite);
  program.scratch_files.push_back(NormalizeFileName(program, "C:\\SCRATCH.TMP").file);
  SelectOutputChannel(program, 3);
  WriteTextLine(program, "data");
}
void ReturningDoor(Program& program) { EndingDoorBody(program); }
void EndingDoor(Program& program) {
  EndingDoorBody(program);
  EndProgram(program);
  // Channel 3 is still selected here, so if EndProgram came back this line would land in OUT.TXT
  // and spoil the comparison with "data\r\n".
  WriteTextLine(program, "never");
}

// Group 1 is the message text; the address may be any four-digit pair. The tests use regex_match,
// so output before or after the report fails them.
const std::regex kReport(
    "\r\n([A-Za-z/ -]+) in line No line number in module YEARGT1  at address "
    "[0-9A-F]{4}:[0-9A-F]{4}\r\n");

TEST(RunProgram, TrapTakesTheErrorAndEndsWithCodeZero) {
  FakePlatform fake;
  EXPECT_EQ(RunProgram(fake, TrappedDoor), 0);
  EXPECT_EQ(fake.stdout_bytes, "banner\r\nhandled\r\n");
  EXPECT_EQ(fake.keys_read, 0);
}

TEST(RunProgram, SecondArmReplacesTheFirst) {
  FakePlatform fake;
  EXPECT_EQ(RunProgram(fake, RearmedDoor), 0);
  EXPECT_EQ(fake.stdout_bytes, "handled\r\n");
}

TEST(RunProgram, ErrorInHandlerIsReportedWithKeyPromptOnConsole) {
  FakePlatform fake;
  fake.stdin_console = true;
  fake.stdout_console = true;
  EXPECT_EQ(RunProgram(fake, BusyDoor), 255);
  EXPECT_EQ(fake.keys_read, 1);
  // KeyPrompt flushes once before the key is read and once after it.
  EXPECT_EQ(fake.keyboard_flushes, 2);
  EXPECT_TRUE(fake.cursor_visible);
}

TEST(RunProgram, RedirectedReportGoesToStdoutWithoutPrompt) {
  FakePlatform fake;
  // Standard output stays redirected, which is enough to drop the prompt although a key could be
  // read.
  fake.stdin_console = true;
  EXPECT_EQ(RunProgram(fake, BusyDoor), 255);
  std::smatch m;
  std::string out = fake.stdout_bytes;
  ASSERT_TRUE(out.starts_with("handling\r\n")) << out;
  // "handling\r\n" is 10 characters; what follows must be the report alone.
  std::string rest = out.substr(10);
  ASSERT_TRUE(std::regex_match(rest, m, kReport)) << rest;
  EXPECT_EQ(m[1], "Disk full");
  EXPECT_EQ(fake.keys_read, 0);
}

TEST(RunProgram, UntrappedErrorsReportTheirText) {
  struct Case {
    DoorMain door;
    const char* text;
  };
  for (const Case& c : {Case{UntrappedDoor, "File not found"},
                        Case{UnprintableDoor, "Unprintable error"},
                        Case{LargeNumberDoor, "Unprintable error"}}) {
    FakePlatform fake;
    EXPECT_EQ(RunProgram(fake, c.door), 255);
    std::string out = fake.stdout_bytes;
    if (out.starts_with("banner\r\n")) out = out.substr(8);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, kReport)) << out;
    EXPECT_EQ(m[1], c.text);
  }
}

TEST(RunProgram, ReportAddressIsStableForTheSameCall) {
  FakePlatform a, b;
  RunProgram(a, UntrappedDoor);
  RunProgram(b, UntrappedDoor);
  EXPECT_EQ(a.stdout_bytes, b.stdout_bytes);
  FakePlatform c;
  RunProgram(c, UnprintableDoor);
  // The last 11 characters are the address and line end: 4 + 1 + 4 + 2. The two doors raise at
  // different calls, so their addresses must differ.
  EXPECT_NE(a.stdout_bytes.substr(a.stdout_bytes.size() - 11),
            c.stdout_bytes.substr(c.stdout_bytes.size() - 11));
}

TEST(RunProgram, ReportFormatIsExact) {
  EXPECT_EQ(UntrappedReport(61, {0x1A2B, 0x0042}),
            "\r\nDisk full in line No line number in module YEARGT1  at address 1A2B:0042\r\n");
}

TEST(RunProgram, NormalEndRestoresBreakCheck) {
  FakePlatform fake;
  // Start-up saves this value and turns the check off, so finding it on again shows that the end
  // restored it.
  fake.break_check = true;
  EXPECT_EQ(RunProgram(fake, PlainDoor), 0);
  EXPECT_TRUE(fake.break_check);
  EXPECT_EQ(fake.stdout_bytes, "only\r\n");
}

TEST(RunProgram, OldDosIsRefused) {
  FakePlatform one;
  // A major version below 2 ends before the door runs, with nothing written and the exit code
  // still 0.
  one.version = {1, 25};
  EXPECT_EQ(RunProgram(one, PlainDoor), 0);
  EXPECT_EQ(one.stdout_bytes, "");

  FakePlatform two;
  two.version = {2, 0};
  EXPECT_EQ(RunProgram(two, PlainDoor), 255);
  EXPECT_EQ(two.stdout_bytes, "\r\nrun-time error R6004\r\n- DOS 2.10 or later required");

  FakePlatform ok;
  // The lowest version that passes: the minor number 10 is no longer below 10.
  ok.version = {2, 10};
  EXPECT_EQ(RunProgram(ok, PlainDoor), 0);
}

TEST(RunProgram, HandlerLinesReachTheScreenWhileAChannelWasSelected) {
  FakePlatform fake;
  EXPECT_EQ(RunProgram(fake, SelectedChannelDoor), 0);
  // The run loop sets the output channel back to 0 before it calls the handler, so the line is
  // here and not in OUT.TXT.
  EXPECT_EQ(fake.stdout_bytes, "handled\r\n");
  EXPECT_EQ(fake.disk().Bytes("C:\\OUT.TXT"), "half a line");  // closed at the end

  // A write-protected disk and a full one, met by the channel's write.
  for (bool protect : {true, false}) {
    FakePlatform failing;
    if (protect) {
      failing.disk().Fail(FakeOp::kWrite, DosStatus::Critical(kCritWriteProtected), 1);
    } else {
      failing.disk().ShortWrite(100, 2);  // the cut goes through, the buffer in part
    }
    EXPECT_EQ(RunProgram(failing, FailingWriteDoor), 0) << protect;
    EXPECT_EQ(failing.stdout_bytes, "handled\r\n") << protect;
  }
}

TEST(RunProgram, FailedWriteOutAtTheEndIsReportedAndTheRestStillClosed) {
  FakePlatform fake;
  // Takes 2 of the 6 bytes of "data\r\n", and just for A.TXT, so channel 2 can still be written
  // out when the closing goes on.
  fake.disk().ShortWrite(2, 0, "C:\\A.TXT");
  EXPECT_EQ(RunProgram(fake, TwoChannelsDoor), 255);
  std::smatch m;
  std::string out = fake.stdout_bytes;
  ASSERT_TRUE(std::regex_match(out, m, kReport)) << out;
  EXPECT_EQ(m[1], "Disk full");
  EXPECT_EQ(fake.disk().Bytes("C:\\B.TXT"), "data\r\n");
  EXPECT_EQ(fake.disk().OpenHandles(), 0u);
}

TEST(RunProgram, OutOfMemoryIsErrorSevenTakenByTheTrap) {
  FakePlatform fake;
  EXPECT_EQ(RunProgram(fake, OutOfMemoryDoor), 0);
  EXPECT_EQ(fake.stdout_bytes, "handled\r\n");

  FakePlatform busy;
  EXPECT_EQ(RunProgram(busy, OutOfMemoryInHandlerDoor), 255);
  std::string out = busy.stdout_bytes;
  ASSERT_TRUE(out.starts_with("handling\r\n")) << out;
  std::smatch m;
  std::string rest = out.substr(10);
  ASSERT_TRUE(std::regex_match(rest, m, kReport)) << rest;
  EXPECT_EQ(m[1], "Out of memory");
}

TEST(RunProgram, EndDeletesTheScratchFilesAfterClosingTheirChannels) {
  FakePlatform fake;
  // Not listed as a scratch file, so it must outlive the run.
  fake.disk().PutFile("C:\\KEEP.TXT", "keep");
  EXPECT_EQ(RunProgram(fake, ScratchDoor), 0);
  EXPECT_FALSE(fake.disk().Bytes("C:\\SCRATCH.TMP").has_value());
  EXPECT_EQ(fake.disk().Bytes("C:\\KEEP.TXT"), std::string("keep"));
  EXPECT_EQ(fake.disk().OpenHandles(), 0u);
}

TEST(RunProgram, ReturningFromTheDoorEndsItAsEndProgramDoes) {
  for (DoorMain door : {ReturningDoor, EndingDoor}) {
    FakePlatform fake;
    EXPECT_EQ(RunProgram(fake, door), 0);
    EXPECT_EQ(fake.disk().Bytes("C:\\OUT.TXT"), std::string("data\r\n"));
    EXPECT_FALSE(fake.disk().Bytes("C:\\SCRATCH.TMP").has_value());
    EXPECT_EQ(fake.disk().OpenHandles(), 0u);
    EXPECT_EQ(fake.stdout_bytes, "");
  }
}

}  // namespace
}  // namespace yg
