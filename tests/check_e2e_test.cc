// The built yeargate-check run on real BBS directories: it changes nothing,
// and its verdict is what the door then does there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::e2e {
namespace {

// Both programs are run with this date, so ages never depend on the clock of the host. The default
// caller, born 05/12/70, is 56 on it. Changing it moves the expected levels and texts below: the
// "today" birth dates in the warning cases are this same day, and one report spells out day 22.
constexpr char kToday[] = "2026-12-22";

// Keys of `changes` are line numbers counted from 1, so key 15 lands on index 14, the level. A key
// must lie within what DropLines() returns, since the index is not checked. `end` is handed on to
// JoinLines, which lets a case have LF or CR alone in place of CR LF.
std::string Drop(std::map<int, std::string> changes = {}, const std::string& end = "\r\n",
                 size_t lines = 52) {
  auto all = DropLines();
  for (const auto& [n, v] : changes) all[static_cast<size_t>(n - 1)] = v;
  // This both cuts and pads: 40 drops the last lines of the record, 60 adds lines reading "extra
  // line". It runs after the changes, so a change to a line beyond the count is cut away again,
  // and padding lines can't be changed.
  all.resize(lines, "extra line");
  return JoinLines(all, end);
}

// Every file under a directory with its bytes and permissions.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  // Keyed by relative path in a sorted map, so two snapshots compare equal whatever order the
  // directory is walked in. A file added, removed or renamed shows as a different key, and changed
  // bytes or permissions as a different value.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string key = std::filesystem::relative(entry.path(), root).string();
    // The permissions go in front of the bytes, so a chmod alone makes two snapshots differ.
    // symlink_status looks at a link itself and not at its target.
    auto perms = static_cast<unsigned>(entry.symlink_status().permissions());
    files[key] = std::to_string(perms) + ":" +
                 (entry.is_regular_file() ? ReadFile(entry.path()) : std::string("<dir>"));
  }
  return files;
}

// The verdict, as a word, of each program's output.
std::string CheckVerdict(const RunResult& run) {
  // The words returned here have to be the same as those of DoorVerdict, since CheckThenDoor
  // compares the two as strings. Output with none of these phrases gives "?", which no case
  // expects and so fails the test.
  const std::string& out = run.out;
  if (out.find("ends in its configuration handler") != std::string::npos) return "config";
  if (out.find("ends in its door-pass handler") != std::string::npos) return "pass";
  if (out.find("leaves the caller alone") != std::string::npos) return "unmanaged";
  size_t at = out.find("sets the level to \"");
  if (at == std::string::npos) return "?";
  // 19 is the length of the phrase searched for, its opening quote included. From there the text
  // up to the next quote is the level: sets the level to "20" gives "level 20".
  at += 19;
  return "level " + out.substr(at, out.find('"', at) - at);
}

// The first three outcomes are told by what the door prints, but a level is read from the drop
// file on disk. So this must be called after the door has run and before anything else touches
// that file. An empty RunResult goes straight to the file.
std::string DoorVerdict(const RunResult& run, const std::filesystem::path& drop) {
  const std::string& out = run.out;
  if (out.find("Could not find YEARGATE.CFG") != std::string::npos) return "config";
  // This message is what the door shows from its door-pass handler, whatever the actual failure
  // was; the check names the real error, as ReportsTheFailureTheDoorHides tests.
  if (out.find("Could not find TRIBBS.SYS") != std::string::npos) return "pass";
  if (out.find("User is set at the correct security level") != std::string::npos) {
    return "unmanaged";
  }
  // Line 15 of the rewritten drop file, whatever its line ends.
  std::string bytes = ReadFile(drop);
  // Starting with one empty string keeps lines.back() valid from the first byte on. Each line end
  // then opens a new string, so a file of 52 ended lines gives 53 strings, the last one empty.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r' && bytes[i] != '\n') {
      lines.back() += bytes[i];
      continue;
    }
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    lines.emplace_back();
  }
  return lines.size() > 15 ? "level " + lines[14] : "?";
}

// For the tests that keep to the fixed date. CheckThenDoor calls Run itself, because there each
// case may bring its own date.
RunResult RunCheck(const std::filesystem::path& cwd, std::vector<std::string> args = {}) {
  return Run(cwd, {.date = kToday, .args = std::move(args), .program = "yeargate-check"});
}

// One directory layout and the outcome that both programs must reach on it. The cases name their
// fields with designated initializers, which C++ requires in the order of declaration, so moving a
// field here breaks the cases that set it.
struct Case {
  std::string name;
  std::string config;  // %D stands for the drop directory; empty for none
  // Because empty stands for no file, a drop file of zero bytes can't be laid out with this
  // struct.
  std::string drop;    // the drop file's bytes; empty for none
  std::string expected;
  std::string date = kToday;
  std::string drop_name = "DOOR.SYS";
  std::string drop_dir = "node1";
  bool read_only_drop = false;
  bool read_only_temp = false;
};

std::string Config(const std::string& limit1, const std::string& limit2,
                   const std::string& pass = "20", const std::string& fail = "10") {
  return JoinLines({"%D", "reserved", "0", limit1, limit2, pass, fail});
}

