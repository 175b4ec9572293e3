#include "door/run_report.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "door/run_sequence.h"
#include "text/shown_text.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "testing/fake/fake_system_log.h"

namespace yg {
namespace {

constexpr char kCfg[] = "C:\\BBS\\YEARGATE.CFG";
constexpr char kDrop[] = "C:\\BBS\\NODE1\\DOOR.SYS";

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\r\n";
  return out;
}

std::string Drop(const std::string& level = "10") {
  std::vector<std::string> lines(52, "0");
  // The literal is split after \x81 because a hex escape takes every hex digit that follows, and
  // the C and A of CALLER would be read as part of it.
  lines[9] = "JANE \x81" "CALLER";
  lines[10] = "Lewisville, TX";
  lines[14] = level;
  lines[31] = "05/12/70";
  return Lines(lines);
}

// Seven entries, one to a line: the directory is the first, PassLevel the sixth and FailLevel the
// seventh. The drop file's default level 10 equals the last, while the "not managed" case uses 30,
// which equals neither level.
std::string Config(const std::string& dir = "NODE1", const std::string& pass = "20") {
  return Lines({dir, "reserved", "0", "0", "18", pass, "10"});
}

// The defaults describe a run that succeeds, so a case names only what differs. An empty optional
// leaves that file off the disk. Designated initializers must follow the order of these fields.
struct Case {
  std::string name;
  std::optional<std::string> config = Config();
  std::optional<std::string> drop = Drop();
  uint8_t drop_attributes = 0;
  // The one line the system log gets; empty for none.
  SystemLogLevel level = SystemLogLevel::kError;
  std::string line;
};

// The fixed date is what the logged 12-22-2026 comes from. The current directory is C:\BBS, so the
// bare name YEARGATE.CFG and the relative NODE1 resolve below it. NODE9 is not made, which gives
// one case its missing path.
void Lay(FakeHost& host, const Case& c) {
  host.console.date = {2026, 12, 22};
  FakeDisk& disk = host.disk();
  disk.MakeDirectory("C:\\BBS\\NODE1");
  disk.SetCurrentDirectory('C', "BBS");
  if (c.config) disk.PutFile(kCfg, *c.config);
  if (c.drop) disk.PutFile(kDrop, *c.drop, c.drop_attributes);
}

// Each way a run ends, run with a system log and without: the log hears
// of every handler's end and of every level set, and the screen, the exit
// code and the files are the same either way.
TEST(RunReport, SystemLogHearsOfEveryFailureAndEveryLevelSet) {
  const std::string config_handler = "the door ends in its configuration handler: error ";
  const std::string pass_handler = "the door ends in its door-pass handler: error ";
  const std::vector<Case> cases = {
      {.name = "no configuration", .config = std::nullopt,
       .line = config_handler + "53 File not found; file \"C:\\BBS\\YEARGATE.CFG\"; "
               "operation: opening YEARGATE.CFG for reading"},
      {.name = "six entries", .config = Lines({"NODE1", "r", "0", "0", "18", "20"}),
       .line = config_handler + "62 Input past end of file; file \"C:\\BBS\\YEARGATE.CFG\"; "
               "operation: reading entry 7 (FailLevel) of YEARGATE.CFG"},
      {.name = "entry too large",
       .config = Lines({"NODE1", "r", "9999999999", "0", "18", "20", "10"}),
       .line = config_handler + "6 Overflow; file \"C:\\BBS\\YEARGATE.CFG\"; "
               "operation: reading entry 3 ((reserved)) of YEARGATE.CFG"},
      {.name = "level over two lines", .config = Config("NODE1", "\"2\r\n0\""),
       .line = config_handler + "5 Illegal function call; file \"C:\\BBS\\YEARGATE.CFG\"; "
               "operation: checking entry 6 (PassLevel) of YEARGATE.CFG for a CR, LF or 1Ah "
               "byte, which would break DOOR.SYS"},
      {.name = "no drop file", .drop = std::nullopt,
       // The file a create would make, as the check shows it.
       .line = pass_handler + "53 File not found; file \"C:\\BBS\\NODE1\\door.sys\"; "
               "operation: opening the drop file for reading"},
      {.name = "no such directory", .config = Config("NODE9"),
       .line = pass_handler + "76 Path not found; file \"C:\\BBS\\NODE9\\DOORFILE.TMP\"; "
               "operation: making DOORFILE.TMP, the node's lock"},
      {.name = "a name DOS refuses", .config = Config("\"NO,DE\""),
       .line = pass_handler + "64 Bad file name; file \"NO,DE\\DOORFILE.TMP\"; "
               "operation: making DOORFILE.TMP, the node's lock"},
      {.name = "short drop file", .drop = Lines({"1", "2", "3"}),
       .line = pass_handler + "62 Input past end of file; file \"C:\\BBS\\NODE1\\DOOR.SYS\"; "
               "operation: reading the drop file"},
      {.name = "read-only drop file", .drop_attributes = kAttrReadOnly,
       .line = pass_handler + "75 Path/File access error; file \"C:\\BBS\\NODE1\\DOOR.SYS\"; "
               "operation: putting DOORFILE.TMP in the place of DOOR.SYS"},
      {.name = "level set", .level = SystemLogLevel::kInfo,
       .line = "the door set the level to \"20\" in \"C:\\BBS\\NODE1\\DOOR.SYS\" and logged "
               "\"JANE \\x81CALLER has been set to Sec. level 20 on 12-22-2026.\""},
      {.name = "not managed", .drop = Drop("30"), .line = ""},
  };
  for (const Case& c : cases) {
    FakeHost told;
    Lay(told, c);
    FakeSystemLog log;
    int exit_code = RunDoor(told.files, told.console, &log);
    if (c.line.empty()) {
      EXPECT_TRUE(log.lines.empty()) << c.name << ": " << log.lines.front().text;
    } else {
      ASSERT_EQ(log.lines.size(), 1u) << c.name;
      EXPECT_EQ(log.lines[0].level, c.level) << c.name;
      EXPECT_EQ(log.lines[0].text, c.line) << c.name;
    }

    FakeHost untold;
    Lay(untold, c);
    EXPECT_EQ(RunDoor(untold.files, untold.console), exit_code) << c.name;
    EXPECT_EQ(told.console.stdout_bytes, untold.console.stdout_bytes) << c.name;
    EXPECT_EQ(told.disk().Bytes(kDrop), untold.disk().Bytes(kDrop)) << c.name;
    EXPECT_EQ(told.disk().Bytes("C:\\BBS\\YEARGATE.LOG"),
              untold.disk().Bytes("C:\\BBS\\YEARGATE.LOG"))
        << c.name;
  }
}

// A line end or a terminal's escape in a name cannot split the line or
// drive a terminal that shows the log: a name the door could not place is
// ASCII whatever the files hold, and a host path is printable text of the
// bytes the log reads (UTF-8 kept, a malformed byte escaped).
TEST(RunReport, NamesCannotSplitALineOrDriveATerminal) {
  const std::string hostile = "C:\\A\r\nB\x1b[2J\xE9";
  std::string line = FailureLine(Handler::kDoorPass, 53, ShowText(hostile), DoorStep::kOpenDrop, 0);
  for (char c : line) {
    auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << line;
  }
  EXPECT_NE(line.find("\"C:\\A\\x0D\\x0AB\\x1B[2J\\xE9\""), std::string::npos) << line;

  line = FailureLine(Handler::kDoorPass, 53, QuoteHostPath("/srv/\xC5\x81ukasz" + hostile, true),
                     DoorStep::kOpenDrop, 0);
  EXPECT_NE(line.find("\"/srv/\xC5\x81ukaszC:\\A\\x0D\\x0AB\\x1B[2J\\xE9\""), std::string::npos)
      << line;
  for (char c : line) {
    auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << line;
  }
}

}  // namespace
}  // namespace yg
