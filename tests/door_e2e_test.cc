// The built door run on real BBS directories, today's date fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::e2e {
namespace {

const std::string kBanner = "Yeargate v1.00\r\nSecurity level by age, for DOOR.SYS\r\n";
const std::string kConfigMessage =
    kBanner +
    "Could not find YEARGATE.CFG. This file MUST be in the same\r\n"
    "directory as YEARGATE.EXE!\r\n";
const std::string kPassMessage =
    kBanner +
    "Could not find TRIBBS.SYS. Make sure your path information is\r\n"
    "correct in YEARGATE.CFG.\r\n";
const std::string kNotManaged = kBanner + "User is set at the correct security level\r\n";
constexpr char kToday[] = "2026-12-22";

std::string WithLine(std::string file, int line, const std::string& value,
                     const std::string& end = "\r\n") {
  size_t start = 0;
  for (int n = 1; n < line; ++n) start = file.find(end, start) + end.size();
  size_t stop = file.find(end, start);
  return file.replace(start, stop - start, value);
}

std::string Drop(std::map<int, std::string> changes = {}, const std::string& end = "\r\n") {
  auto lines = DropLines();
  for (const auto& [n, v] : changes) lines[static_cast<size_t>(n - 1)] = v;
  return JoinLines(lines, end);
}

// A BBS directory: the door runs in `root`, the drop file is in root/node1.
struct Bbs {
  TempDir dir;
  std::filesystem::path node = dir / "node1";

  Bbs() { std::filesystem::create_directory(node); }

  void Config(const std::vector<std::string>& entries) {
    WriteFile(dir / "YEARGATE.CFG", JoinLines(entries));
  }
  // Limits and levels after the drop directory and the two reserved entries.
  void Config(const std::string& limit1, const std::string& limit2,
              const std::string& pass = "20", const std::string& fail = "10") {
    Config({node.string(), "reserved", "0", limit1, limit2, pass, fail});
  }
  void DropFile(const std::string& bytes, const std::string& name = "DOOR.SYS") {
    WriteFile(node / name, bytes);
  }
  std::string DropBytes(const std::string& name = "DOOR.SYS") { return ReadFile(node / name); }
  std::string Log() { return ReadFile(dir / "YEARGATE.LOG"); }
  RunResult RunDoor(const std::string& date = kToday) { return RunOn(dir.path(), date); }
};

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
  EXPECT_EQ(ListDir(no_config.dir.path()), std::vector<std::string>{"node1"});

  Bbs no_drop;
  no_drop.Config("0", "18");
  run = no_drop.RunDoor();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, kPassMessage);
  EXPECT_TRUE(ListDir(no_drop.node).empty());
  EXPECT_EQ(no_drop.Log(), "<missing>");

  Bbs no_dir;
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
    EXPECT_EQ(bbs.DropBytes("DOORFILE.TMP"), "");
    EXPECT_EQ(bbs.Log(), "");  // created, but no line
  }
}

TEST(DoorRun, AgeAndLimitTable) {
  struct Case {
    std::string limit1, limit2, birth, date;
    std::string level;
  };
  const std::vector<Case> cases = {
      // The birth month decides whether this year's birthday has come.
      {"0", "26", "05/12/70", "1996-03-15", "10"},
      {"0", "26", "05/12/70", "1996-05-01", "20"},
      // Both limits: the lowest and highest passing ages.
      {"13", "19", "01/01/13", kToday, "20"},
      {"13", "19", "01/01/07", kToday, "20"},
      {"13", "19", "01/01/14", kToday, "10"},
      {"13", "19", "01/01/06", kToday, "10"},
      // Only the first: the highest passing age.
      {"18", "0", "01/01/08", kToday, "20"},
      {"18", "0", "01/01/96", kToday, "10"},
      // Only the second: the lowest passing age.
      {"0", "18", "01/01/09", kToday, "10"},
      {"0", "18", "01/01/08", kToday, "20"},
      // Neither: every age passes.
      {"0", "0", "12/31/25", kToday, "20"},
      // Fractions are kept: 18 is below 18.5.
      {"0", "18.5", "01/01/08", kToday, "10"},
      {"0", "18y", "01/01/08", kToday, "20"},
      {"word", "", "01/01/25", kToday, "20"},
      // Two-digit years across the century: born 70 is 56 in 2026.
      {"0", "56", "12/25/70", kToday, "20"},
      {"0", "57", "12/25/70", kToday, "10"},
      {"0", "18", "03/04/105", kToday, "20"},  // a three-digit year, 2005
      {"0", "18", "01-01-1971", kToday, "20"},
      {"0", "18", "05/12/2008", kToday, "20"},
      // An unknown birth date never passes a gate.
      {"0", "18", "00/00/00", kToday, "10"},
      {"0", "18", "", kToday, "10"},
      {"0", "18", "unknown", kToday, "10"},
      {"0", "18", "2440719", kToday, "10"},
      {"0", "18", "1970-05-12", kToday, "10"},
      {"18", "0", "00/00/00", kToday, "10"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.Config(c.limit1, c.limit2);
    bbs.DropFile(Drop({{32, c.birth}}));
    RunResult run = bbs.RunDoor(c.date);
    std::string what = c.limit1 + "/" + c.limit2 + " " + c.birth + " " + c.date;
    EXPECT_EQ(run.out, kBanner) << what;
    EXPECT_EQ(bbs.DropBytes(), Drop({{15, c.level}, {32, c.birth}})) << what;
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
  };
  for (const Case& c : cases) {
    Bbs bbs;
    std::string config = c.config;
    size_t at = config.find("%D");
    if (at != std::string::npos) config.replace(at, 2, bbs.node.string());
    WriteFile(bbs.dir / "YEARGATE.CFG", config);
    // In "18 years", the caller's level is the shifted pass level's partner.
    std::string level = c.name.starts_with("18 years") ? "10" : "10";
    bbs.DropFile(Drop({{15, level}}));
    RunResult run = bbs.RunDoor();
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, c.out) << c.name;
    std::string expected = c.level.empty() ? Drop({{15, level}}) : Drop({{15, c.level}});
    EXPECT_EQ(bbs.DropBytes(), expected) << c.name;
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
    std::string name = c.name == "comma in the name" ? "Doe, Jane" : "JANE CALLER";
    EXPECT_EQ(bbs.Log(), LogLine("20", "12-22-2026", name)) << c.name;
  }
}