// Lays out a BBS directory, runs the check, then the door, and compares.
void CheckThenDoor(const Case& c) {
  // Every case gets a fresh directory, since the door rewrites the drop file. The check has to go
  // first: it must judge the state that the door is about to find, and after the door has run the
  // caller may already stand at the new level.
  TempDir dir;
  std::filesystem::path node = dir / c.drop_dir;
  std::filesystem::create_directories(node);
  if (!c.config.empty()) {
    std::string config = c.config;
    size_t at = config.find("%D");
    // Replaces the first %D alone and leaves a configuration without one as it is, which is how
    // the case with the relative directory "node1" passes through.
    if (at != std::string::npos) config.replace(at, 2, node.string());
    WriteFile(dir / "YEARGATE.CFG", config);
  }
  std::filesystem::path drop = node / c.drop_name;
  if (!c.drop.empty()) WriteFile(drop, c.drop);
  if (c.read_only_temp) WriteFile(node / "DOORFILE.TMP", "");
  // The write permission is taken away only after both files have been written, as WriteFile would
  // otherwise have to open a read-only file. Only the owner's write bit goes; the other bits stay
  // as they were.
  for (auto [wanted, path] : {std::pair{c.read_only_drop, drop},
                              std::pair{c.read_only_temp, node / "DOORFILE.TMP"}}) {
    if (!wanted) continue;
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
  }

  // Taken after the permissions are set, because they are part of the snapshot; any earlier, and
  // the read-only cases would look as if the check had changed the files.
  auto before = Snapshot(dir.path());
  RunResult check = Run(dir.path(), {.date = c.date, .args = {}, .program = "yeargate-check"});
  EXPECT_EQ(Snapshot(dir.path()), before) << c.name << ": the check changed the directory";
  EXPECT_EQ(check.out.find('\x1b'), std::string::npos) << c.name << ": colour on a pipe";

  RunResult door = RunOn(dir.path(), c.date);
  std::string verdict = CheckVerdict(check);
  // Two comparisons, as each catches what the other can't: the first pins the outcome written in
  // the case, so that both programs being wrong in the same way still fails, and the second ties
  // the check's word to what the door really did.
  EXPECT_EQ(verdict, c.expected) << c.name << "\n" << check.out;
  EXPECT_EQ(verdict, DoorVerdict(door, drop)) << c.name << "\n" << check.out << door.out;
  bool ends_well = verdict.starts_with("level") || verdict == "unmanaged";
  // A warning counts only at the start of a line, be it the first line of the output or a later
  // one, so the word inside a sentence is not taken for one.
  bool warned = check.out.starts_with("warning: ") || check.out.find("\nwarning: ") != std::string::npos;
  // A run ending in a handler must exit 1 even if there are warnings; 3 is for warnings where the
  // door still works. The unknown birth date 00/00/00 ends in "level 10" and brings a warning, so
  // 3 is expected there, while a plain managed caller gives 0.
  EXPECT_EQ(check.exit_code, !ends_well ? 1 : warned ? 3 : 0) << c.name;
}

