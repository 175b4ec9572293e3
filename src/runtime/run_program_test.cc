/*
 * Runs small door routines through RunProgram over a fake host, then checks the exit code, the
 * bytes on standard output, the keys read and the files left on the fake disk. A door is a plain
 * function pointer and carries no state of its own, so results are read back from the FakeHost.
 * The doors raise errors by RaiseError, by std::bad_alloc or by a channel write that fails, and
 * the handlers they arm either end the run or fail in turn. That leads through the run loop's
 * paths: error taken, error reported, normal end.
 */
#include "runtime/run_program.h"

#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <string>

#include "console/console.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/file_name.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "testing/fault_files.h"

namespace yg {
namespace {

void Handler(Program& program) {
  WriteTextLine(program, "handled");
  EndProgram(program);
}

// Runs with trap.busy already set by the run loop, so its own error is expected to end the run
// with a report and code 255, not to enter the handler again.
void FailingHandler(Program& program) {
  WriteTextLine(program, "handling");
  RaiseError(program, 61);
}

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

void UnprintableDoor(Program& program) { RaiseError(program, 1); }

// The trap is armed, yet the run is expected to end with 255 and no "handled" line: error 300 is
// one the trap does not take.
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
  // No line end follows, so the text is still waiting on channel 3 when the error comes. The run
  // loop sets the output back to 0 before the handler runs, and the close at the end writes the
  // text out.
  WriteText(program, "half a line");
  RaiseError(program, 61);
}
void FailingWriteDoor(Program& program) {
  ArmErrorTrap(program, Handler);
  OpenChannel(program, "C:\\OUT.TXT", 3, ChannelMode::kWrite);
  SelectOutputChannel(program, 3);
  // Long enough to overfill the buffer, so the write fails inside the door while the trap can
  // still take the error, not at the final close.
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
  // Thrown directly, not through RaiseError, so the run loop has to turn it into error 7 before
  // the trap can be asked.
  throw std::bad_alloc();
}
void OutOfMemoryHandler(Program& program) {
  WriteTextLine(program, "handling");
  throw std::bad_alloc();
}
void OutOfMemoryInHandlerDoor(Program& program) {
  ArmErrorTrap(program, OutOfMemoryHandler);
  RaiseError(program, 53);
}

// A scratch file the run made, and the end that deletes it.
void ScratchDoor(Program& program) {
  OpenChannel(program, "C:\\SCRATCH.TMP", 3, ChannelMode::kWrite);
  program.scratch_files.push_back(NormalizeFileName(program, "C:\\SCRATCH.TMP").file);
  ArmErrorTrap(program, Handler);
  // Channel 3 is still open here; the end has to close it before it deletes the file.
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
  // EndProgram throws, so this is not reached. If it were, "never" would land in OUT.TXT, since
  // channel 3 is still selected, and the check of its bytes would fail.
  WriteTextLine(program, "never");
}

// Group 1 is the error's text; the address is matched by shape only. Used with regex_match, so
// output before or after the report, such as a key prompt, fails the test.
const std::regex kReport(
    "\r\n([A-Za-z/ -]+) in line No line number in module YEARGT1  at address "
    "[0-9A-F]{4}:[0-9A-F]{4}\r\n");

TEST(RunProgram, TrapTakesTheErrorAndEndsWithCodeZero) {
  FakeHost fake;
  EXPECT_EQ(RunProgram(fake.files, fake.console, TrappedDoor), 0);
  EXPECT_EQ(fake.console.stdout_bytes, "banner\r\nhandled\r\n");
  EXPECT_EQ(fake.console.keys_read, 0);
}

TEST(RunProgram, SecondArmReplacesTheFirst) {
  FakeHost fake;
  EXPECT_EQ(RunProgram(fake.files, fake.console, RearmedDoor), 0);
  EXPECT_EQ(fake.console.stdout_bytes, "handled\r\n");
}

TEST(RunProgram, ErrorInHandlerIsReportedWithKeyPromptOnConsole) {
  FakeHost fake;
  // The prompt needs both handles on the console and a last error that is not 0. KeyPrompt flushes
  // the keyboard before and after its one read, hence two flushes.
  fake.console.stdin_console = true;
  fake.console.stdout_console = true;
  EXPECT_EQ(RunProgram(fake.files, fake.console, BusyDoor), 255);
  EXPECT_EQ(fake.console.keys_read, 1);
  EXPECT_EQ(fake.console.keyboard_flushes, 2);
  EXPECT_TRUE(fake.console.cursor_visible);
}

TEST(RunProgram, RedirectedReportGoesToStdoutWithoutPrompt) {
  FakeHost fake;
  fake.console.stdin_console = true;
  EXPECT_EQ(RunProgram(fake.files, fake.console, BusyDoor), 255);
  std::smatch m;
  std::string out = fake.console.stdout_bytes;
  ASSERT_TRUE(out.starts_with("handling\r\n")) << out;
  // Skips "handling" and its line end, 8 + 2 characters.
  std::string rest = out.substr(10);
  ASSERT_TRUE(std::regex_match(rest, m, kReport)) << rest;
  EXPECT_EQ(m[1], "Disk full");
  EXPECT_EQ(fake.console.keys_read, 0);
}

TEST(RunProgram, UntrappedErrorsReportTheirText) {
  struct Case {
    DoorMain door;
    const char* text;
  };
  for (const Case& c : {Case{UntrappedDoor, "File not found"},
                        Case{UnprintableDoor, "Unprintable error"},
                        Case{LargeNumberDoor, "Unprintable error"}}) {
    FakeHost fake;
    EXPECT_EQ(RunProgram(fake.files, fake.console, c.door), 255);
    std::string out = fake.console.stdout_bytes;
    if (out.starts_with("banner\r\n")) out = out.substr(8);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, kReport)) << out;
    EXPECT_EQ(m[1], c.text);
  }
}

