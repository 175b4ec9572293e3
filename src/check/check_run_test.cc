/*
 * Runs the check on fake disks and compares its report with expected results and, in the tests
 * that call the door's own code, with what that code does. A Fixture describes a disk, Lay puts it
 * on a FakeHost, and CheckOn runs the check there through no-write views. For the comparison the
 * door gets a second host laid out the same way, because it writes to its disk; DoorOutcome turns
 * what it printed into a Verdict. The last test feeds host limits into a finished report and looks
 * at the failures and verdict that come out.
 */
#include "check/check_run.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/run_sequence.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_host.h"
#include "runtime/program.h"

namespace yg {
namespace {

// The configuration names its directory as NODE1, without a drive or root. Lay makes BBS the
// current directory of drive C, so that name leads to the directory of kDrop and kTemp.
constexpr char kCfg[] = "C:\\BBS\\YEARGATE.CFG";
constexpr char kDrop[] = "C:\\BBS\\NODE1\\DOOR.SYS";
constexpr char kTemp[] = "C:\\BBS\\NODE1\\DOORFILE.TMP";
constexpr char kLog[] = "C:\\BBS\\YEARGATE.LOG";

// `end` follows the last line too, so the text closes with a line end; an empty list gives an
// empty string.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
  std::string out;
  for (const auto& line : lines) out += line + end;
  return out;
}

// Builds a 52-line drop file. `changes` is keyed by line number from 1, so {15, "30"} sets
// lines[14]; a key must lie in 1 to 52, as the index is not checked. The cut to `count` comes
// after the changes, so a change past `count` is lost.
std::string Drop(std::map<int, std::string> changes = {}, const std::string& end = "\r\n",
                 size_t count = 52) {
  std::vector<std::string> lines(52, "0");
  lines[9] = "JANE CALLER";
  lines[10] = "Lewisville, TX";
  lines[14] = "10";
  // On the date Lay sets, December 22, 2026, this caller is 56, whichever of 05 and 12 is the
  // month.
  lines[31] = "05/12/70";
  for (const auto& [n, v] : changes) lines[static_cast<size_t>(n - 1)] = v;
  lines.resize(count, "0");
  return Lines(lines, end);
}

// In entry order: AgeLimit1 is 0 (not set), AgeLimit2 is 18, PassLevel 20 and FailLevel 10. So 18
// or older passes, and the default caller goes from level 10 to 20.
const std::string kGoodConfig = Lines({"NODE1", "reserved", "0", "0", "18", "20", "10"});

// The defaults describe a disk on which the door sets the level, so a test names just what
// differs. A nullopt file is absent, which is not the same as an empty one. Designated
// initializers must follow the order of these members.
struct Fixture {
  std::string name = {};
  std::optional<std::string> config = kGoodConfig;
  std::optional<std::string> drop = Drop();
  uint8_t drop_attributes = 0;
  std::optional<uint8_t> temp = std::nullopt;  // attributes of a DOORFILE.TMP already there
  bool temp_is_directory = false;
  std::optional<uint8_t> log = std::nullopt;
  Verdict expected = Verdict::kLevelSet;
};

void Lay(FakeHost& host, const Fixture& f) {
  // A fixed date keeps the caller's age, and with it the verdict, the same on whatever day the
  // test runs.
  host.console.date = {2026, 12, 22};
  FakeDisk& disk = host.disk();
  disk.MakeDirectory("C:\\BBS\\NODE1");
  disk.SetCurrentDirectory('C', "BBS");
  if (f.config) disk.PutFile(kCfg, *f.config);
  if (f.drop) disk.PutFile(kDrop, *f.drop, f.drop_attributes);
  if (f.temp) disk.PutFile(kTemp, "old", *f.temp);
  if (f.temp_is_directory) disk.MakeDirectory(kTemp);
  if (f.log) disk.PutFile(kLog, "", *f.log);
}

// Line 15 of a drop file whose lines end in CR LF or LF.
std::string LevelLine(const std::string& bytes) {
  size_t start = 0;
  for (int n = 1; n < 15; ++n) start = bytes.find('\n', start) + 1;
  std::string line = bytes.substr(start, bytes.find('\n', start) - start);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The lines the door shows at each of its ends, word for word.
constexpr char kConfigHandlerText[] =
    "Could not find YEARGATE.CFG. This file MUST be in the same\r\n"
    "directory as YEARGATE.EXE!\r\n";
constexpr char kDoorPassHandlerText[] =
    "Could not find TRIBBS.SYS. Make sure your path information is\r\n"
    "correct in YEARGATE.CFG.\r\n";
constexpr char kNotManagedText[] = "User is set at the correct security level\r\n";

// The check on a fake disk, through two no-write views of it as on a host.
CheckReport CheckOn(FakeHost& host) {
  // CheckDoor gets the notes of the view the door runs on. The second view has a notes object of
  // its own, so what it records cannot mix with those.
  auto notes = std::make_shared<ViewNotes>();
  std::unique_ptr<FakeHost> run_on = host.NoWriteView(notes);
  std::unique_ptr<FakeHost> look_on = host.NoWriteView(std::make_shared<ViewNotes>());
  return CheckDoor(run_on->files, run_on->console, look_on->files, *notes);
}

// Every file of a fake disk with its bytes and attributes.
std::map<std::string, std::pair<std::string, uint8_t>> Snapshot(FakeDisk& disk) {
  // Bytes are copied out, so a snapshot taken earlier keeps the old contents and a later change
  // shows when two are compared.
  std::map<std::string, std::pair<std::string, uint8_t>> out;
  for (const auto& [key, file] : disk.files) out[key] = {file->bytes, file->attributes};
  return out;
}

// What the door did, told from what it wrote and left behind.
Verdict DoorOutcome(FakeHost& host, int exit_code) {
  const std::string& out = host.console.stdout_bytes;
  // The exit code is looked at before the text, so 255 counts as untrapped whatever was printed
  // before it.
  if (exit_code == 255) return Verdict::kUntrapped;
  if (out.find(kConfigHandlerText) != std::string::npos) return Verdict::kConfigHandler;
  if (out.find(kDoorPassHandlerText) != std::string::npos) return Verdict::kDoorPassHandler;
  if (out.find(kNotManagedText) != std::string::npos) return Verdict::kNotManaged;
  return Verdict::kLevelSet;
}

TEST(CheckDoor, WritesNothingAndAgreesWithTheDoor) {
  // Some cases come in pairs to show which step decides. A read-only DOOR.SYS fails a managed
  // caller, whose new level must be written, but not the caller at 30, who is left alone. A
  // directory in the place of DOORFILE.TMP fails even the caller at 30.
  const std::vector<Fixture> fixtures = {
      {.name = "managed caller"},
      {.name = "unmanaged caller", .drop = Drop({{15, "30"}}), .expected = Verdict::kNotManaged},
      {.name = "unknown birth date", .drop = Drop({{32, "00/00/00"}})},
      {.name = "no configuration", .config = std::nullopt, .expected = Verdict::kConfigHandler},
      {.name = "six entries",
       .config = Lines({"NODE1", "r", "0", "0", "18", "20"}),
       .expected = Verdict::kConfigHandler},
      {.name = "entry 3 too large",
       .config = Lines({"NODE1", "r", "9999999999", "0", "18", "20", "10"}),
       .expected = Verdict::kConfigHandler},
      {.name = "no drop file", .drop = std::nullopt, .expected = Verdict::kDoorPassHandler},
      {.name = "no such directory",
       .config = Lines({"NOWHERE", "r", "0", "0", "18", "20", "10"}),
       .expected = Verdict::kDoorPassHandler},
      {.name = "comma in the directory",
       .config = Lines({"\"NODE1,X\"", "r", "0", "0", "18", "20", "10"}),
       .expected = Verdict::kDoorPassHandler},
      {.name = "LF line ends", .drop = Drop({}, "\n")},
      {.name = "no comma in the location", .drop = Drop({{11, "Anywhere"}})},
      {.name = "forty lines", .drop = Drop({}, "\r\n", 40), .expected = Verdict::kDoorPassHandler},
      {.name = "read-only drop file",
       .drop_attributes = kAttrReadOnly,
       .expected = Verdict::kDoorPassHandler},
      {.name = "read-only drop file, unmanaged caller",
       .drop = Drop({{15, "30"}}),
       .drop_attributes = kAttrReadOnly,
       .expected = Verdict::kNotManaged},
      {.name = "DOORFILE.TMP left behind", .temp = 0},
      {.name = "read-only DOORFILE.TMP", .temp = kAttrReadOnly,
       .expected = Verdict::kDoorPassHandler},
      {.name = "DOORFILE.TMP is a directory, unmanaged caller",
       .drop = Drop({{15, "30"}}),
       .temp_is_directory = true,
       .expected = Verdict::kDoorPassHandler},
      {.name = "read-only log", .log = kAttrReadOnly, .expected = Verdict::kDoorPassHandler},
  };
  for (const Fixture& f : fixtures) {
    FakeHost checked;
    Lay(checked, f);
    // Taken after Lay and before the check, so that any difference later is the check's doing.
    auto before = Snapshot(checked.disk());
    CheckReport report = CheckOn(checked);
    EXPECT_EQ(report.verdict, f.expected) << f.name;
    const bool ends_well =
        f.expected == Verdict::kLevelSet || f.expected == Verdict::kNotManaged;
    const bool warned = !report.warnings.empty() || !report.config_warnings.empty();
    // A run that does not end well gives 1, with or without warnings. One that ends well gives 3
    // when there is a warning of either kind, else 0.
    EXPECT_EQ(CheckExitStatus(report), !ends_well ? 1 : warned ? 3 : 0) << f.name;
    // The door ran on the view: the disk is as it was, nothing left open.
    EXPECT_EQ(Snapshot(checked.disk()), before) << f.name;
    EXPECT_EQ(checked.disk().OpenHandles(), 0u) << f.name;

    FakeHost door;
    Lay(door, f);
    int exit_code = RunDoor(door.files, door.console);
    EXPECT_EQ(DoorOutcome(door, exit_code), report.verdict) << f.name;
    // `decision` is dereferenced under this verdict alone. For the managed caller both sides are
    // 20: the level the check foretold and the one the door wrote.
    if (report.verdict == Verdict::kLevelSet) {
      EXPECT_EQ(LevelLine(door.disk().Bytes(kDrop).value_or("")), report.decision->level)
          << f.name;
    }
  }
}

// A device or FIFO where the door wants a file: the check names the
// refusal the door meets, with the host's own answers bound as the check's
// hooks.
TEST(CheckDoor, TellsFilesThatAreNotRegular) {
  struct Case {
    const char* where;
    Verdict verdict;
    uint16_t number;
    CheckStep step;
  };
  // The device stands in turn where the configuration, the drop file and the log belong. The first
  // two are refused with 64 at their open steps, the log with 70.
  const Case cases[] = {
      {kCfg, Verdict::kConfigHandler, 64, CheckStep::kOpenConfig},
      {kDrop, Verdict::kDoorPassHandler, 64, CheckStep::kOpenDrop},
      {kLog, Verdict::kDoorPassHandler, 70, CheckStep::kOpenLog},
  };
  for (const Case& c : cases) {
    FakeHost checked;
    // An empty Fixture gives the disk on which the door succeeds, so the device is the one thing
    // that can change the verdict.
    Lay(checked, {});
    // The regular file goes first, so that the device is alone at that path. For the log nothing
    // is erased, as the default Fixture lays none.
    checked.disk().files.erase(FakeDisk::HostKey(c.where));
    checked.disk().PutDevice(c.where, "endless");
    CheckReport report = CheckOn(checked);
    EXPECT_EQ(report.verdict, c.verdict) << c.where;
    // ASSERT leaves the test here when the list is empty; front() on an empty vector is undefined.
    ASSERT_FALSE(report.failures.empty()) << c.where;
    EXPECT_EQ(report.failures.front().number, c.number) << c.where;
    EXPECT_EQ(report.failures.front().step, c.step) << c.where;
    EXPECT_EQ(report.failures.front().reason, Reason::kNotRegular) << c.where;

    FakeHost door;
    Lay(door, {});
    door.disk().files.erase(FakeDisk::HostKey(c.where));
    door.disk().PutDevice(c.where, "endless");
    EXPECT_EQ(DoorOutcome(door, RunDoor(door.files, door.console)), c.verdict) << c.where;
    // Nothing written: the drop file as it was, or the device untouched.
    EXPECT_EQ(door.disk().Bytes(kDrop), c.where == std::string(kDrop) ? "" : Drop()) << c.where;
  }
}

TEST(CheckDoor, ReadsTheConfigurationAsTheDoorDoes) {
  // Layouts other than one entry a line. In the second, commas and a blank separate entries and
  // the last has no line end, yet it still gives seven: NODE1, reserved, 0, 0, 18, 20, 10. In the
  // fourth, "18 years" yields 18 and then "years" as PassLevel. The last stops after two entries.
  const std::vector<std::string> configs = {
      kGoodConfig,
      "NODE1,reserved\r\n0\r\n0 18\r\n20\r\n10",
      "\"NODE1\"\r\nr\r\n0\r\n18.5\r\n0.1\r\n  20\r\n10\r\n",
      "NODE1\r\nr\r\n0\r\n0\r\n18 years\r\n10\r\n",
      "NODE1\r\nr\r\n1.5%\r\n0\r\n18\r\n20\r\n10\r\n",
      "NODE1\r\nr\r\n0\r\n0\r\n1e39\r\n20\r\n10\r\n",
      "NODE1\r\nr\r\n",
  };
  for (const std::string& config : configs) {
    FakeHost a;
    Lay(a, {.config = config});
    CheckReport report = CheckOn(a);

    FakeHost b;
    Lay(b, {.config = config});
    // LoadConfig is called directly, outside RunDoor, so an error reaches the catch below as a
    // RaisedError instead of ending in a handler's text. The check must then hold no configuration
    // and list that same error number first.
    Program door_program{b.files, b.console};
    try {
      DoorConfig loaded = LoadConfig(door_program);
      ASSERT_TRUE(report.config.has_value()) << config;
      EXPECT_EQ(report.config->DropFileDir, loaded.DropFileDir) << config;
      EXPECT_EQ(report.config->Reserved2, loaded.Reserved2) << config;
      EXPECT_EQ(report.config->Reserved3, loaded.Reserved3) << config;
      EXPECT_EQ(report.config->AgeLimit1, loaded.AgeLimit1) << config;
      EXPECT_EQ(report.config->AgeLimit2, loaded.AgeLimit2) << config;
      EXPECT_EQ(report.config->PassLevel, loaded.PassLevel) << config;
      EXPECT_EQ(report.config->FailLevel, loaded.FailLevel) << config;
    } catch (const RaisedError& error) {
      EXPECT_FALSE(report.config.has_value()) << config;
      ASSERT_FALSE(report.failures.empty()) << config;
      EXPECT_EQ(report.failures.front().number, error.number) << config;
    }
  }
}

// The door's handlers and the lines the check says they show are both the
// handlers' own texts, written out here.
TEST(CheckDoor, HandlerLinesAreTheDocumentedTexts) {
  struct Case {
    void (*handler)(Program&);
    Verdict verdict;
    const char* text;
  };
  for (const Case& c : {Case{&ConfigurationHandler, Verdict::kConfigHandler, kConfigHandlerText},
                        Case{&DoorPassHandler, Verdict::kDoorPassHandler, kDoorPassHandlerText}}) {
    FakeHost host;
    Program program{host.files, host.console};
    ConsoleStart(program);
    // A handler does not return: it prints its text and leaves by throwing ProgramEnd.
    EXPECT_THROW(c.handler(program), ProgramEnd);
    EXPECT_EQ(host.console.stdout_bytes, c.text);
    // HandlerLines gives lines without their ends, so CR LF is added to each before the comparison
    // with the printed bytes.
    std::string shown;
    for (std::string_view line : HandlerLines(c.verdict)) shown += std::string(line) + "\r\n";
    EXPECT_EQ(shown, c.text);
  }
  EXPECT_TRUE(HandlerLines(Verdict::kLevelSet).empty());
  EXPECT_TRUE(HandlerLines(Verdict::kUntrapped).empty());
}

}  // namespace
}  // namespace yg

