// The built door run on real BBS directories, today's date fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::e2e {
namespace {

// Runs the built program on temporary BBS directories and compares what it leaves behind: standard
// output, exit code, the bytes of DOOR.SYS, the text of YEARGATE.LOG and the names in the drop
// directory. A typical test makes a Bbs, writes the configuration and the drop file, runs the
// door, then builds the expected bytes with Drop or WithLine and the expected log with LogLine.
// The files must be in place before the run, since the door finds them on disk. The date is handed
// to the run, so ages and log lines do not depend on the day of testing; this constant is the
// default.
constexpr char kToday[] = "2026-12-22";

// Swaps the text of one line, counted from 1, and keeps the other bytes, including anything after
// a 1Ah or a missing final line break. Drop could not express those. The file must hold at least
// line - 1 copies of `end`, and `end` must be the file's real line end, or the count goes astray.
std::string WithLine(std::string file, int line, const std::string& value,
                     const std::string& end = "\r\n") {
  size_t start = 0;
  for (int n = 1; n < line; ++n) start = file.find(end, start) + end.size();
  size_t stop = file.find(end, start);
  return file.replace(start, stop - start, value);
}

// Builds a drop file from the sample lines with some of them replaced. The keys are line numbers
// counted from 1, as in descriptions of DOOR.SYS, so {15, "20"} sets element 14. A key must name
// an existing line, because the vector access is unchecked.
std::string Drop(std::map<int, std::string> changes = {}, const std::string& end = "\r\n") {
  auto lines = DropLines();
  for (const auto& [n, v] : changes) lines[static_cast<size_t>(n - 1)] = v;
  return JoinLines(lines, end);
}

// A BBS directory: the door runs in `root`, the drop file is in root/node1.
struct Bbs {
  TempDir dir;
  // Initialized from `dir`, so it has to stay declared after it: members are initialized in the
  // order of declaration.
  std::filesystem::path node = dir / "node1";

  // Makes the drop directory but no configuration, drop file or log, so a test can leave one of
  // them out to see how the door ends without it.
  Bbs() { std::filesystem::create_directory(node); }

  void Config(const std::vector<std::string>& entries) {
    WriteFile(dir / "YEARGATE.CFG", JoinLines(entries));
  }
  // Limits and levels after the drop directory and the two reserved entries.
  void Config(const std::string& limit1, const std::string& limit2,
              const std::string& pass = "20", const std::string& fail = "10") {
    // Seven entries are needed; ConfigurationForms shows that six end in the configuration
    // message. The directory is an absolute or relative path as the host writes it.
    Config({node.string(), "reserved", "0", limit1, limit2, pass, fail});
  }
  void DropFile(const std::string& bytes, const std::string& name = "DOOR.SYS") {
    WriteFile(node / name, bytes);
  }
  std::string DropBytes(const std::string& name = "DOOR.SYS") { return ReadFile(node / name); }
  // Two results must be kept apart: "<missing>" means that the run never created the log, and an
  // empty string means that it created the log but left no line in it.
  std::string Log() { return ReadFile(dir / "YEARGATE.LOG"); }
  // The door's working directory is `dir`, which is why the configuration and the log are there
  // and not beside the drop file.
  RunResult RunDoor(const std::string& date = kToday) { return RunOn(dir.path(), date); }
};

// The log writes month, day and year, while the run's date is given as year, month and day: a run
// on 2100-01-05 logs 01-05-2100.
std::string LogLine(const std::string& level, const std::string& date = "12-22-2026",
                    const std::string& name = "JANE CALLER") {
  return name + " has been set to Sec. level " + level + " on " + date + ".\r\n";
}

TEST(DoorRun, ManagedCallerGetsTheNewLevelAndOneLogLine) {
  Bbs bbs;
  bbs.Config("0", "18");
  bbs.DropFile(Drop());
  RunResult run = bbs.RunDoor();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(bbs.DropBytes(), Drop({{15, "20"}}));
  EXPECT_EQ(bbs.Log(), LogLine("20"));
  // The exact listing also proves that no temporary file stayed beside DOOR.SYS.
  EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"});

  // A second caller's run appends; a level set to what it was still logs.
  RunResult again = bbs.RunDoor();
  EXPECT_EQ(again.out, kBanner);
  EXPECT_EQ(bbs.Log(), LogLine("20") + LogLine("20"));
}

TEST(DoorRun, MissingFilesEndInTheHandlers) {
  Bbs no_config;
  RunResult run = no_config.RunDoor();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kConfigMessage);
  // Without a configuration the run ends before it creates a log: the directory still holds just
  // what the constructor made.
  EXPECT_EQ(ListDir(no_config.dir.path()), std::vector<std::string>{"node1"});