TEST(CheckRun, VerdictAgreesWithTheDoor) {
  const std::string six_entries = JoinLines({"%D", "reserved", "0", "0", "18", "20"});
  std::string no_final_break = Drop();
  // Cuts the two bytes CR LF after the last line and nothing of the line itself.
  no_final_break.resize(no_final_break.size() - 2);
  std::string early_eof = Drop();
  // Puts the 1Ah in front of the first line that ends in "GR", leaving the rest of the bytes in
  // place, so that reading has to stop there although the file goes on. The text must occur in
  // DropLines(): with find returning npos, insert would throw.
  early_eof.insert(early_eof.find("GR\r\n"), "\x1A");
  const std::vector<Case> cases = {
      {.name = "managed caller", .config = Config("0", "18"), .drop = Drop(),
       .expected = "level 20"},
      {.name = "no configuration", .config = "", .drop = Drop(), .expected = "config"},
      {.name = "six entries", .config = six_entries, .drop = Drop(), .expected = "config"},
      {.name = "entry too large",
       .config = JoinLines({"%D", "r", "9999999999", "0", "18", "20", "10"}), .drop = Drop(),
       .expected = "config"},
      {.name = "suffix that does not fit",
       .config = JoinLines({"%D", "r", "0", "1.5%", "18", "20", "10"}), .drop = Drop(),
       .expected = "config"},
      {.name = "no drop file", .config = Config("0", "18"), .drop = "", .expected = "pass"},
      {.name = "PassLevel over two lines", .config = Config("0", "18", "\"2\r\n0\""),
       .drop = Drop(), .expected = "config"},
      {.name = "FailLevel cut by a 1Ah", .config = Config("0", "18", "20", "1\x1A" "0"),
       .drop = Drop(), .expected = "config"},
      {.name = "no such directory",
       .config = JoinLines({"%D/nowhere", "r", "0", "0", "18", "20", "10"}), .drop = Drop(),
       .expected = "pass"},
      {.name = "comma in the directory",
       .config = JoinLines({"\"%D,x\"", "r", "0", "0", "18", "20", "10"}), .drop = Drop(),
       .expected = "pass"},
      {.name = "unmanaged level", .config = Config("0", "18"), .drop = Drop({{15, "30"}}),
       .expected = "unmanaged"},
      {.name = "leading zero", .config = Config("0", "18"), .drop = Drop({{15, "010"}}),
       .expected = "unmanaged"},
      {.name = "before the birthday", .config = Config("0", "26"), .drop = Drop(),
       .expected = "level 10", .date = "1996-03-15"},
      {.name = "in the birth month, before the day", .config = Config("0", "26"),
       .drop = Drop(), .expected = "level 10", .date = "1996-05-11"},
      {.name = "on the birthday", .config = Config("0", "26"), .drop = Drop(),
       .expected = "level 20", .date = "1996-05-12"},
      {.name = "leap day", .config = Config("0", "18"), .drop = Drop({{32, "02/29/08"}}),
       .expected = "level 20", .date = "2026-03-01"},
      {.name = "unreadable day in the birth month", .config = Config("0", "18"),
       .drop = Drop({{32, "12/3x/08"}}), .expected = "level 10", .date = "2026-12-31"},
      {.name = "LF-only configuration",
       .config = "%D\nreserved\n0\n0\n18\n20\n10\n", .drop = Drop(), .expected = "level 20"},
      {.name = "LF-only configuration with one CR",
       .config = "%D\r\nreserved\n0\n0\n18\n20\n10\n", .drop = Drop(), .expected = "config"},
      {.name = "no comma after the city", .config = Config("0", "18"),
       .drop = Drop({{11, "Lewisville,TX"}}), .expected = "level 20"},
      {.name = "drop file over 4 MiB", .config = Config("0", "18"),
       .drop = Drop({{50, std::string(size_t{4} << 20, 'x')}}), .expected = "pass"},
      {.name = "both limits", .config = Config("13", "19"), .drop = Drop({{32, "01/01/14"}}),
       .expected = "level 10"},
      {.name = "unknown birth date", .config = Config("0", "18"),
       .drop = Drop({{32, "00/00/00"}}), .expected = "level 10"},
      {.name = "three-digit year", .config = Config("0", "18"),
       .drop = Drop({{32, "03/04/105"}}), .expected = "level 20"},
      {.name = "relative directory", .config = JoinLines({"node1", "r", "0", "0", "18", "20", "10"}),
       .drop = Drop(), .expected = "level 20"},
      {.name = "trailing backslash", .config = JoinLines({"%D\\", "r", "0", "0", "18", "20", "10"}),
       .drop = Drop(), .expected = "level 20"},
      {.name = "LF only", .config = Config("0", "18"), .drop = Drop({}, "\n"),
       .expected = "level 20"},
      {.name = "CR only", .config = Config("0", "18"), .drop = Drop({}, "\r"),
       .expected = "level 20"},
      {.name = "sixty lines", .config = Config("0", "18"), .drop = Drop({}, "\r\n", 60),
       .expected = "level 20"},
      {.name = "city without a comma", .config = Config("0", "18"),
       .drop = Drop({{11, "Anywhere"}}), .expected = "level 20"},
      {.name = "commas on line 23", .config = Config("0", "18"),
       .drop = Drop({{23, "1,2,3,4,5,6,7"}}), .expected = "level 20"},
      {.name = "no final line break", .config = Config("0", "18"), .drop = no_final_break,
       .expected = "level 20"},
      {.name = "forty lines", .config = Config("0", "18"), .drop = Drop({}, "\r\n", 40),
       .expected = "pass"},
      {.name = "1Ah before line 20", .config = Config("0", "18"), .drop = early_eof,
       .expected = "pass"},
      {.name = "lower-case name in a long directory", .config = Config("0", "18"),
       .drop = Drop(), .expected = "level 20", .drop_name = "door.sys",
       .drop_dir = "synchronet/node1"},
      {.name = "read-only drop file", .config = Config("0", "18"), .drop = Drop(),
       .expected = "pass", .read_only_drop = true},
      {.name = "read-only drop file, unmanaged caller", .config = Config("0", "18"),
       .drop = Drop({{15, "30"}}), .expected = "unmanaged", .read_only_drop = true},
      {.name = "read-only DOORFILE.TMP", .config = Config("0", "18"),
       .drop = Drop({{15, "30"}}), .expected = "pass", .read_only_temp = true},
  };
  for (const Case& c : cases) CheckThenDoor(c);
}