TEST(RunProgram, ReportAddressIsStableForTheSameCall) {
  FakeHost a, b;
  RunProgram(a.files, a.console, UntrappedDoor);
  RunProgram(b.files, b.console, UntrappedDoor);
  EXPECT_EQ(a.console.stdout_bytes, b.console.stdout_bytes);
  FakeHost c;
  RunProgram(c.files, c.console, UnprintableDoor);
  // The last 11 characters are the address, 4 + 1 + 4, and the line end. Comparing whole reports
  // would prove nothing, as their error texts differ already.
  EXPECT_NE(a.console.stdout_bytes.substr(a.console.stdout_bytes.size() - 11),
            c.console.stdout_bytes.substr(c.console.stdout_bytes.size() - 11));
}

TEST(RunProgram, ReportFormatIsExact) {
  EXPECT_EQ(UntrappedReport(61, {0x1A2B, 0x0042}),
            "\r\nDisk full in line No line number in module YEARGT1  at address 1A2B:0042\r\n");
}

TEST(RunProgram, NormalEndRestoresBreakCheck) {
  FakeHost fake;
  // Must start as true: start-up switches it off, so a run that forgot to restore it would leave
  // false.
  fake.console.break_check = true;
  EXPECT_EQ(RunProgram(fake.files, fake.console, PlainDoor), 0);
  EXPECT_TRUE(fake.console.break_check);
  EXPECT_EQ(fake.console.stdout_bytes, "only\r\n");
}

TEST(RunProgram, OldDosIsRefused) {
  FakeHost one;
  // Major version 1 is turned away before anything is written and with the exit code still 0.
  // Version 2.0 gets the message and 255, and 2.10 is the lowest that runs the door.
  one.console.version = {1, 25};
  EXPECT_EQ(RunProgram(one.files, one.console, PlainDoor), 0);
  EXPECT_EQ(one.console.stdout_bytes, "");

  FakeHost two;
  two.console.version = {2, 0};
  EXPECT_EQ(RunProgram(two.files, two.console, PlainDoor), 255);
  EXPECT_EQ(two.console.stdout_bytes, "\r\nrun-time error R6004\r\n- DOS 2.10 or later required");

  FakeHost ok;
  ok.console.version = {2, 10};
  EXPECT_EQ(RunProgram(ok.files, ok.console, PlainDoor), 0);
}

