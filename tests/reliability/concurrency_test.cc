// Many nodes at once: 64 doors started together, one per node directory,
// sharing one YEARGATE.CFG and one YEARGATE.LOG linked into every node, over
// many rounds, with some doors killed at random moments. And a double
// launch: four doors started together on one node, over hundreds of rounds.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "fuzz/door_harness.h"
#include "reliability/bbs_fixture.h"
#include "reliability/door_process.h"

namespace yg::reliability {
namespace {

// Each started door keeps a pipe open in the test process until FinishDoor, so a round holds this
// many descriptors at once.
constexpr int kNodes = 64;

// Zero, negative and non-numeric values all give the fallback, so a setting cannot ask for no
// rounds or for seed 0.
int Setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// The name is unique to a round and node, so a log line can be traced to the door that wrote it;
// the dash keeps 1-12 apart from 11-2.
std::string Caller(int round, int node) {
  return "CALLER " + std::to_string(round) + "-" + std::to_string(node);
}

// Each round writes fresh drop files, starts all the doors, kills a few, waits for all of them and
// then checks the shared log before the single nodes.
TEST(ManyNodes, SixtyFourDoorsShareOneConfigurationAndOneLog) {
  const int rounds = Setting("YEARGATE_STRESS_ROUNDS", 20);
  const unsigned seed = static_cast<unsigned>(Setting("YEARGATE_STRESS_SEED", 1996));
  std::mt19937 random(seed);

  e2e::TempDir dir;
  const std::filesystem::path log_path = dir / "YEARGATE.LOG";
  // The directory is "." because each door runs inside its own node directory, so one shared file
  // serves them all.
  WriteFile(dir / "YEARGATE.CFG", JoinLines({".", "reserved", "0", "0", "18", "20", "10"}));
  std::vector<std::filesystem::path> nodes;
  for (int n = 0; n < kNodes; ++n) {
    std::filesystem::path node = dir / ("node" + std::to_string(n));
    std::filesystem::create_directory(node);
    std::filesystem::create_symlink(dir / "YEARGATE.CFG", node / "YEARGATE.CFG");
    // While the log is removed this link points at nothing, and the door that makes the log has to
    // do so through it.
    std::filesystem::create_symlink(log_path, node / "YEARGATE.LOG");
    nodes.push_back(node);
  }

  int runs = 0, killed = 0, survived = 0, killed_logged = 0;
  std::string log_before;
  auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    // Every other round starts without the log, so the doors race to make it.
    if (round % 2 == 0) {
      std::filesystem::remove(log_path);
      // The text to compare against must go with the file, or the prefix check below would fail on
      // the new log.
      log_before.clear();
    }
    std::vector<std::string> old_drop(kNodes), new_drop(kNodes);
    for (int n = 0; n < kNodes; ++n) {
      std::vector<std::string> lines = DropLines(Caller(round, n));
      old_drop[n] = JoinLines(lines);
      lines[14] = "20";
      new_drop[n] = JoinLines(lines);
      WriteFile(nodes[n] / "DOOR.SYS", old_drop[n]);
      // A door killed in the last round may have left this behind.
      std::filesystem::remove(nodes[n] / "DOORFILE.TMP");
    }
    // About one door in eight is killed, somewhere in its first 8 ms, while
    // most doors are still at work.
    std::vector<int> kill_after_us(kNodes, -1);
    // -1 means the door is left alone. The seed fixes which doors are picked and their delays,
    // though not how far a door has got when the signal comes.
    for (int n = 0; n < kNodes; ++n) {
      if (random() % 8 == 0) kill_after_us[n] = static_cast<int>(random() % 8000);
    }
    std::vector<RunningDoor> doors;
    for (int n = 0; n < kNodes; ++n) doors.push_back(StartDoor(nodes[n], ShimEnvironment(kDate)));
    auto launched = std::chrono::steady_clock::now();
    std::vector<std::pair<int, int>> kills;
    for (int n = 0; n < kNodes; ++n) {
      if (kill_after_us[n] >= 0) kills.push_back({kill_after_us[n], n});
    }
    // The delays are waited out in turn, so they must rise: with 7000 before 500, the second door
    // would be killed 6.5 ms late.
    std::sort(kills.begin(), kills.end());
    // The delays count from the last start, so doors started earlier have run a little longer. A
    // door that has already ended is not yet waited for, so its pid cannot have passed to another
    // process.
    for (const auto& [after, n] : kills) {
      std::this_thread::sleep_until(launched + std::chrono::microseconds(after));
      ::kill(doors[n].pid, SIGKILL);
    }
    std::vector<DoorExit> exits;
    // The exits are gathered in starting order, so exits[n] belongs to node n.
    for (RunningDoor& door : doors) exits.push_back(FinishDoor(door));
    runs += kNodes;

    // The log: what it held before, then whole lines of this round's
    // callers, each at most once, every surviving door's exactly once.
    std::string log = std::filesystem::exists(log_path) ? ReadFile(log_path) : "";
    // A log shorter than before fails here as well. The test must stop at that point, because the
    // substr below would throw.
    ASSERT_EQ(log.compare(0, log_before.size(), log_before), 0) << "round " << round
                                                                << ": earlier lines changed";
    std::string added = log.substr(log_before.size());
    std::map<std::string, int> lines_of;
    size_t at = 0;
    while (at < added.size()) {
      size_t end = added.find("\r\n", at);
      // Going on without a line end would make the length and the next position wrap around.
      ASSERT_NE(end, std::string::npos) << "round " << round << ": a partial last line";
      std::string line = added.substr(at, end + 2 - at);
      bool known = false;
      // The whole line is compared with the one expected of each node, so two lines written into
      // each other match none of them.
      for (int n = 0; n < kNodes && !known; ++n) {
        if (line == LogLine(Caller(round, n), "20")) {
          ++lines_of[Caller(round, n)];
          known = true;
        }
      }
      ASSERT_TRUE(known) << "round " << round << ": a broken line \"" << fuzz::Escaped(line)
                         << "\"";
      at = end + 2;
    }
    for (int n = 0; n < kNodes; ++n) {
      std::string what = "round " + std::to_string(round) + ", node " + std::to_string(n);
      // A caller without a line gets a count of 0 here.
      int count = lines_of[Caller(round, n)];
      EXPECT_LE(count, 1) << what << ": the line is there twice";
      std::string drop = ReadFile(nodes[n] / "DOOR.SYS");
      // What counts is how the door ended, not whether a kill was planned: a door that finished
      // before its signal must pass the survivor's checks.
      if (exits[n].signal == SIGKILL) {
        ++killed;
        killed_logged += count;
        // The line and the drop file are checked separately, since a kill may fall after the line
        // is logged and before DOOR.SYS is replaced.
        EXPECT_TRUE(drop == old_drop[n] || drop == new_drop[n]) << what << ": DOOR.SYS broken";
      } else {
        ++survived;
        EXPECT_EQ(exits[n].exit_code, 0) << what;
        EXPECT_EQ(exits[n].out, fuzz::kBannerText) << what;
        EXPECT_EQ(count, 1) << what << ": the line is missing";
        EXPECT_EQ(drop, new_drop[n]) << what;
      }
      for (const auto& entry : std::filesystem::directory_iterator(nodes[n])) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "DOOR.SYS" || name == "DOORFILE.TMP" || name == "YEARGATE.CFG" ||
                    name == "YEARGATE.LOG")
            << what << ": stray " << name;
      }
    }
    // Round 1 must keep the lines of round 0; round 2 starts again from no log.
    log_before = log;
    // The EXPECT checks do not stop the test, so the loop ends here and leaves the files and
    // messages of the first bad round.
    if (::testing::Test::HasFailure()) break;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[figures] concurrency: %d rounds x %d nodes = %d runs (seed %u) in %.1f s; "
              "%d killed at random (%d of them had logged), %d survived, every survivor's "
              "line once and its DOOR.SYS new; no line lost, broken or doubled\n",
              rounds, kNodes, runs, seed, seconds, killed, killed_logged, survived);
}