TEST(DoorRun, StandardFileIsRewrittenByTheFieldRules) {
  std::string no_final_break = Drop();
  no_final_break.resize(no_final_break.size() - 2);
  for (const std::string& bytes : {no_final_break, Drop() + "\x1A"}) {
    Bbs bbs;
    bbs.Config("0", "18");
    bbs.DropFile(bytes);
    EXPECT_EQ(bbs.RunDoor().out, kBanner);
    EXPECT_EQ(bbs.DropBytes(), Drop({{15, "20"}}));
  }
  Bbs bbs;
  bbs.Config("0", "18");
  bbs.DropFile(Drop({{11, "Lewisville,TX"}, {20, "  GR  "}}));
  EXPECT_EQ(bbs.RunDoor().out, kBanner);
  EXPECT_EQ(bbs.DropBytes(), Drop({{15, "20"}, {11, "Lewisville, TX"}, {20, "GR"}}));
}

TEST(DoorRun, ShortDropFilesAreRefusedAndLeftAlone) {
  auto forty = DropLines();
  forty.resize(40);
  std::string early_eof = Drop();
  early_eof.insert(early_eof.find("GR\r\n"), "\x1A");
  for (const std::string& bytes : {JoinLines(forty), early_eof, std::string()}) {
    Bbs bbs;
    bbs.Config("0", "18");
    bbs.DropFile(bytes);
    RunResult run = bbs.RunDoor();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, kPassMessage);
    EXPECT_EQ(bbs.DropBytes(), bytes);
    EXPECT_EQ(bbs.Log(), "");
  }
}

TEST(DoorRun, HostNamesAreKept) {
  // A lower-case drop file stays lower case; long directory names are
  // reached through their DOS names.
  TempDir dir;
  std::filesystem::path node = dir / "synchronet" / "node1";
  std::filesystem::create_directories(node);
  WriteFile(dir / "YEARGATE.CFG",
            JoinLines({node.string(), "r", "0", "0", "18", "20", "10"}));
  WriteFile(node / "door.sys", Drop());
  RunResult run = RunOn(dir.path(), kToday);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(ListDir(node), std::vector<std::string>{"door.sys"});
  EXPECT_EQ(ReadFile(node / "door.sys"), Drop({{15, "20"}}));
}

TEST(DoorRun, ReadOnlyDropFileIsNotReplaced) {
  Bbs bbs;
  bbs.Config("0", "18");
  bbs.DropFile(Drop());
  std::filesystem::permissions(bbs.node / "DOOR.SYS", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(bbs.RunDoor().out, kPassMessage);
  EXPECT_EQ(bbs.DropBytes(), Drop());
}

TEST(DoorRun, LogAppendsAtACtrlZNearItsEnd) {
  Bbs bbs;
  bbs.Config("0", "18");
  bbs.DropFile(Drop());
  WriteFile(bbs.dir / "YEARGATE.LOG", "old line\r\n\x1A");
  bbs.RunDoor();
  EXPECT_EQ(bbs.Log(), "old line\r\n" + LogLine("20"));
}

TEST(DoorRun, ManyNodesShareOneLog) {
  constexpr int kNodes = 32;
  TempDir dir;
  std::vector<std::filesystem::path> nodes;
  for (int i = 0; i < kNodes; ++i) {
    std::filesystem::path node = dir / ("node" + std::to_string(i));
    std::filesystem::create_directory(node);
    WriteFile(node / "YEARGATE.CFG", JoinLines({".", "r", "0", "0", "18", "20", "10"}));
    WriteFile(node / "DOOR.SYS", Drop({{10, "CALLER " + std::to_string(i)}}));
    // One log for every node, as a sysop links it.
    if (i == 0) {
      WriteFile(node / "YEARGATE.LOG", "");
    } else {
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
    EXPECT_NE(log.find(line), std::string::npos) << i;
    EXPECT_EQ(ReadFile(nodes[static_cast<size_t>(i)] / "DOOR.SYS"),
              Drop({{10, "CALLER " + std::to_string(i)}, {15, "20"}}));
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kNodes);
}

}  // namespace
}  // namespace yg::e2e