  Bbs no_drop;
  no_drop.Config("0", "18");
  run = no_drop.RunDoor();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kPassMessage);
  EXPECT_TRUE(ListDir(no_drop.node).empty());
  // A missing drop file ends the run before the log is created. A drop file that is there but too
  // short leaves an empty log instead, as ShortDropFilesAreRefusedAndLeftAlone expects.
  EXPECT_EQ(no_drop.Log(), "<missing>");

  Bbs no_dir;
  // The configuration itself is well formed here, so the failure belongs to the drop file and
  // gives the pass message, not the configuration message.
  no_dir.Config({(no_dir.dir / "nowhere").string(), "r", "0", "0", "18", "20", "10"});
  EXPECT_EQ(no_dir.RunDoor().out, kPassMessage);
}

TEST(DoorRun, UnmanagedCallerIsLeftAlone) {
  for (const std::string level : {"30", "010", "10\t"}) {
    Bbs bbs;
    bbs.Config("0", "18");
    std::string drop = Drop({{15, level}});
    bbs.DropFile(drop);
    RunResult run = bbs.RunDoor();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kNotManaged) << level;
    EXPECT_EQ(bbs.DropBytes(), drop);
    EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"});  // no DOORFILE.TMP
    EXPECT_EQ(bbs.Log(), "");  // created, but no line
  }
}