// Matches whole pieces of the report, column spacing and line breaks included, so a change of
// layout in the report has to be made here too.
TEST(CheckRun, ExplainsWhatItFound) {
  TempDir dir;
  std::filesystem::create_directory(dir / "node1");
  WriteFile(dir / "YEARGATE.CFG", JoinLines({"node1", "r", "0", "0", "18.5", "20", "10"}));
  WriteFile(dir / "node1" / "DOOR.SYS", Drop({{11, "Anywhere"}, {32, "12/25/70"}}, "\n"));
  RunResult run = RunCheck(dir.path());
  EXPECT_EQ(run.exit_code, 0);
  for (const std::string& fact : std::vector<std::string>{
           "  1 DropFileDir         \"node1\"\n",
           "  5 AgeLimit2           18.5\n",
           "    host path           " + (dir / "node1" / "DOOR.SYS").string() + "\n",
           "  lines                 52, every one ended by LF alone\n",
           "  because               line 1: line end is not CR LF\n",
           "  birth date (line 32)  \"12/25/70\"\n",
           "  birthday              not yet: today is day 22, the birthday day 25, so the year "
           "counts as 25\n",
           "  age                   25 - 70 = -45, below 0, so 100 is added: 55\n",
           "  test                  55 >= 18.5: passes\n",
       }) {
    EXPECT_NE(run.out.find(fact), std::string::npos) << fact << "\n" << run.out;
  }
}

TEST(CheckRun, TellsWhyAStandardFileIsCarriedOverLineByLine) {
  TempDir dir;
  WriteFile(dir / "YEARGATE.CFG", JoinLines({".", "r", "0", "0", "18", "20", "10"}));
  WriteFile(dir / "DOOR.SYS", Drop({{11, "Lewisville,TX"}}));
  RunResult run = RunCheck(dir.path());
  EXPECT_EQ(run.exit_code, 0);
  for (const std::string& fact : std::vector<std::string>{
           "  layout                standard: read as 53 fields for the values, carried over "
           "line by line, byte for byte but for line 15\n",
           "  because               line 11: its fields would not give back its bytes\n",
           "    status              not there (the door makes it for the run and leaves none "
           "behind)\n"}) {
    EXPECT_NE(run.out.find(fact), std::string::npos) << fact << "\n" << run.out;
  }
}

// The door shows the same general text for different failures. These cases hold the check to the
// error number, the operation and the cause behind it, along with the text that the caller gets to
// see.
TEST(CheckRun, ReportsTheFailureTheDoorHides) {
  struct Hidden {
    std::string config;  // %T stands for the temporary directory
    std::vector<std::string> facts;
  };
  // The second case ends its first line in CR LF and the other six in LF alone. In such a file an
  // LF alone ends no entry, so r, 0, 0, 18, 20 and 10 run together into "r00182010" as entry 2,
  // and reading entry 3 meets the end of the file: error 62.
  const std::vector<Hidden> cases = {
      {JoinLines({"%T/nowhere", "r", "0", "0", "18", "20", "10"}),
       {"  error                 76 Path not found\n",
        "  operation             making DOORFILE.TMP, the node's lock\n",
        "  why                   the directory %T%Snowhere does not exist: %T holds nothing "
        "named nowhere (in any letter case)\n",
        "  it shows              Could not find TRIBBS.SYS. Make sure your path information is\n",
        "                        correct in YEARGATE.CFG.\n"}},
      {".\r\n" + JoinLines({"r", "0", "0", "18", "20", "10"}, "\n"),
       {"  line ends             6 lines end in LF alone",
        "  2 (reserved)          \"r00182010\"\n",
        "  error                 62 Input past end of file\n",
        "  operation             reading entry 3 ((reserved)) of YEARGATE.CFG\n",
        "  it shows              Could not find YEARGATE.CFG. This file MUST be in the same\n"}},
  };
  for (const Hidden& c : cases) {
    TempDir dir;
    std::string config = c.config;
    if (size_t at = config.find("%T"); at != std::string::npos) {
      config.replace(at, 2, dir.path().string());
    }
    WriteFile(dir / "YEARGATE.CFG", config);
    RunResult run = RunCheck(dir.path());
    EXPECT_EQ(run.exit_code, 1);
    // Taken by value, since the placeholders are filled in below while the cases stay const.
    for (std::string fact : c.facts) {
      // Each round searches from the start again, so one fact may hold several %T. The loop ends
      // because the path put in has no %T of its own.
      for (size_t at; (at = fact.find("%T")) != std::string::npos;) {
        fact.replace(at, 2, dir.path().string());
      }
      // %S: the host's separator, which host paths are shown with.
      for (size_t at; (at = fact.find("%S")) != std::string::npos;) {
        fact.replace(at, 2, std::string(1, std::filesystem::path::preferred_separator));
      }
      EXPECT_NE(run.out.find(fact), std::string::npos) << fact << "\n" << run.out;
    }
  }
}