namespace yg {
namespace {

// The host's limits, as the check's host finds them, foreseen at the write
// each stops: DOORFILE.TMP as large as the new DOOR.SYS, the log with its
// new line; the failure the door meets first decides.
TEST(ForeseeHostLimits, EachLimitAtTheWriteItStops) {
  struct Case {
    std::string name;
    HostLimits limits;
    uint8_t drop_attributes = 0;
    std::vector<std::pair<CheckStep, Reason>> failures;  // in the report's order
  };
  // 187 bytes: 48 lines of "0" and four longer ones, each with CR LF. The new DOOR.SYS has the
  // same size, since "10" becomes "20", so a limit of drop - 1 is one byte short.
  const size_t drop = Drop().size();
  const std::vector<Case> cases = {
      {"no limit", {}, 0, {}},
      {"room for both", {drop + 100, drop + 8192, 8192, 0}, 0, {}},
      {"a file-size limit below the new DOOR.SYS", {drop - 1, {}, {}, 0}, 0,
       {{CheckStep::kWriteTemp, Reason::kFileSizeLimit}}},
      {"a file-size limit the log's new line passes", {drop + 100, {}, {}, drop + 50}, 0,
       {{CheckStep::kWriteLog, Reason::kFileSizeLimit}}},
      {"a quota full beside DOOR.SYS", {{}, 1000, {}, 0}, 0,
       {{CheckStep::kWriteTemp, Reason::kQuota}}},
      {"a quota full beside the log", {{}, {}, 0, 0}, 0, {{CheckStep::kWriteLog, Reason::kQuota}}},
      {"the limit before the read-only DOOR.SYS", {drop - 1, {}, {}, 0}, kAttrReadOnly,
       {{CheckStep::kWriteTemp, Reason::kFileSizeLimit}, {CheckStep::kReplace, Reason::kReadOnly}}},
  };
  for (const Case& c : cases) {
    FakeHost checked;
    Fixture f;
    f.drop_attributes = c.drop_attributes;
    Lay(checked, f);
    CheckReport report = CheckOn(checked);
    // Changes the report in place: it may add failures ahead of those the check found, as in the
    // read-only case, and turn the verdict into kDoorPassHandler.
    ForeseeHostLimits(report, c.limits);
    // The sizes must match before the loop indexes both lists with one counter.
    ASSERT_EQ(report.failures.size(), c.failures.size()) << c.name;
    for (size_t i = 0; i < c.failures.size(); ++i) {
      EXPECT_EQ(report.failures[i].step, c.failures[i].first) << c.name << " " << i;
      EXPECT_EQ(report.failures[i].reason, c.failures[i].second) << c.name << " " << i;
    }
    const bool fails = !c.failures.empty();
    EXPECT_EQ(report.verdict, fails ? Verdict::kDoorPassHandler : Verdict::kLevelSet) << c.name;
    if (fails) {
      // The first failure in each failing case is a limit, even where a read-only DOOR.SYS
      // follows, so file-size limits and quotas alike show as a full disk.
      EXPECT_EQ(report.failures.front().number, kDiskFull) << c.name;
    }
  }
  // A caller left alone writes nothing: no limit stops the door.
  FakeHost alone;
  Fixture f;
  f.drop = Drop({{15, "30"}});
  Lay(alone, f);
  CheckReport report = CheckOn(alone);
  // Limits tight enough to stop the writes of a managed caller, with a log of 1 MiB already over
  // the one-byte file size. The report must still come back without failures.
  ForeseeHostLimits(report, {1, 0, 0, 1u << 20});
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.verdict, Verdict::kNotManaged);
}

}  // namespace
}  // namespace yg