// The whole table is DecideLevel's unit test; these show the wiring: the
// date from the clock, the limits and levels from the configuration, the
// birth date from line 32.
TEST(DoorRun, AgeAndLimitTable) {
  struct Case {
    std::string limit1, limit2, birth, date;
    std::string level;
  };
  // Worked ages: born 05/12/70, the caller is 25 on 1996-03-15 and 26 on 1996-05-12, so a limit of
  // 26 changes from fail to pass on the birthday. An age of 18 fails against 18.5, so a limit
  // keeps its fraction, while "18y" acts as 18. "word" and an empty limit shut nobody out, not
  // even a one-year-old. Born on 02/29/08, the caller turns 18 on March 1 in 2026, which has no
  // February 29.
  const std::vector<Case> cases = {
      {"0", "26", "05/12/70", "1996-03-15", "10"},
      {"0", "26", "05/12/70", "1996-05-12", "20"},
      {"13", "19", "01/01/14", kToday, "10"},
      {"18", "0", "01/01/08", kToday, "20"},
      {"0", "18.5", "01/01/08", kToday, "10"},
      {"0", "18y", "01/01/08", kToday, "20"},
      {"word", "", "01/01/25", kToday, "20"},
      {"0", "56", "12/20/70", kToday, "20"},
      {"0", "18", "00/00/00", kToday, "10"},
      // The day of the month counts: 17 until the 31st, 18 on it.
      {"0", "18", "12/31/08", "2026-12-01", "10"},
      {"0", "18", "12/31/08", "2026-12-31", "20"},
      {"0", "18", "02/29/08", "2026-02-28", "10"},
      {"0", "18", "02/29/08", "2026-03-01", "20"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.Config(c.limit1, c.limit2);
    bbs.DropFile(Drop({{32, c.birth}}));
    RunResult run = bbs.RunDoor(c.date);
    std::string what = c.limit1 + "/" + c.limit2 + " " + c.birth + " " + c.date;
    EXPECT_EQ(run.out, kBanner) << what;
    // The birth date has to be in the expected file as well, since Drop starts again from the
    // sample lines.
    EXPECT_EQ(bbs.DropBytes(), Drop({{15, c.level}, {32, c.birth}})) << what;
  }
}

// Every birth-date form that BBS software writes reaches a level.
TEST(DoorRun, BirthDatesOfEveryBbsReachALevel) {
  for (const std::string& birth : std::vector<std::string>{
           "01/01/00", "00/00/00", "", "12/22/26", "03/04/105", "2440719", "01-01-1971",
        "05-12-1970", "05/12/70", "1970-05-12", "\x01\x02", std::string(300, '9')}) {
    Bbs bbs;
    bbs.Config("0", "18");
    bbs.DropFile(Drop({{32, birth}}));
    RunResult run = bbs.RunDoor();
    EXPECT_EQ(run.exit_code, 0) << birth;
    EXPECT_EQ(run.out, kBanner) << birth;
    std::string after = bbs.DropBytes();
    // Either level is accepted, because the point is that a malformed date (empty, control bytes,
    // 300 digits) still ends in a decision and not in a failure. Comparing whole files also shows
    // that the odd birth date itself is carried over unchanged.
    EXPECT_TRUE(after == Drop({{15, "20"}, {32, birth}}) || after == Drop({{15, "10"}, {32, birth}}))
        << birth;
  }
}

TEST(DoorRun, SameLevelTextsAndDateInTheLog) {
  Bbs bbs;
  bbs.Config("0", "18", "10", "10");
  bbs.DropFile(Drop({{32, "01/01/20"}}));
  EXPECT_EQ(bbs.RunDoor("2100-01-05").out, kBanner);
  EXPECT_EQ(bbs.DropBytes(), Drop({{32, "01/01/20"}}));
  EXPECT_EQ(bbs.Log(), LogLine("10", "01-05-2100"));
}

TEST(DoorRun, ConfigurationForms) {
  struct Case {
    std::string name;
    std::string config;  // %D stands for the drop directory
    std::string out;
    std::string level;  // expected level, for runs that set one
  };
  // Text entries end at a comma or a line end, and numbers end at a blank too. So "0 18" gives
  // both limits, and "18 years" gives 18 as the second limit and "years" as the pass level, which
  // makes the following 10 the fail level and the seventh entry. Quotes keep a comma inside the
  // directory name; that directory does not exist, so the run gets past the configuration and
  // fails at the drop file.
  const std::vector<Case> cases = {
      {"two entries on one line", "%D,reserved\r\n0\r\n0\r\n18\r\n20\r\n10\r\n", kBanner, "20"},
      {"two numbers on one line", "%D\r\nreserved\r\n0\r\n0 18\r\n20\r\n10\r\n", kBanner, "20"},
      {"quoted directory", "\"%D\"\r\nreserved\r\n0\r\n0\r\n18\r\n20\r\n10\r\n", kBanner, "20"},
      {"no final line break", "%D\r\nreserved\r\n0\r\n0\r\n18\r\n20\r\n10", kBanner, "20"},
      {"pass level with a leading blank", "%D\r\nr\r\n0\r\n0\r\n18\r\n  20\r\n10\r\n", kBanner,
       "20"},
      {"18 years shifts the next entries", "%D\r\nr\r\n0\r\n0\r\n18 years\r\n10\r\n",
       kBanner, "years"},
      {"six entries", "%D\r\nreserved\r\n0\r\n0\r\n18\r\n20\r\n", kConfigMessage, ""},
      {"a number too large", "%D\r\nreserved\r\n9999999999\r\n0\r\n18\r\n20\r\n10\r\n",
       kConfigMessage, ""},
      {"a suffix that does not fit", "%D\r\nreserved\r\n0\r\n1.5%\r\n18\r\n20\r\n10\r\n",
       kConfigMessage, ""},
      {"a comma in the directory", "\"%D,x\"\r\nr\r\n0\r\n0\r\n18\r\n20\r\n10\r\n", kPassMessage,
       ""},
      {"trailing backslash", "%D\\\r\nr\r\n0\r\n0\r\n18\r\n20\r\n10\r\n", kBanner, "20"},
      {"relative directory", "node1\r\nr\r\n0\r\n0\r\n18\r\n20\r\n10\r\n", kBanner, "20"},
      {"current directory", ".\\node1\r\nr\r\n0\r\n0\r\n18\r\n20\r\n10\r\n", kBanner, "20"},
      // A Linux editor's file: no CR at all, so each LF is a line end.
      {"LF line ends", "%D\nreserved\n0\n0\n18\n20\n10\n", kBanner, "20"},
      {"LF line ends, no final one", "%D\nr\n0\n0\n18\n20\n10", kBanner, "20"},
      {"LF line ends, a CR after the 1Ah", "%D\nr\n0\n0\n18\n20\n10\n\x1A\r\n", kBanner, "20"},
      // One CR in the data: read byte for byte, the lone LFs join entries.
      {"LF line ends and one CR LF", "%D\r\nr\n0\n0\n18\n20\n10\n", kConfigMessage, ""},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    std::string config = c.config;
    size_t at = config.find("%D");
    // The relative-directory cases have no %D: they name node1 from the door's working directory.
    if (at != std::string::npos) config.replace(at, 2, bbs.node.string());
    WriteFile(bbs.dir / "YEARGATE.CFG", config);
    // In "18 years", the caller's level is the shifted pass level's partner.
    std::string level = c.name.starts_with("18 years") ? "10" : "10";
    // Level 10 is the fail level in each case that sets a level, so the caller is managed there.
    bbs.DropFile(Drop({{15, level}}));
    RunResult run = bbs.RunDoor();
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    // An empty expected level means that the run must leave the drop file as it was.
    std::string expected = c.level.empty() ? Drop({{15, level}}) : Drop({{15, c.level}});
    EXPECT_EQ(bbs.DropBytes(), expected) << c.name;
    // A refused configuration stops the run before the log is opened, so the log must be absent
    // and not merely empty.
    if (c.out == kConfigMessage) {
      EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"}) << c.name;
      EXPECT_EQ(bbs.Log(), "<missing>") << c.name;
    }
  }
}

TEST(DoorRun, DropFilesOfEveryBbsComeBackIdenticalButForTheLevel) {
  auto sixty = DropLines();
  while (sixty.size() < 60) sixty.push_back("extra line");
  struct Case {
    std::string name;
    std::string bytes;
    std::string end;
  };
  std::string no_final_break = Drop();
  no_final_break.resize(no_final_break.size() - 2);
  // Data after a 1Ah is past the end of the file for a DOS reader, but the door must still carry
  // it over.
  std::string after_eof = Drop() + "\x1A" "junk after the end\r\n";
  const std::vector<Case> cases = {
      {"standard", Drop(), "\r\n"},
      {"1Ah after the last line", after_eof, "\r\n"},
      {"city without a comma", Drop({{11, "Anywhere"}}), "\r\n"},
      {"two commas in the city", Drop({{11, "Portland, OR, USA"}}), "\r\n"},
      {"commas on line 23", Drop({{23, "1,2,3,4,5,6,7"}}), "\r\n"},
      {"comma in the name", Drop({{10, "Doe, Jane"}}), "\r\n"},
      {"quoted alias", Drop({{36, "\"JJ\" Jane"}}), "\r\n"},
      {"LF only", Drop({}, "\n"), "\n"},
      {"CR only", Drop({}, "\r"), "\r"},
      {"sixty lines", JoinLines(sixty), "\r\n"},
      {"trailing blank on the name", Drop({{10, "JANE CALLER "}, {11, "Anywhere"}}), "\r\n"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.Config("0", "18");
    bbs.DropFile(c.bytes);
    RunResult run = bbs.RunDoor();
    EXPECT_EQ(run.out, kBanner) << c.name;
    EXPECT_EQ(bbs.DropBytes(), WithLine(c.bytes, 15, "20", c.end)) << c.name;
    // A comma does not cut the name short in the log, and the case with a trailing blank expects
    // the log without that blank.
    std::string name = c.name == "comma in the name" ? "Doe, Jane" : "JANE CALLER";
    EXPECT_EQ(bbs.Log(), LogLine("20", "12-22-2026", name)) << c.name;
  }
}

// Files that look standard but whose fields would not give back their
// bytes: read by fields for the values, carried over byte for byte.
TEST(DoorRun, StandardLookingFilesComeBackByteForByte) {
  std::string no_final_break = Drop();
  // Removes the CR LF that JoinLines puts after the last line.
  no_final_break.resize(no_final_break.size() - 2);
  // The last entry gives its length, 5, because a string built from the bare literal would stop at
  // the NUL after two characters.
  const std::vector<std::string> files = {
      no_final_break,
      Drop() + "\x1A",
      Drop({{11, "Lewisville,TX"}}),
      Drop({{11, "Lewisville , TX"}}),
      Drop({{14, "MY SECRET  PASS "}}),
      Drop({{20, "  GR  "}, {23, " B D                      "}}),
      Drop({{10, "\tJANE CALLER"}}),
      Drop({{31, std::string("99\0" "99", 5)}}),
  };
  for (const std::string& bytes : files) {
    Bbs bbs;
    bbs.Config("0", "18");
    bbs.DropFile(bytes);
    EXPECT_EQ(bbs.RunDoor().out, kBanner) << bytes;
    EXPECT_EQ(bbs.DropBytes(), WithLine(bytes, 15, "20")) << bytes;
    // The name with a leading tab is logged without it, although DOOR.SYS keeps the tab.
    EXPECT_EQ(bbs.Log(), LogLine("20")) << bytes;
  }
}

TEST(DoorRun, ShortDropFilesAreRefusedAndLeftAlone) {
  auto forty = DropLines();
  forty.resize(40);
  std::string early_eof = Drop();
  // The bytes after the 1Ah are all still there, but the data ends at it, so the file counts as
  // short however long it is on disk.
  early_eof.insert(early_eof.find("GR\r\n"), "\x1A");
  for (const std::string& bytes : {JoinLines(forty), early_eof, std::string()}) {
    Bbs bbs;
    bbs.Config("0", "18");
    bbs.DropFile(bytes);
    RunResult run = bbs.RunDoor();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kPassMessage);
    EXPECT_EQ(bbs.DropBytes(), bytes);
    // The log was created before the drop file turned out to be short, so it exists and is empty.
    EXPECT_EQ(bbs.Log(), "");
  }
}

TEST(DoorRun, HostNamesAreKept) {
  // A lower-case drop file stays lower case; long directory names are
  // reached through their DOS names.
  TempDir dir;
  // "synchronet" has ten letters, more than the eight that a DOS name allows, and so needs a short
  // name. Bbs has no such directory level, so this test builds its own.
  std::filesystem::path node = dir / "synchronet" / "node1";
  std::filesystem::create_directories(node);
  WriteFile(dir / "YEARGATE.CFG",
            JoinLines({node.string(), "r", "0", "0", "18", "20", "10"}));
  WriteFile(node / "door.sys", Drop());
  RunResult run = RunOn(dir.path(), kToday);
  EXPECT_EQ(run.out, kBanner);
  // On a host that tells upper from lower case, a result written as DOOR.SYS would show up here as
  // a second file.
  EXPECT_EQ(ListDir(node), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(ReadFile(node / "door.sys"), Drop({{15, "20"}}));
}

// DOOR.SYS changed exactly when the log gained its line; the failure
// message only with both as they were; nothing left in the drop directory.
void ExpectUntouched(Bbs& bbs, const RunResult& run, const std::string& drop,
                     const std::string& log, const std::string& what) {
  EXPECT_EQ(run.exit_code, 0) << what;
  EXPECT_EQ(run.out, kPassMessage) << what;
  EXPECT_EQ(bbs.DropBytes(), drop) << what;
  EXPECT_EQ(bbs.Log(), log) << what;
  EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"}) << what;
}

TEST(DoorRun, RefusedReplacementLogsNothing) {
  // The line is written before the replacement and taken back when that is
  // refused: a log whose Ctrl-Z the line overwrote gets its bytes back.
  for (const std::string& log :
       {LogLine("10"), LogLine("10") + "\x1A" + std::string(90, '~'), std::string()}) {
    Bbs bbs;
    bbs.Config("0", "18");
    bbs.DropFile(Drop());
    // In the second case the 1Ah and the 90 tildes make 91 bytes, and the new line has 58. Cutting
    // the log at its old length would not be enough there: the overwritten bytes have to be put
    // back.
    WriteFile(bbs.dir / "YEARGATE.LOG", log);
    // Done after DropFile, which needs to write the file. The file stays readable, so the run gets
    // as far as the replacement.
    std::filesystem::permissions(bbs.node / "DOOR.SYS", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    ExpectUntouched(bbs, bbs.RunDoor(), Drop(), log, "read-only DOOR.SYS");
  }
}

TEST(DoorRun, LogThatCannotBeWrittenStopsTheRunFirst) {
  Bbs bbs;
  bbs.Config("0", "18");
  bbs.DropFile(Drop());
  // A directory under the log's name cannot be opened for writing. The unchanged DOOR.SYS then
  // shows that the log is opened before the drop file is replaced.
  std::filesystem::create_directory(bbs.dir / "YEARGATE.LOG");
  RunResult run = bbs.RunDoor();
  EXPECT_EQ(run.out, kPassMessage);
  EXPECT_EQ(bbs.DropBytes(), Drop());
  EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"});
}

TEST(DoorRun, NothingIsLeftBehind) {
  auto forty = DropLines();
  forty.resize(40);
  struct Case {
    std::string name, drop, out;
  };
  const std::vector<Case> cases = {
      {"managed", Drop(), kBanner},
      {"not managed", Drop({{15, "30"}}), kNotManaged},
      {"too short", JoinLines(forty), kPassMessage},
      {"a line over 32,766 bytes", Drop({{20, std::string(40000, 'x')}}), kPassMessage},
  };
  for (const Case& c : cases) {
    // Each outcome is run with and without a leftover DOORFILE.TMP. The leftover must neither
    // change the message nor survive, even when the caller is not managed.
    for (bool stale : {false, true}) {
      Bbs bbs;
      bbs.Config("0", "18");
      bbs.DropFile(c.drop);
      // An earlier run that was killed left one: this run's own is deleted.
      if (stale) WriteFile(bbs.node / "DOORFILE.TMP", "stale");
      RunResult run = bbs.RunDoor();
      EXPECT_EQ(run.out, c.out) << c.name;
      EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"}) << c.name << stale;
      if (c.out != kBanner) {
        EXPECT_EQ(bbs.DropBytes(), c.drop) << c.name;
        EXPECT_EQ(bbs.Log(), "") << c.name;
      }
    }
  }
}

TEST(DoorRun, ControlBytesInTheNameStayOutOfTheLog) {
  std::string name = "\x1b[2J\x1b]0;pwned\x07 JANE\x7f\x01\x80\xe9";
  // Each of the five control bytes (two 1Bh, 07h, 7Fh and 01h) becomes one question mark, so the
  // length stays the same. The bytes 80h and E9h are not control bytes here and stay, since BBS
  // names may use the upper half of the character set.
  std::string logged = "?[2J?]0;pwned? JANE??\x80\xe9";
  for (const std::string& end : {std::string("\r\n"), std::string("\n")}) {
    Bbs bbs;
    bbs.Config("0", "18");
    std::string drop = Drop({{10, name}}, end);
    bbs.DropFile(drop);
    EXPECT_EQ(bbs.RunDoor().out, kBanner);
    EXPECT_EQ(bbs.Log(), LogLine("20", "12-22-2026", logged));
    // DOOR.SYS keeps the name as the BBS wrote it.
    EXPECT_EQ(bbs.DropBytes(), WithLine(drop, 15, "20", end));
  }
}

TEST(DoorRun, HelpAndVersionTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string out;  // a piece of standard output
  };
  const std::vector<Case> cases = {
      {{"--help"}, "usage: yeargate"},
      {{"--help"}, "yeargate-check"},
#ifdef _WIN32
      // The zip's documents, beside the programs.
      {{"--help"}, "Manual pages: yeargate.html, yeargate-check.html, yeargate.cfg.html"},
      // The guides are pages there; a list wider than the console goes on below.
      {{"--help"}, "Guides: quickstart.html, windows.html, setup.html, apply.html, log.html,"},
      {{"--help"}, "        troubleshooting.html"},
      {{"--help"}, "Example configuration: YEARGATE.CFG.example"},
      {{"--help"}, "in the folder of yeargate.exe"},
#else
      {{"--help"}, "Manual pages: yeargate(1), yeargate-check(1), yeargate.cfg(5)\n"},
      {{"--help"}, "/YEARGATE.CFG.example\n"},
#endif
      {{"--version"}, "yeargate 1.0.0 (Yeargate v1.00)"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.Config("0", "18");
    bbs.DropFile(Drop());
    RunOptions options;
    options.date = kToday;
    options.args = c.args;
    RunResult run = e2e::Run(bbs.dir.path(), options);
    EXPECT_EQ(run.exit_code, 0) << c.args[0];
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Yeargate v1.00\r\n"), std::string::npos) << "the door ran";
    for (size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_LE(end - start, 80u) << "a line wider than a console: " << run.out.substr(start, end - start);
    }
    EXPECT_EQ(bbs.DropBytes(), Drop());
    EXPECT_EQ(bbs.Log(), "<missing>");
    EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"});
  }
  // Any other arguments are the BBS's: the door runs.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help", "x"}, {"-h"}, {"1", "/sbbs/node1/door.sys"}, {"--versions"}}) {
    Bbs bbs;
    bbs.Config("0", "18");
    bbs.DropFile(Drop());
    RunOptions options;
    options.date = kToday;
    options.args = args;
    EXPECT_EQ(e2e::Run(bbs.dir.path(), options).out, kBanner) << args[0];
    EXPECT_EQ(bbs.DropBytes(), Drop({{15, "20"}}));
  }
}

TEST(DoorRun, LogAppendsAtACtrlZNearItsEnd) {
  Bbs bbs;
  bbs.Config("0", "18");
  bbs.DropFile(Drop());
  WriteFile(bbs.dir / "YEARGATE.LOG", "old line\r\n\x1A");
  bbs.RunDoor();
  // The new line starts where the 1Ah stood. Left in place, the 1Ah would hide the new line from a
  // DOS program that stops reading there.
  EXPECT_EQ(bbs.Log(), "old line\r\n" + LogLine("20"));
}

TEST(DoorRun, ManyNodesShareOneLog) {
  constexpr int kNodes = 32;
  TempDir dir;
  std::vector<std::filesystem::path> nodes;
  for (int i = 0; i < kNodes; ++i) {
    std::filesystem::path node = dir / ("node" + std::to_string(i));
    std::filesystem::create_directory(node);
    // The directory "." works because each door runs with its node as the working directory.
    WriteFile(node / "YEARGATE.CFG", JoinLines({".", "r", "0", "0", "18", "20", "10"}));
    WriteFile(node / "DOOR.SYS", Drop({{10, "CALLER " + std::to_string(i)}}));
    // One log for every node, as a sysop links it.
    if (i == 0) {
      WriteFile(node / "YEARGATE.LOG", "");
    } else {
      // Needs node 0's log to exist already, which the loop's order ensures.
      LinkFile(dir / "node0" / "YEARGATE.LOG", node / "YEARGATE.LOG");
    }
    nodes.push_back(node);
  }
  RunOptions options;
  options.date = kToday;
  for (const RunResult& r : RunTogether(nodes, options)) {
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner);
  }
  std::string log = ReadFile(dir / "node0" / "YEARGATE.LOG");
  for (int i = 0; i < kNodes; ++i) {
    std::string line = LogLine("20", "12-22-2026", "CALLER " + std::to_string(i));
    // The search takes the whole line, so "CALLER 1" is not found inside the line of "CALLER 11":
    // the name must be followed by " has".
    EXPECT_NE(log.find(line), std::string::npos) << i;
    EXPECT_EQ(ReadFile(nodes[static_cast<size_t>(i)] / "DOOR.SYS"),
              Drop({{10, "CALLER " + std::to_string(i)}, {15, "20"}}));
  }
  // Together with the 32 different lines found above, exactly 32 line feeds mean that no line was
  // lost, doubled or broken up by another door's append.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kNodes);
}

// A level text holding a byte that would add a line to DOOR.SYS or end it
// early is refused like any broken configuration: the configuration
// handler's lines, DOOR.SYS as it was, no log. A 1Ah never reaches a value
// (it ends the data); a FailLevel written across one is refused as well.
TEST(DoorRun, LevelThatWouldBreakTheDropFileIsRefused) {
  struct Case {
    std::string name, pass, fail;
    std::string end = "\r\n";
  };
  // The quotes let a line break become part of a level instead of ending the entry. Literals such
  // as "\x1A" "0" are split because a hex escape takes in the digits that follow it and would
  // swallow the 0.
  const std::vector<Case> cases = {
      {"CR LF in PassLevel", "\"2\r\n0\"", "10"},
      {"CR in PassLevel", "\"2\r0\"", "10"},
      {"LF in PassLevel", "\"2\n0\"", "10"},
      {"1Ah in PassLevel", "\"2\x1A" "0\"", "10"},
      {"CR LF in FailLevel", "20", "\"1\r\n0\""},
      {"CR in FailLevel", "20", "\"1\r0\""},
      {"LF in FailLevel", "20", "\"1\n0\""},
      {"1Ah in FailLevel", "20", "\"1\x1A" "0\""},
      {"1Ah in FailLevel, unquoted", "20", "1\x1A" "0"},
      {"LF in FailLevel, a file of LF line ends", "20", "\"1\n0\"", "\n"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    // Written directly and not through Config, because the last case needs LF line ends. Without a
    // CR in the file an LF ends a line, yet inside quotes it still belongs to the value.
    WriteFile(bbs.dir / "YEARGATE.CFG",
              JoinLines({bbs.node.string(), "reserved", "0", "0", "18", c.pass, c.fail}, c.end));
    bbs.DropFile(Drop());
    RunResult run = bbs.RunDoor();
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, kConfigMessage) << c.name;
    EXPECT_EQ(bbs.DropBytes(), Drop()) << c.name;
    EXPECT_EQ(bbs.Log(), "<missing>") << c.name;
    EXPECT_EQ(ListDir(bbs.node), std::vector<std::string>{"DOOR.SYS"}) << c.name;
  }
  // A 1Ah after the last level, as DOS editors end a file, is no part of it.
  for (const std::string& end : {std::string("10\x1A"), std::string("10\r\n\x1A"),
                                 std::string("10\x1A\r\nafter the end")}) {
    Bbs bbs;
    // The six joined entries end with a line break, so `end` begins the seventh entry. In the
    // third form the text after the 1Ah must not be read as part of the fail level.
    WriteFile(bbs.dir / "YEARGATE.CFG",
              JoinLines({bbs.node.string(), "reserved", "0", "0", "18", "20"}) + end);
    bbs.DropFile(Drop());
    RunResult run = bbs.RunDoor();
    EXPECT_EQ(run.out, kBanner) << end;
    EXPECT_EQ(bbs.Log(), LogLine("20")) << end;
  }
}

}  // namespace
}  // namespace yg::e2e
