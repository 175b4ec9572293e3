// The built door on real directory layouts whose names share DOS forms,
// case or shape: every run reaches the files its text spells, or ends not
// found, and changes nothing but its own DOOR.SYS and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "host_layouts.h"

namespace yg::e2e {
namespace {

using layouts::Layout;

// Handed to each door run, so the log line can be compared as fixed text: 2026-12-22 appears there
// as 12-22-2026.
constexpr char kToday[] = "2026-12-22";

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

// Keys use forward slashes on every host, so they compare directly with the paths in the layout
// table. Directories get a marker instead of bytes, so one made or removed by a run shows up as
// well.
Tree Snapshot(const std::filesystem::path& root) {
  Tree tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    std::string rel = std::filesystem::relative(e.path(), root).generic_string();
    tree[rel] = e.is_directory() ? "<dir>" : ReadFile(e.path());
  }
  return tree;
}

// The entries that differ between two snapshots.
std::vector<std::string> Changed(const Tree& before, const Tree& after) {
  // New and altered entries come first, in the map's path order; removed ones follow with a
  // suffix, so a lost file cannot pass for an expected change.
  std::vector<std::string> out;
  for (const auto& [path, bytes] : after) {
    auto it = before.find(path);
    if (it == before.end() || it->second != bytes) out.push_back(path);
  }
  for (const auto& [path, bytes] : before) {
    if (after.count(path) == 0) out.push_back(path + " (gone)");
  }
  return out;
}

// Index 14, the fifteenth line, holds the level. The same caller with "10" gives the file before a
// run and with "20" the whole file expected after it.
std::string DropFor(const std::string& who, const std::string& level = "10") {
  std::vector<std::string> lines = DropLines(who);
  lines[14] = level;
  return JoinLines(lines);
}

// Directories come first because the drop files are written into them; create_directories also
// makes parents, such as synchronet for synchronet/node1.
void MakeLayout(const std::filesystem::path& root, const Layout& l) {
  for (const std::string& d : l.dirs) std::filesystem::create_directories(root / d);
  for (const std::string& f : l.drops) WriteFile(root / f, DropFor(f));
}

TEST(HostNames, EachRunChangesExactlyItsOwnDropFileAndLog) {
  for (const Layout& l : layouts::HostLayouts()) {
#ifdef _WIN32
    if (layouts::NeedsCaseTwins(l)) {
      std::printf("skipped on Windows, whose directories cannot hold case twins: %s\n", l.what);
      continue;
    }
#endif
    TempDir root;
    MakeLayout(root.path(), l);
    std::filesystem::path door = root / l.door;
    // The last layout runs the door in its node with "." as DropFileDir.
    bool in_node = std::string(l.drop_dir).empty();
    // Joined as text, not with the path operator: drop_dir starts with a slash, and root /
    // "/node1" would drop the root on POSIX.
    std::string drop_dir = in_node ? "." : root.path().string() + l.drop_dir;
    WriteFile(door / "YEARGATE.CFG", JoinLines({drop_dir, "r", "0", "0", "18", "20", "10"}));
    std::string reaches = l.reaches;
    std::string log = (std::filesystem::path(l.door) / "YEARGATE.LOG").generic_string();

    // Taken after the configuration is written, so that file does not count as a change of the
    // run.
    Tree before = Snapshot(root.path());
    RunResult run = RunOn(door, kToday);
    Tree after = Snapshot(root.path());
    // A run that finds no drop file also exits with 0; only its output and the files tell the two
    // outcomes apart.
    EXPECT_EQ(run.exit_code, 0) << l.what;
    if (reaches.empty()) {
      EXPECT_EQ(run.out, kPassMessage) << l.what;
      EXPECT_EQ(Changed(before, after), std::vector<std::string>{}) << l.what;
      continue;
    }
    EXPECT_EQ(run.out, kBanner) << l.what;
    std::vector<std::string> want = {reaches, log};
#ifndef _WIN32
    want.push_back(log + ".lock");  // the writers' lock of the log, made at its first line
#endif
    // Changed reports in path order when nothing is gone, so door/YEARGATE.LOG comes before
    // yeargate-node2/DOOR.SYS although it was added second.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Changed(before, after), want) << l.what;
    // Indexing adds an empty entry for a missing path, which then fails the comparison; it must
    // stay after the Changed call, which would see that entry.
    EXPECT_EQ(after[reaches], DropFor(reaches, "20")) << l.what;
    // The caller's name is the drop file's own path, so this line also proves which file was read.
    EXPECT_EQ(after[log], reaches + " has been set to Sec. level 20 on 12-22-2026.\r\n")
        << l.what;
  }
}

TEST(HostNames, ASiblingMadeBetweenTwoRunsChangesNothing) {
  TempDir root;
  std::filesystem::create_directories(root / "yeargate-node2");
  WriteFile(root / "yeargate-node2" / "YEARGATE.CFG",
            JoinLines({".", "r", "0", "0", "18", "20", "10"}));
  WriteFile(root / "yeargate-node2" / "DOOR.SYS", DropFor("node 2"));
  EXPECT_EQ(RunOn(root / "yeargate-node2", kToday).out, kBanner);
  EXPECT_EQ(ReadFile(root / "yeargate-node2" / "DOOR.SYS"), DropFor("node 2", "20"));

  std::filesystem::create_directories(root / "yeargate-node0");
  WriteFile(root / "yeargate-node0" / "YEARGATE.CFG",
            JoinLines({".", "r", "0", "0", "18", "20", "10"}));
  WriteFile(root / "yeargate-node0" / "DOOR.SYS", DropFor("node 0"));
  // Taken while DOOR.SYS still holds level 20 from the first run. The reset to 10 and the second
  // run bring back the same bytes, leaving the longer log as the only difference.
  Tree before = Snapshot(root.path());
  WriteFile(root / "yeargate-node2" / "DOOR.SYS", DropFor("node 2"));
  EXPECT_EQ(RunOn(root / "yeargate-node2", kToday).out, kBanner);
  EXPECT_EQ(ReadFile(root / "yeargate-node2" / "DOOR.SYS"), DropFor("node 2", "20"));
  Tree after = Snapshot(root.path());
  EXPECT_EQ(Changed(before, after), std::vector<std::string>{"yeargate-node2/YEARGATE.LOG"});
}

TEST(HostNames, TheCheckNamesTheEntriesThatAllAnswer) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows directory cannot hold case twins; win32_door_test.cc asks the "
                  "check the same with directories that share a DOS form";
#endif
  TempDir root;
  for (const char* d : {"door", "NodeDirectory1", "NODEDIRECTORY1"}) {
    std::filesystem::create_directories(root / d);
  }
  WriteFile(root / "NodeDirectory1" / "DOOR.SYS", DropFor("a"));
  WriteFile(root / "NODEDIRECTORY1" / "DOOR.SYS", DropFor("b"));
  // This spelling matches neither directory exactly and both when case is ignored, so no exact
  // match can settle the choice.
  WriteFile(root / "door" / "YEARGATE.CFG",
            JoinLines({(root / "nodedirectory1").string(), "r", "0", "0", "18", "20", "10"}));
  RunOptions options;
  options.program = "yeargate-check";
  // Qualified because a plain Run inside a test body would find the member of testing::Test first.
  RunResult run = e2e::Run(root / "door", options);
  // The Files section and the verdict say the same: several entries answer.
  const std::string several = "several entries in " + root.path().string() +
                              " answer to nodedirectory1: ";
  EXPECT_NE(run.out.find("status              not found: " + several), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("why                   " + several), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("does not exist"), std::string::npos) << run.out;
  for (const char* d : {"NodeDirectory1", "NODEDIRECTORY1"}) {
    EXPECT_NE(run.out.find((root / d).string()), std::string::npos) << d << "\n" << run.out;
  }
  // The canonical name beside the host path of a file that is found.
  size_t cfg = run.out.find("host path");
  // The search below starts at this label, so the configuration's path must appear after it, not
  // just anywhere in the output.
  ASSERT_NE(cfg, std::string::npos) << run.out;
  EXPECT_NE(run.out.find((root / "door" / "YEARGATE.CFG").string(), cfg), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace yg::e2e
