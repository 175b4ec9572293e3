// The built door on real directory layouts whose names share DOS forms,
// case or shape: every run reaches the files its text spells, or ends not
// found, and changes nothing but its own DOOR.SYS and log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::e2e {
namespace {

constexpr char kToday[] = "2026-12-22";
const std::string kBanner = "Yeargate v1.00\r\nSecurity level by age, for DOOR.SYS\r\n";
const std::string kPassMessage =
    kBanner +
    "Could not find TRIBBS.SYS. Make sure your path information is\r\n"
    "correct in YEARGATE.CFG.\r\n";

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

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

std::string DropFor(const std::string& who, const std::string& level = "10") {
  std::vector<std::string> lines = DropLines(who);
  lines[14] = level;
  return JoinLines(lines);
}

struct Layout {
  const char* what;
  std::vector<std::string> dirs;   // made in this order
  std::vector<std::string> drops;  // drop files, each naming its caller by its own path
  const char* door;                // the directory the door runs in
  const char* drop_dir;            // DropFileDir after the root's host path
  const char* reaches;             // the drop file the run changes; "" for not found
};

void MakeLayout(const std::filesystem::path& root, const Layout& l) {
  for (const std::string& d : l.dirs) std::filesystem::create_directories(root / d);
  for (const std::string& f : l.drops) WriteFile(root / f, DropFor(f));
}

TEST(HostNames, EachRunChangesExactlyItsOwnDropFileAndLog) {
  const std::vector<Layout> layouts = {
      {"siblings sharing a DOS name", {"door", "yeargate-node1", "yeargate-node2"},
       {"yeargate-node1/DOOR.SYS", "yeargate-node2/DOOR.SYS"}, "door", "/yeargate-node2",
       "yeargate-node2/DOOR.SYS"},
      {"the other sibling", {"door", "yeargate-node1", "yeargate-node2"},
       {"yeargate-node1/DOOR.SYS", "yeargate-node2/DOOR.SYS"}, "door", "/yeargate-node1",
       "yeargate-node1/DOOR.SYS"},
      {"case twins of a directory and a longer one",
       {"door", "NodeDirectory1", "NODEDIRECTORY1", "nodedirectory1x"},
       {"NodeDirectory1/DOOR.SYS", "NODEDIRECTORY1/DOOR.SYS", "nodedirectory1x/DOOR.SYS"}, "door",
       "/NodeDirectory1", "NodeDirectory1/DOOR.SYS"},
      {"a spelling that two directories answer ignoring case",
       {"door", "NodeDirectory1", "NODEDIRECTORY1", "nodedirectory1x"},
       {"NodeDirectory1/DOOR.SYS", "NODEDIRECTORY1/DOOR.SYS", "nodedirectory1x/DOOR.SYS"}, "door",
       "/nodedirectory1", ""},
      {"a long parent with a twin",
       {"door", "synchronet-live/node1", "synchronet-test/node1"},
       {"synchronet-live/node1/DOOR.SYS", "synchronet-test/node1/DOOR.SYS"}, "door",
       "/synchronet-test/node1", "synchronet-test/node1/DOOR.SYS"},
      // The door names its drop file door.sys: that twin, never the other.
      {"case twins of the drop file", {"door", "node1"}, {"node1/DOOR.SYS", "node1/door.sys"},
       "door", "/node1", "node1/door.sys"},
      {"a drop file the BBS wrote in capitals", {"door", "node1"}, {"node1/DOOR.SYS"}, "door",
       "/node1", "node1/DOOR.SYS"},
      {"two dots in a part", {"bbs.v2.1/door", "bbs.v2.1/node1"}, {"bbs.v2.1/node1/DOOR.SYS"},
       "bbs.v2.1/door", "/bbs.v2.1/node1", "bbs.v2.1/node1/DOOR.SYS"},
      {"a leading dot", {".doors/yeargate", ".doors/node1"}, {".doors/node1/DOOR.SYS"},
       ".doors/yeargate", "/.doors/node1", ".doors/node1/DOOR.SYS"},
      {"a name typed in its DOS form", {"door", "synchronet/node1"},
       {"synchronet/node1/DOOR.SYS"}, "door", "/SYNCHRON.ET/node1",
       "synchronet/node1/DOOR.SYS"},
      {"a DOS form two directories share", {"door", "synchronet/node1", "SYNCHRONET/node1"},
       {"synchronet/node1/DOOR.SYS", "SYNCHRONET/node1/DOOR.SYS"}, "door",
       "/SYNCHRON.ET/node1", ""},
      {"a missing directory beside one sharing its DOS name", {"door", "yeargate-node1"},
       {"yeargate-node1/DOOR.SYS"}, "door", "/yeargate-node3", ""},
      {"the door inside a node beside its sibling", {"yeargate-node1", "yeargate-node2"},
       {"yeargate-node1/DOOR.SYS", "yeargate-node2/DOOR.SYS"}, "yeargate-node2", "", ""},
  };
  for (const Layout& l : layouts) {
    TempDir root;
    MakeLayout(root.path(), l);
    std::filesystem::path door = root / l.door;
    // The last layout runs the door in its node with "." as DropFileDir.
    bool in_node = std::string(l.drop_dir).empty();
    std::string drop_dir = in_node ? "." : root.path().string() + l.drop_dir;
    WriteFile(door / "YEARGATE.CFG", JoinLines({drop_dir, "r", "0", "0", "18", "20", "10"}));
    std::string reaches = in_node ? std::string(l.door) + "/DOOR.SYS" : l.reaches;
    std::string log = (std::filesystem::path(l.door) / "YEARGATE.LOG").generic_string();

    Tree before = Snapshot(root.path());
    RunResult run = RunOn(door, kToday);
    Tree after = Snapshot(root.path());
    EXPECT_EQ(run.exit_code, 0) << l.what;
    if (reaches.empty()) {
      EXPECT_EQ(run.out, kPassMessage) << l.what;
      EXPECT_EQ(Changed(before, after), std::vector<std::string>{}) << l.what;
      continue;
    }
    EXPECT_EQ(run.out, kBanner) << l.what;
    std::vector<std::string> want = {reaches, log};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Changed(before, after), want) << l.what;
    EXPECT_EQ(after[reaches], DropFor(reaches, "20")) << l.what;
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
  Tree before = Snapshot(root.path());
  WriteFile(root / "yeargate-node2" / "DOOR.SYS", DropFor("node 2"));
  EXPECT_EQ(RunOn(root / "yeargate-node2", kToday).out, kBanner);
  EXPECT_EQ(ReadFile(root / "yeargate-node2" / "DOOR.SYS"), DropFor("node 2", "20"));
  Tree after = Snapshot(root.path());
  EXPECT_EQ(Changed(before, after), std::vector<std::string>{"yeargate-node2/YEARGATE.LOG"});
}

TEST(HostNames, TheCheckNamesTheEntriesThatAllAnswer) {
  TempDir root;
  for (const char* d : {"door", "NodeDirectory1", "NODEDIRECTORY1"}) {
    std::filesystem::create_directories(root / d);
  }
  WriteFile(root / "NodeDirectory1" / "DOOR.SYS", DropFor("a"));
  WriteFile(root / "NODEDIRECTORY1" / "DOOR.SYS", DropFor("b"));
  WriteFile(root / "door" / "YEARGATE.CFG",
            JoinLines({(root / "nodedirectory1").string(), "r", "0", "0", "18", "20", "10"}));
  RunOptions options;
  options.program = "yeargate-check";
  RunResult run = e2e::Run(root / "door", options);
  EXPECT_NE(run.out.find("not found: several entries answer to this name"), std::string::npos)
      << run.out;
  for (const char* d : {"NodeDirectory1", "NODEDIRECTORY1"}) {
    EXPECT_NE(run.out.find((root / d).string()), std::string::npos) << d << "\n" << run.out;
  }
  // The canonical name beside the host path of a file that is found.
  size_t cfg = run.out.find("host path");
  ASSERT_NE(cfg, std::string::npos) << run.out;
  EXPECT_NE(run.out.find((root / "door" / "YEARGATE.CFG").string(), cfg), std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace yg::e2e