TEST(RunProgram, HandlerLinesReachTheScreenWhileAChannelWasSelected) {
  FakeHost fake;
  EXPECT_EQ(RunProgram(fake.files, fake.console, SelectedChannelDoor), 0);
  EXPECT_EQ(fake.console.stdout_bytes, "handled\r\n");
  EXPECT_EQ(fake.disk().Bytes("C:\\OUT.TXT"), "half a line");  // closed at the end

  // A write-protected disk and a full one, met by the channel's write.
  for (bool protect : {true, false}) {
    // The error must reach the trap from within the door. Met only at the close, it would be
    // reported with 255, because FinishProgram turns trapping off first.
    FakeHost failing;
    if (protect) {
      failing.faults().Fail(HostOp::kTruncate, HostResult::Critical(kCritWriteProtected), 1);
    } else {
      failing.faults().ShortWrite(100, 1);  // the cut goes through, the buffer in part
    }
    EXPECT_EQ(RunProgram(failing.files, failing.console, FailingWriteDoor), 0) << protect;
    EXPECT_EQ(failing.console.stdout_bytes, "handled\r\n") << protect;
  }
}

TEST(RunProgram, FailedWriteOutAtTheEndIsReportedAndTheRestStillClosed) {
  FakeHost fake;
  // The door only fills buffers, so the fault shows when the channels are closed. FinishProgram
  // reports it and calls CloseAllChannels again, which still writes B.TXT; the pattern allows just
  // one report.
  fake.faults().ShortWrite(2, 0, "C:\\A.TXT");
  EXPECT_EQ(RunProgram(fake.files, fake.console, TwoChannelsDoor), 255);
  std::smatch m;
  std::string out = fake.console.stdout_bytes;
  ASSERT_TRUE(std::regex_match(out, m, kReport)) << out;
  EXPECT_EQ(m[1], "Disk full");
  EXPECT_EQ(fake.disk().Bytes("C:\\B.TXT"), "data\r\n");
  EXPECT_EQ(fake.disk().OpenHandles(), 0u);
}

TEST(RunProgram, OutOfMemoryIsErrorSevenTakenByTheTrap) {
  FakeHost fake;
  EXPECT_EQ(RunProgram(fake.files, fake.console, OutOfMemoryDoor), 0);
  EXPECT_EQ(fake.console.stdout_bytes, "handled\r\n");

  FakeHost busy;
  EXPECT_EQ(RunProgram(busy.files, busy.console, OutOfMemoryInHandlerDoor), 255);
  std::string out = busy.console.stdout_bytes;
  ASSERT_TRUE(out.starts_with("handling\r\n")) << out;
  std::smatch m;
  std::string rest = out.substr(10);
  ASSERT_TRUE(std::regex_match(rest, m, kReport)) << rest;
  EXPECT_EQ(m[1], "Out of memory");
}

TEST(RunProgram, EndDeletesTheScratchFilesAfterClosingTheirChannels) {
  FakeHost fake;
  // Not listed in scratch_files, so it shows that the end deletes only what the run listed.
  fake.disk().PutFile("C:\\KEEP.TXT", "keep");
  EXPECT_EQ(RunProgram(fake.files, fake.console, ScratchDoor), 0);
  EXPECT_FALSE(fake.disk().Bytes("C:\\SCRATCH.TMP").has_value());
  EXPECT_EQ(fake.disk().Bytes("C:\\KEEP.TXT"), std::string("keep"));
  EXPECT_EQ(fake.disk().OpenHandles(), 0u);
}

TEST(RunProgram, ReturningFromTheDoorEndsItAsEndProgramDoes) {
  for (DoorMain door : {ReturningDoor, EndingDoor}) {
    FakeHost fake;
    EXPECT_EQ(RunProgram(fake.files, fake.console, door), 0);
    EXPECT_EQ(fake.disk().Bytes("C:\\OUT.TXT"), std::string("data\r\n"));
    EXPECT_FALSE(fake.disk().Bytes("C:\\SCRATCH.TMP").has_value());
    EXPECT_EQ(fake.disk().OpenHandles(), 0u);
    EXPECT_EQ(fake.console.stdout_bytes, "");
  }
}

}  // namespace
}  // namespace yg
