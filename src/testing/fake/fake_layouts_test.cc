// The door on the in-memory disk, on the same layouts as the built door on
// real files: the fake finds names as the hosts do.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "door/run_sequence.h"
#include "host_layouts.h"
#include "testing/fake/fake_disk.h"
#include "testing/fake/fake_platform.h"

namespace yg {
namespace {

// No trailing backslash: HostPath adds one, and callers cut the three characters "C:\" with
// substr(3).
constexpr char kRoot[] = "C:\\srv\\boards";

std::string HostPath(const std::string& rel) {
  std::string out = std::string(kRoot) + "\\" + rel;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string DropFor(const std::string& who, const std::string& level = "10") {
  std::string out;
  for (int n = 1; n <= 52; ++n) {
    std::string line = n == 10 ? who : n == 15 ? level : n == 32 ? "05/12/70" : "x";
    out += line + "\r\n";
  }
  return out;
}

// Copies the bytes out, so a snapshot taken before a run keeps its old contents while the run
// rewrites the disk.
std::map<std::string, std::string> Files(FakeDisk& disk) {
  std::map<std::string, std::string> out;
  for (const auto& [key, file] : disk.files) out[key] = file->bytes;
  return out;
}

TEST(FakeLayouts, EachRunChangesExactlyItsOwnDropFileAndLog) {
  for (const layouts::Layout& l : layouts::HostLayouts()) {
    FakePlatform platform;
    platform.date = {2026, 12, 22};
    FakeDisk& disk = platform.disk();
    for (const std::string& d : l.dirs) disk.MakeDirectory(HostPath(d));
    // Each drop file carries its own relative path as who, so contents written to the wrong file
    // would show up in the comparison.
    for (const std::string& f : l.drops) disk.PutFile(HostPath(f), DropFor(f));
    std::string door = HostPath(l.door);
    disk.SetCurrentDirectory('C', door.substr(3));
    // An empty drop_dir becomes ".", the door's own directory, since that is made current above.
    // Any other value is joined straight to kRoot and must bring its own leading separator.
    std::string drop_dir = *l.drop_dir == '\0' ? "." : std::string(kRoot) + l.drop_dir;
    disk.PutFile(door + "\\YEARGATE.CFG", drop_dir + "\r\nr\r\n0\r\n0\r\n18\r\n20\r\n10\r\n");

    std::map<std::string, std::string> before = Files(disk);
    EXPECT_EQ(RunDoor(platform), 0) << l.what;
    std::map<std::string, std::string> after = Files(disk);
    std::vector<std::string> changed;
    for (const auto& [key, bytes] : after) {
      // The count test comes first because before[key] would insert an empty string for an unknown
      // path, and a new but empty file would then pass as unchanged.
      if (before.count(key) == 0 || before[key] != bytes) changed.push_back(key);
    }
    for (const auto& [key, bytes] : before) {
      // The suffix keeps a deleted file from matching a wanted path, so a deletion fails the
      // comparison.
      if (after.count(key) == 0) changed.push_back(key + " (gone)");
    }
    std::string reaches = l.reaches;
    // An empty reaches marks a layout where no drop file is to be found: the run still returns 0
    // and reports it on standard output, but touches no file, not even a log.
    if (reaches.empty()) {
      EXPECT_EQ(changed, std::vector<std::string>{}) << l.what;
      EXPECT_NE(platform.stdout_bytes.find("Could not find TRIBBS.SYS"), std::string::npos)
          << l.what;
      continue;
    }
    std::vector<std::string> want = {HostPath(reaches), door + "\\YEARGATE.LOG"};
    // The wanted paths start in a fixed order, drop file then log, and the "(gone)" entries are
    // appended last, so both lists are sorted to compare contents alone.
    std::sort(want.begin(), want.end());
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, want) << l.what;
    EXPECT_EQ(after[HostPath(reaches)], DropFor(reaches, "20")) << l.what;
  }
}

TEST(FakeLayouts, ASiblingMadeBetweenTwoRunsChangesNothing) {
  FakePlatform platform;
  platform.date = {2026, 12, 22};
  FakeDisk& disk = platform.disk();
  const std::string node2 = HostPath("yeargate-node2");
  disk.SetCurrentDirectory('C', node2.substr(3));
  disk.PutFile(node2 + "\\YEARGATE.CFG", ".\r\nr\r\n0\r\n0\r\n18\r\n20\r\n10\r\n");
  disk.PutFile(node2 + "\\DOOR.SYS", DropFor("node 2"));
  ASSERT_EQ(RunDoor(platform), 0);
  EXPECT_EQ(disk.Bytes(node2 + "\\DOOR.SYS"), DropFor("node 2", "20"));

  // A new platform is a new run; the sibling sorts first and shares the
  // DOS name YEARGATE.-NO.
  FakePlatform again;
  again.date = platform.date;
  FakeDisk& d2 = again.disk();
  d2.SetCurrentDirectory('C', node2.substr(3));
  // Carries over all that the first run left, its log included, so the added sibling is the only
  // new thing on this disk.
  for (const auto& [key, file] : disk.files) d2.PutFile(key, file->bytes);
  d2.PutFile(HostPath("yeargate-node0\\DOOR.SYS"), DropFor("node 0"));
  // Must follow the copy loop, which brings over the drop file already at "20". Put back to "10",
  // it makes the second run's rewrite visible as a change.
  d2.PutFile(node2 + "\\DOOR.SYS", DropFor("node 2"));
  std::map<std::string, std::string> before = Files(d2);
  ASSERT_EQ(RunDoor(again), 0);
  std::map<std::string, std::string> after = Files(d2);
  EXPECT_EQ(after[node2 + "\\DOOR.SYS"], DropFor("node 2", "20"));
  EXPECT_EQ(after[HostPath("yeargate-node0\\DOOR.SYS")], DropFor("node 0"));
  std::vector<std::string> changed;
  for (const auto& [key, bytes] : after) {
    if (before[key] != bytes) changed.push_back(key);
  }
  // No sort is needed: the map yields its keys in order, and DOOR.SYS comes before YEARGATE.LOG in
  // the same directory.
  EXPECT_EQ(changed, (std::vector<std::string>{node2 + "\\DOOR.SYS", node2 + "\\YEARGATE.LOG"}));
}

// With the log in place, a run lists its node directory once, whatever
// the drop file's case and whether a stale DOORFILE.TMP stands there, and
// no other directory at all.
TEST(FakeLayouts, ARunListsItsNodeDirectoryOnce) {
  struct Case {
    const char* drop;
    const char* stale_temp;  // nullptr for none
  };
  const Case cases[] = {{"DOOR.SYS", nullptr}, {"door.sys", nullptr},
                        {"DOOR.SYS", "DOORFILE.TMP"}, {"door.sys", "doorfile.tmp"}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.drop) + (c.stale_temp ? " + stale temp" : "");
    // A fresh platform for each case, so the listing count checked below belongs to a single run.
    FakePlatform platform;
    platform.date = {2026, 12, 22};
    FakeDisk& disk = platform.disk();
    const std::string bbs = HostPath("bbs");
    disk.SetCurrentDirectory('C', bbs.substr(3));
    // The first line is relative here: node1 is looked up from the current directory, bbs, which
    // is where the drop file is put below.
    disk.PutFile(bbs + "\\YEARGATE.CFG", "node1\r\nr\r\n0\r\n0\r\n18\r\n20\r\n10\r\n");
    disk.PutFile(bbs + "\\YEARGATE.LOG", "");
    disk.PutFile(bbs + "\\node1\\" + c.drop, DropFor("caller"));
    if (c.stale_temp != nullptr) disk.PutFile(bbs + "\\node1\\" + c.stale_temp, "stale");
    ASSERT_EQ(RunDoor(platform), 0) << what;
    EXPECT_EQ(disk.Bytes(bbs + "\\node1\\" + c.drop), DropFor("caller", "20")) << what;
    EXPECT_EQ(platform.Listings(), 1u) << what;
  }
}

}  // namespace
}  // namespace yg