TEST(CheckRun, WarnsWhereASysopWouldWantToKnow) {
  struct Warned {
    std::string name;
    std::vector<std::string> config;  // the entries after the two reserved ones
    std::string birth;
    std::string warning;  // a piece of the warning line; empty: no warning at all
    bool both_names = false;
  };
  // The first case is the control: an ordinary date must bring no warning. In "18 years" the
  // number ends at the blank, so the rest of the line is read as the next entry and "years" lands
  // in PassLevel.
  const std::vector<Warned> cases = {
      {"a real birth date", {"0", "18", "20", "10"}, "05/12/70", ""},
      {"Synchronet's unknown", {"0", "18", "20", "10"}, "01/01/00", "Synchronet writes"},
      {"WWIV's unknown", {"0", "18", "20", "10"}, "00/00/00", "WWIV writes"},
      {"empty", {"0", "18", "20", "10"}, "", "is empty"},
      {"today", {"0", "18", "20", "10"}, "12/22/26", "today's date"},
      {"today, four digits", {"0", "18", "20", "10"}, "12-22-2026", "today's date"},
      {"Magicka's fixed date", {"0", "18", "20", "10"}, "01-01-1971", "fixed date"},
      {"a Julian day number", {"0", "18", "20", "10"}, "2440719", "not a date"},
      {"shifted entries", {"0", "18 years", "20", "10"}, "05/12/70", "PassLevel \"years\""},
      {"a level that is no number", {"0", "18", "20", "ten"}, "05/12/70", "FailLevel \"ten\""},
      {"both names", {"0", "18", "20", "10"}, "05/12/70", "both DOOR.SYS and door.sys", true},
  };
  for (const Warned& c : cases) {
#ifdef _WIN32
    // One file system entry answers to both names there.
    if (c.both_names) continue;
#endif
    TempDir dir;
    std::vector<std::string> entries = {".", "r", "0"};
    entries.insert(entries.end(), c.config.begin(), c.config.end());
    WriteFile(dir / "YEARGATE.CFG", JoinLines(entries));
    WriteFile(dir / "DOOR.SYS", Drop({{32, c.birth}}));
    if (c.both_names) WriteFile(dir / "door.sys", Drop());
    RunResult run = RunCheck(dir.path());
    // The leading line break ties the match to the start of a line. Only the first warning of the
    // output is looked at, so a case that brings several must name a piece of the first.
    size_t at = run.out.find("\nwarning: ");
    if (c.warning.empty()) {
      EXPECT_EQ(at, std::string::npos) << c.name << "\n" << run.out;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << run.out;
    // Cuts out that one line without either line break, so the expected piece can't be found by
    // chance elsewhere in the report.
    std::string line = run.out.substr(at + 1, run.out.find('\n', at + 1) - at - 1);
    EXPECT_NE(line.find(c.warning), std::string::npos) << c.name << "\n" << run.out;
  }
}

// Keeps the example in the documentation usable as it stands: it must find a DOOR.SYS lying beside
// it, bring no warning (exit 0) and lead the default caller from level 10 to 20.
// YEARGATE_SOURCE_DIR has to be defined by the build.
TEST(CheckRun, ShippedExampleConfiguration) {
  TempDir dir;
  WriteFile(dir / "YEARGATE.CFG",
            ReadFile(std::filesystem::path(YEARGATE_SOURCE_DIR) / "docs" / "YEARGATE.CFG.example"));
  WriteFile(dir / "DOOR.SYS", Drop());
  RunResult check = RunCheck(dir.path());
  EXPECT_EQ(check.exit_code, 0) << check.out;
  EXPECT_EQ(CheckVerdict(check), "level 20") << check.out;
  RunOn(dir.path(), kToday);
  EXPECT_EQ(DoorVerdict({}, dir / "DOOR.SYS"), "level 20");
}

// All calls share one directory and start in its parent, which holds no YEARGATE.CFG. That is why
// a call without arguments ends in the configuration handler with exit 1, while "bbs" gives 0.
TEST(CheckRun, CommandLine) {
  TempDir dir;
  std::filesystem::create_directory(dir / "bbs");
  WriteFile(dir / "bbs" / "YEARGATE.CFG", JoinLines({".", "r", "0", "0", "18", "20", "10"}));
  WriteFile(dir / "bbs" / "DOOR.SYS", Drop());
  struct Usage {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // a piece of standard output; empty: nothing at all
  };
  // Exit 2 marks a call that is refused, and standard output must then be empty. Naming "bbs"
  // twice is allowed. "--" ends the options, so what follows is a directory.
  const std::vector<Usage> cases = {
      {{"--help"}, 0, "usage: yeargate-check [--json] [--drop-file FILE] [--as USER] [DIRECTORY...]"},
      {{"--version"}, 0, "yeargate-check 1.0.0, for Yeargate v1.00"},
      {{"bbs"}, 0, "sets the level to \"20\""},
      {{"--", "bbs"}, 0, "sets the level to \"20\""},
      {{}, 1, "ends in its configuration handler"},
      {{"--colour"}, 2, ""},
      {{"bbs", "bbs"}, 0, "Yeargate check of bbs\n"},
      {{"--drop-file"}, 2, ""},
      {{"--drop-file", "nowhere", "bbs"}, 2, ""},
      {{"nowhere"}, 2, ""},
      {{"bbs/YEARGATE.CFG"}, 2, ""},
      // As Windows programs answer, on every host.
      {{"/?"}, 0, "usage: yeargate-check [--json]"},
      {{"-?"}, 0, "usage: yeargate-check [--json]"},
      {{"--as"}, 2, ""},
      {{"--as="}, 2, ""},
      {{"--as", "no-such-account-here", "bbs"}, 2, ""},
  };
  for (const Usage& u : cases) {
    RunResult run = RunCheck(dir.path(), u.args);
    std::string what = u.args.empty() ? "(none)" : u.args.front();
    EXPECT_EQ(run.exit_code, u.exit_code) << what;
    if (u.out.empty()) {
      EXPECT_EQ(run.out, "") << what;
    } else {
      EXPECT_NE(run.out.find(u.out), std::string::npos) << what << "\n" << run.out;
    }
  }
  // Checked once after all the calls, so a file left behind by whichever of them would show here.
  EXPECT_EQ(ListDir(dir / "bbs"), (std::vector<std::string>{"DOOR.SYS", "YEARGATE.CFG"}));
}

// The configuration's warnings, from the built check on real files: each
// names its line and its text, escaped; the door then does what the warning
// says. Both limits 0 (every age passes) fail the check.
TEST(CheckRun, WarnsOfSettingsTheDoorReadsOtherwiseThanMeant) {
  // The struct ties a setting to the warnings it must bring and to what the door then does with
  // it, so a warning's claim is tested against the door itself.
  struct Lint {
    std::string name;
    std::string config;  // %D is the drop directory; empty: none
    std::string near_name = {};  // a file beside a missing YEARGATE.CFG
    std::vector<std::string> warnings = {};  // pieces, each of a warning line of its own
    int exit_code = 0;
    std::string door = {};  // what the door then does ("level 20", "pass"...); empty: not run
  };
  auto lines = [](const std::vector<std::string>& entries, const std::string& end = "\r\n") {
    return JoinLines(entries, end);
  };
  std::string utf16 = "\xFF\xFE";
  // Each letter is followed by a NUL, which is UTF-16 with the low byte first. The braces matter:
  // std::string{c, '\0'} is two characters, while parentheses would mean a count and a character.
  for (char c : lines({"%D", "r", "0", "0", "18", "20", "10"})) utf16 += std::string{c, '\0'};
  // The node's directory as a relative path: "%D" in UTF-16 is no "%D".
  std::string utf16_no_mark;
  for (char c : lines({"node1", "r", "0", "0", "18", "20", "10"})) {
    utf16_no_mark += std::string{c, '\0'};
  }
  // The outcomes follow from how the entries fall. With "18,5" the 5 becomes PassLevel and 20
  // FailLevel, and the 10 is left over, so a caller of 56 at level 20 passes and gets 5. With 18
  // and 0 only ages up to 18 pass, so the same caller gets 10. With both levels at 20, or
  // FailLevel "10" plus a tab, a caller at 10 matches neither level and is left alone.
  const std::vector<Lint> cases = {
      {.name = "good", .config = lines({"%D", "r", "0", "0", "18", "20", "10"}),
       .door = "level 20"},
      {.name = "l8 lets a caller of 12 pass",
       .config = lines({"%D", "r", "0", "0", "l8", "20", "10"}),
       .warnings = {"warning: line 5 \"l8\": AgeLimit2 is not a plain number: the door reads it "
                    "as 0 (not set)",
                    "warning: line 4 \"0\" and line 5 \"l8\": AgeLimit1 and AgeLimit2 are both "
                    "0 (not set), so every age passes"},
       .exit_code = 3, .door = "level 20"},
      {.name = "18,5 demotes an adult",
       .config = lines({"%D", "r", "0", "0", "18,5", "20", "10"}),
       .warnings = {"warning: line 5 \"18,5\": this line holds two entries, AgeLimit2 and "
                    "PassLevel",
                    "warning: line 7 \"10\": this is never read"},
       .exit_code = 3, .door = "level 5"},
      {.name = "an eighth line", .config = lines({"%D", "r", "0", "0", "18", "20", "10", "30"}),
       .warnings = {"warning: line 8 \"30\": this is never read: the door reads seven entries"},
       .exit_code = 3, .door = "level 20"},
      {.name = "notes after an empty line",
       .config = lines({"%D", "r", "0", "0", "18", "20", "10", "", "Line 4: 0 means not set"}),
       .door = "level 20"},
      {.name = "18 alone meant as 18 or older gives a caller of 56 FailLevel",
       .config = lines({"%D", "r", "0", "18", "0", "20", "10"}),
       .warnings = {"warning: line 4 \"18\" and line 5 \"0\": only AgeLimit1 is set, and alone "
                    "it is the highest age that passes: the door gives PassLevel to ages 0 to 18 "
                    "and ages above 18 get FailLevel. For \"18 or older\" write 0 as AgeLimit1 "
                    "and 18 as AgeLimit2"},
       .exit_code = 3, .door = "level 10"},
      {.name = "limits the wrong way round let nobody pass",
       .config = lines({"%D", "r", "0", "60", "18", "20", "10"}),
       .warnings = {"warning: line 4 \"60\" and line 5 \"18\": AgeLimit1 (60) is above "
                    "AgeLimit2 (18): with both set the door passes the ages from AgeLimit1 up to "
                    "AgeLimit2, so no age passes and every managed caller gets FailLevel"},
       .exit_code = 3, .door = "level 10"},
      {.name = "one level for both leaves a caller at 10 alone",
       .config = lines({"%D", "r", "0", "0", "18", "20", "20"}),
       .warnings = {"warning: line 6 \"20\" and line 7 \"20\": PassLevel and FailLevel are the "
                    "same level, \"20\", so the age decides nothing"},
       .exit_code = 3, .door = "unmanaged"},
      {.name = "1O is read as 1",
       .config = lines({"%D", "r", "0", "0", "1O", "20", "10"}),
       .warnings = {"warning: line 5 \"1O\": AgeLimit2 is not a plain number: the door reads it "
                    "as 1"},
       .exit_code = 3, .door = "level 20"},
      {.name = "a level with a letter O is written as it stands",
       .config = lines({"%D", "r", "0", "0", "18", "2O", "10"}),
       .warnings = {"warning: PassLevel \"2O\" is not a plain level (digits alone, as the BBS "
                    "writes line 15 of DOOR.SYS): the door writes \"2O\" as the level of every "
                    "managed caller who passes"},
       .exit_code = 3, .door = "level 2O"},
      {.name = "a tab after FailLevel",
       .config = lines({"%D", "r", "0", "0", "18", "20", "10\t"}),
       .warnings = {"warning: line 7 \"10\\x09\": FailLevel ends in a tab, which the door keeps"},
       .exit_code = 3, .door = "unmanaged"},
      {.name = "a byte-order mark",
       .config = "\xEF\xBB\xBF" + lines({"%D", "r", "0", "0", "18", "20", "10"}),
       .warnings = {"warning: line 1 \"\\xEF\\xBB\\xBF\": YEARGATE.CFG starts with a UTF-8 "
                    "byte-order mark", "save it as plain text"},
       .exit_code = 1, .door = "pass"},
      {.name = "UTF-16 without a byte-order mark, which the door reads", .config = utf16_no_mark,
       .warnings = {"YEARGATE.CFG is UTF-16 text (Notepad's \"Unicode\"): the door drops the "
                    "NUL beside every letter and reads the entries as plain text gives them"},
       .exit_code = 3, .door = "level 20"},
      {.name = "UTF-16", .config = utf16,
       .warnings = {"YEARGATE.CFG is UTF-16 text (Notepad's \"Unicode\")", "save it as plain text"},
       .exit_code = 1},
      {.name = "Notepad's .txt", .config = "", .near_name = "YEARGATE.CFG.txt",
       .warnings = {"warning: there is no YEARGATE.CFG, but there is \"YEARGATE.CFG.txt\": "
                    "Notepad adds \".txt\""},
       .exit_code = 1, .door = "config"},
  };
  for (const Lint& c : cases) {
    TempDir dir;
    std::filesystem::path node = dir / "node1";
    std::filesystem::create_directory(node);
    std::string config = c.config;
    size_t at = config.find("%D");
    if (at != std::string::npos) config.replace(at, 2, node.string());
    if (!c.near_name.empty()) {
      // A configuration that would work, but under the near name alone, so that the missing
      // YEARGATE.CFG is the one thing wrong.
      WriteFile(dir / c.near_name, lines({node.string(), "r", "0", "0", "18", "20", "10"}));
    } else {
      WriteFile(dir / "YEARGATE.CFG", config);
    }
    // A caller of 56 (born 05/12/70) at level 10, or one of 12 for the open gate.
    // At level 20 (FailLevel there) for the shifted entries.
    bool young = c.name.starts_with("l8");
    // The caller is picked by the start of the case's name, as above with "l8", so renaming one of
    // these two cases changes the drop file it gets and with it the expected outcome.
    bool at_20 = c.name.starts_with("18,5");
    WriteFile(node / "DOOR.SYS",
              Drop({{32, young ? "05/12/14" : "05/12/70"}, {15, at_20 ? "20" : "10"}}));
    RunResult check = RunCheck(dir.path());
    EXPECT_EQ(check.exit_code, c.exit_code) << c.name << "\n" << check.out;
    std::vector<std::string> warning_lines;
    // Gathers the lines that begin with the prefix. A last line without a line break is taken too:
    // substr stops at the end of the text, and start is then set to the size to end the loop.
    for (size_t start = 0; start < check.out.size();) {
      size_t end = check.out.find('\n', start);
      std::string line = check.out.substr(start, end - start);
      if (line.starts_with("warning: ")) warning_lines.push_back(line);
      start = end == std::string::npos ? check.out.size() : end + 1;
    }
    // The pieces may match in any order, and warnings beyond those listed are allowed. Only a case
    // that lists none demands that there be none.
    for (const std::string& piece : c.warnings) {
      bool found = false;
      for (const std::string& line : warning_lines) {
        found = found || line.find(piece) != std::string::npos;
      }
      EXPECT_TRUE(found) << c.name << ": no warning with " << piece << "\n" << check.out;
    }
    if (c.warnings.empty()) {
      EXPECT_TRUE(warning_lines.empty()) << c.name << "\n" << check.out;
    }
    for (const std::string& line : warning_lines) {
      EXPECT_EQ(line.find('\t'), std::string::npos) << c.name << ": a raw tab in " << line;
    }
    // Last of all, because the door may rewrite the DOOR.SYS that the check has just judged.
    if (!c.door.empty()) {
      RunResult door = RunOn(dir.path(), kToday);
      EXPECT_EQ(DoorVerdict(door, node / "DOOR.SYS"), c.door) << c.name << "\n" << door.out;
    }
  }
}

#ifndef _WIN32
// The warnings are found by reading alone: under strace, the check opens
// nothing for writing, makes, renames and removes nothing, and writes to
// standard output only.
TEST(CheckRun, WarningsAreFoundWithoutWritingAnything) {
  if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  // Goes through both ways to a warning: settings read from YEARGATE.CFG, and the search for a
  // file with a similar name when it is missing. The second still ends in the configuration
  // handler, hence exit 1 below in place of 3.
  for (bool missing : {false, true}) {
    TempDir dir;
    std::string config = JoinLines({".", "r", "0", "0", "18,5", "20", "10\t"});
    WriteFile(dir / (missing ? "YEARGATE.CFG.txt" : "YEARGATE.CFG"), config);
    WriteFile(dir / "DOOR.SYS", Drop());
    // The trace lies in a directory of its own, as it would otherwise turn up in the listing
    // compared at the end.
    TempDir trace_dir;
    std::string trace = (trace_dir / "trace").string();
    // LeakSanitizer cannot run under ptrace: a sanitized build leaves it out.
    std::string command = "cd '" + dir.path().string() +
                          "' && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o '" + trace +
                          "' -e trace=%file,write,writev,pwrite64,ftruncate,flock,close " +
                          "'" + ProgramPath("yeargate-check") + "' > out";
    // std::system gives a wait status here, with the exit code in the bits above the low eight.
    // strace exits with the code of the program it traced, so this is the check's own.
    ASSERT_EQ(std::system(command.c_str()) >> 8, missing ? 1 : 3) << missing;
    EXPECT_NE(ReadFile(dir / "out").find("warning: "), std::string::npos) << missing;
    std::string calls = ReadFile(trace);
    std::vector<std::string> writing;
    // Holds the descriptors that opens have returned and that are still open. Standard output is
    // never in it, since the shell opens "out" before strace starts, so writing the report is not
    // counted.
    std::set<int> file_fds;
    for (size_t start = 0; start < calls.size();) {
      size_t end = calls.find('\n', start);
      std::string call = calls.substr(start, end - start);
      start = end == std::string::npos ? calls.size() : end + 1;
      // With -f and -o each line of the trace starts with the process number; the call begins
      // after the first blank.
      std::string name = call.substr(call.find(' ') + 1);
      bool opens_to_write = (name.starts_with("openat(") || name.starts_with("open(")) &&
                            (call.find("O_WRONLY") != std::string::npos ||
                             call.find("O_RDWR") != std::string::npos ||
                             call.find("O_CREAT") != std::string::npos);
      // Most names are given without a parenthesis, so their variants match as well: "rename" also
      // covers renameat and renameat2. Taking a lock with flock counts as a change too.
      bool changes = name.starts_with("rename") || name.starts_with("unlink") ||
                     name.starts_with("mkdir") || name.starts_with("rmdir") ||
                     name.starts_with("link") || name.starts_with("symlink") ||
                     name.starts_with("chmod") || name.starts_with("chown") ||
                     name.starts_with("truncate") || name.starts_with("ftruncate") ||
                     name.starts_with("utime") || name.starts_with("flock") ||
                     name.starts_with("creat(");
      // A descriptor of a file: what an open returned. (Writes to pipes, as
      // a sanitizer's probes of memory make, change no file.)
      size_t result = call.rfind(" = ");
      bool opens = name.starts_with("openat(") || name.starts_with("open(");
      // The last " = " is searched for, since a file name among the arguments may contain the same
      // text. An open that ends in "= 3" adds 3; one that ends in "= -1" failed and adds nothing.
      if (opens && result != std::string::npos && call.compare(result + 3, 1, "-") != 0) {
        file_fds.insert(std::atoi(call.c_str() + result + 3));
      }
      // Descriptor numbers are used again after a close. If 3 stayed in the set, a later pipe
      // numbered 3 would be taken for a file, which is also why close is among the calls traced.
      if (name.starts_with("close(")) file_fds.erase(std::atoi(name.c_str() + 6));
      bool writes = false;
      // The parenthesis keeps "write(" from matching writev, so at most one kind fits a line, and
      // the descriptor is the number right after it.
      for (const char* kind : {"write(", "writev(", "pwrite64("}) {
        if (!name.starts_with(kind)) continue;
        writes = file_fds.count(std::atoi(name.c_str() + std::strlen(kind))) > 0;
      }
      if (opens_to_write || changes || writes) writing.push_back(call);
    }
    EXPECT_TRUE(writing.empty()) << missing << ": " << ::testing::PrintToString(writing);
    // The directory as it was, but for the report the shell wrote.
    std::vector<std::string> expected = {"DOOR.SYS", missing ? "YEARGATE.CFG.txt" : "YEARGATE.CFG",
                                         "out"};
    EXPECT_EQ(ListDir(dir.path()), expected);
  }
}
#endif

}  // namespace
}  // namespace yg::e2e