// Four doors for one node at once take their turns: every one of them reads
// the DOOR.SYS the one before it left, so each round ends with the drop file
// whole and one log line for each door, all of which set the level.
TEST(OneNode, FourDoorsStartedTogetherTakeTurns) {
  const int rounds = Setting("YEARGATE_DOUBLE_LAUNCH_ROUNDS", 300);
  constexpr int kDoors = 4;
  e2e::TempDir dir;
  const std::filesystem::path drop_path = dir / "DOOR.SYS";
  const std::filesystem::path log_path = dir / "YEARGATE.LOG";
  WriteFile(dir / "YEARGATE.CFG", JoinLines({".", "reserved", "0", "0", "18", "20", "10"}));
  int runs = 0, broken = 0, wrong_logs = 0;
  auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> lines = DropLines(Caller(round, 0));
    std::string old_drop = JoinLines(lines);
    lines[14] = "20";
    std::string new_drop = JoinLines(lines);
    WriteFile(drop_path, old_drop);
    // The log starts empty in each round, so it can be compared whole with the expected lines.
    std::filesystem::remove(log_path);
    std::vector<RunningDoor> doors;
    // All four doors are started before the first is waited for, so that they overlap.
    for (int d = 0; d < kDoors; ++d) doors.push_back(StartDoor(dir.path(), ShimEnvironment(kDate)));
    int finished = 0;
    for (RunningDoor& door : doors) {
      DoorExit exit = FinishDoor(door);
      ++runs;
      EXPECT_EQ(exit.exit_code, 0) << "round " << round;
      EXPECT_EQ(exit.out, fuzz::kBannerText) << "round " << round;
      // A door that ended badly is reported above and not expected in the log, so its absent line
      // is not counted as a second fault.
      if (exit.exit_code == 0 && exit.out == fuzz::kBannerText) ++finished;
    }
    std::string drop = ReadFile(drop_path);
    std::string log = std::filesystem::exists(log_path) ? ReadFile(log_path) : "";
    std::string expected_log;
    // The doors serve the same caller and write identical lines, so the order of their turns does
    // not matter: four good doors give the same line four times.
    for (int d = 0; d < finished; ++d) expected_log += LogLine(Caller(round, 0), "20");
    if (drop != new_drop) ++broken;
    if (log != expected_log) ++wrong_logs;
    EXPECT_EQ(drop, new_drop) << "round " << round << ": DOOR.SYS not whole";
    EXPECT_EQ(log, expected_log) << "round " << round << ": not one line per door";
    // No door is killed in this test, so none has an excuse to leave its temporary file.
    EXPECT_FALSE(std::filesystem::exists(dir / "DOORFILE.TMP")) << "round " << round;
    if (::testing::Test::HasFailure()) break;
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("[figures] double launch: %d rounds x %d doors on one node = %d runs in %.1f s; "
              "DOOR.SYS not whole in %d rounds, the log not one line per door in %d\n",
              rounds, kDoors, runs, seconds, broken, wrong_logs);
}

}  // namespace
}  // namespace yg::reliability
