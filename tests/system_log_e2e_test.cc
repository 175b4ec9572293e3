// What the built door sends to the system log, read through a preloaded
// stand-in for syslog(3) (tests/syslog_shim.c): one line for a run that
// ends in a handler, one for a level set, none otherwise; the screen and
// the files as without it.
#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::e2e {
namespace {

constexpr char kToday[] = "2026-12-22";
// The start of the line of a door that could not confine itself as meant.
constexpr char kUnconfined[] = "the door could not confine itself: ";

struct Case {
  std::string name;
  std::vector<std::string> config;  // "%D" is the drop directory; empty for none
  bool drop = true;
  int priority = 0;        // of the one line sent; 0 for none
  std::string start = {}, end = {};  // the line's start and end
  std::string screen = {};
};

TEST(SystemLog, DoorSendsOneLineForAFailureOrALevelSet) {
  const std::string config_handler = "the door ends in its configuration handler: error ";
  const std::string pass_handler = "the door ends in its door-pass handler: error ";
  const std::vector<std::string> good = {"%D", "reserved", "0", "0", "18", "20", "10"};
  const std::vector<Case> cases = {
      {.name = "level set", .config = good, .priority = LOG_USER | LOG_INFO,
       .start = "the door set the level to \"20\" in \"",
       .end = "/node1/DOOR.SYS\" and logged \"JANE CALLER has been set to Sec. level 20 on "
              "12-22-2026.\"",
       .screen = kBanner},
      {.name = "no configuration", .config = {}, .priority = LOG_USER | LOG_ERR,
       .start = config_handler + "53 File not found; file \"",
       .end = "/YEARGATE.CFG\"; operation: opening YEARGATE.CFG for reading",
       .screen = kConfigMessage},
      {.name = "level over two lines",
       .config = {"%D", "reserved", "0", "0", "18", "\"2\r\n0\"", "10"},
       .priority = LOG_USER | LOG_ERR, .start = config_handler + "5 Illegal function call; file \"",
       .end = "/YEARGATE.CFG\"; operation: checking entry 6 (PassLevel) of YEARGATE.CFG for "
              "a CR, LF or 1Ah byte, which would break DOOR.SYS",
       .screen = kConfigMessage},
      {.name = "no drop file", .config = good, .drop = false, .priority = LOG_USER | LOG_ERR,
       .start = pass_handler + "53 File not found; file \"",
       .end = "/node1/door.sys\"; operation: opening the drop file for reading",
       .screen = kPassMessage},
      {.name = "no such directory",
       .config = {"%D/gone", "reserved", "0", "0", "18", "20", "10"},
       .priority = LOG_USER | LOG_ERR, .start = pass_handler + "76 Path not found; file \"",
       .end = "/node1/gone/DOORFILE.TMP\"; operation: making DOORFILE.TMP, the node's lock",
       .screen = kPassMessage},
      {.name = "not managed", .config = {"%D", "reserved", "0", "0", "18", "30", "40"},
       .screen = kNotManaged},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::filesystem::path node = dir / "node1";
    std::filesystem::create_directory(node);
    if (!c.config.empty()) {
      std::vector<std::string> entries = c.config;
      if (entries[0].starts_with("%D")) entries[0].replace(0, 2, node.string());
      WriteFile(dir / "YEARGATE.CFG", JoinLines(entries));
    }
    if (c.drop) WriteFile(node / "DOOR.SYS", JoinLines(DropLines()));
    TempDir sent_dir;
    std::string sent = (sent_dir / "syslog").string();
    RunOptions options;
    options.date = kToday;
    options.syslog_file = sent;
    RunResult run = e2e::Run(dir.path(), options);
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.out, c.screen) << c.name;

    std::vector<std::string> calls = SplitLines(ReadFile(sent));
    // Connected at once, before the run: "openlog IDENT OPTION FACILITY".
    ASSERT_FALSE(calls.empty()) << c.name;
    EXPECT_EQ(calls.front(), "openlog yeargate " + std::to_string(LOG_PID | LOG_NDELAY) + " " +
                                 std::to_string(LOG_USER))
        << c.name;
    EXPECT_EQ(calls.back(), "closelog") << c.name;
    std::vector<std::string> lines;
    for (const std::string& call : calls) {
      // A kernel that cannot confine the door adds its own line.
      if (call.starts_with("syslog ") && call.find(kUnconfined) == std::string::npos) {
        lines.push_back(call.substr(7));
      }
    }
    if (c.priority == 0) {
      EXPECT_TRUE(lines.empty()) << c.name << ": " << lines.front();
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.name;
    std::string prefix = std::to_string(c.priority) + " " + c.start + dir.path().string();
    EXPECT_TRUE(lines[0].starts_with(prefix)) << c.name << "\n" << lines[0] << "\n" << prefix;
    EXPECT_TRUE(lines[0].ends_with(c.end)) << c.name << "\n" << lines[0] << "\n" << c.end;
  }
}

// A sysop pastes the file of a line into a shell: every line names it by
// its host path, as yeargate-check shows it, for the directories of
// docs/setup.md. Two nodes whose DOS names are the same (YEARGATE.-NO)
// are told apart, the separators are the host's, a name in UTF-8 stays
// readable, and a byte-order mark, which shows nothing, is written out.
TEST(SystemLog, LinesNameFilesByTheirHostPaths) {
  const std::string bom = "\xEF\xBB\xBF";
  struct PathCase {
    std::string name;
    std::string run_in;    // the directory the door runs in, from the root
    std::string drop_dir;  // line 1 of YEARGATE.CFG; "%R" is the root
    std::string drop_at;   // where DOOR.SYS is made, from the root; empty for none
    std::string line;      // after "PRIORITY "; "%R" is the root
    std::string link_to = {};  // DOOR.SYS a symbolic link to this file, from the root
  };
  const std::string set = "the door set the level to \"20\" in \"%R";
  const std::string logged =
      "\" and logged \"JANE CALLER has been set to Sec. level 20 on 12-22-2026.\"";
  const std::vector<PathCase> cases = {
      {"the first of two nodes", "srv/bbs/yeargate/node1", "%R/srv/bbs/yeargate-node1",
       "srv/bbs/yeargate-node1/DOOR.SYS", set + "/srv/bbs/yeargate-node1/DOOR.SYS" + logged},
      {"the second of two nodes", "srv/bbs/yeargate/node1", "%R/srv/bbs/yeargate-node2",
       "srv/bbs/yeargate-node2/DOOR.SYS", set + "/srv/bbs/yeargate-node2/DOOR.SYS" + logged},
      {"WWIV's lower-case door.sys", "srv/bbs/yeargate/node1", "%R/srv/bbs/wwiv/e/1/temp",
       "srv/bbs/wwiv/e/1/temp/door.sys", set + "/srv/bbs/wwiv/e/1/temp/door.sys" + logged},
      {"DropFileDir . in Synchronet's node directory", "srv/bbs/sbbs/node1", ".",
       "srv/bbs/sbbs/node1/DOOR.SYS", set + "/srv/bbs/sbbs/node1/DOOR.SYS" + logged},
      {"a relative DropFileDir with dots", "opt/bbs.v2.1/yeargate", "../node1",
       "opt/bbs.v2.1/node1/DOOR.SYS", set + "/opt/bbs.v2.1/node1/DOOR.SYS" + logged},
      {"a name in UTF-8", "srv/bbs/yeargate/node1", "%R/srv/bbs/\xC5\x81ukasz-node1",
       "srv/bbs/\xC5\x81ukasz-node1/DOOR.SYS", set + "/srv/bbs/\xC5\x81ukasz-node1/DOOR.SYS" + logged},
      {"a node with no drop file", "srv/bbs/yeargate/node1", "%R/srv/bbs/yeargate-node2", "",
       "the door ends in its door-pass handler: error 53 File not found; file \"%R"
       "/srv/bbs/yeargate-node2/door.sys\"; operation: opening the drop file for reading"},
      {"a node directory not there", "srv/bbs/yeargate/node1", "%R/srv/bbs/yeargate-node3", "",
       "the door ends in its door-pass handler: error 76 Path not found; file \"%R"
       "/srv/bbs/yeargate-node3/DOORFILE.TMP\"; operation: making DOORFILE.TMP, the node's lock"},
      // The DOS name answers both nodes, so it finds neither: the line names
      // what was written, not what DOS makes of it.
      {"the DOS name of both nodes", "srv/bbs/yeargate/node1", "%R/srv/bbs/YEARGATE.-NO", "",
       "the door ends in its door-pass handler: error 76 Path not found; file \"%R"
       "/srv/bbs/YEARGATE.-NO/DOORFILE.TMP\"; operation: making DOORFILE.TMP, the node's lock"},
      // The door puts its new file in the place of a link: the line names
      // the link's path, where the new level is, not the old target.
      {"a DOOR.SYS that is a link", "srv/bbs/yeargate/node1", "%R/srv/bbs/yeargate-node1",
       "srv/bbs/yeargate-node1/DOOR.SYS", set + "/srv/bbs/yeargate-node1/DOOR.SYS" + logged,
       "srv/bbs/drops/caller.sys"},
      // A configuration saved with a byte-order mark: the door takes it as
      // part of DropFileDir, a name relative to where it runs.
      {"a byte-order mark before DropFileDir", "srv/bbs/yeargate/node1",
       bom + "%R/srv/bbs/yeargate-node1", "srv/bbs/yeargate-node1/DOOR.SYS",
       "the door ends in its door-pass handler: error 76 Path not found; file \"%R"
       "/srv/bbs/yeargate/node1/\\xEF\\xBB\\xBF%R/srv/bbs/yeargate-node1/DOORFILE.TMP\"; "
       "operation: making DOORFILE.TMP, the node's lock"},
  };
  auto with_root = [](std::string text, const std::string& root) {
    for (size_t at; (at = text.find("%R")) != std::string::npos;) text.replace(at, 2, root);
    return text;
  };
  for (const PathCase& c : cases) {
    TempDir dir;
    const std::string root = dir.path().string();
    // Both nodes of the board are there, whichever the case uses.
    for (const char* node : {"srv/bbs/yeargate-node1", "srv/bbs/yeargate-node2"}) {
      std::filesystem::create_directories(dir / node);
    }
    std::filesystem::create_directories(dir / c.run_in);
    if (!c.drop_at.empty()) {
      std::filesystem::path drop = dir / c.drop_at;
      std::filesystem::create_directories(drop.parent_path());
      if (c.link_to.empty()) {
        WriteFile(drop, JoinLines(DropLines()));
      } else {
        std::filesystem::create_directories((dir / c.link_to).parent_path());
        WriteFile(dir / c.link_to, JoinLines(DropLines()));
        std::filesystem::create_symlink(dir / c.link_to, drop);
      }
    }
    WriteFile(dir / c.run_in / "YEARGATE.CFG",
              JoinLines({with_root(c.drop_dir, root), "reserved", "0", "0", "18", "20", "10"}));
    TempDir sent_dir;
    RunOptions options;
    options.date = kToday;
    options.syslog_file = (sent_dir / "syslog").string();
    e2e::Run(dir / c.run_in, options);
    std::vector<std::string> lines;
    for (const std::string& call : SplitLines(ReadFile(sent_dir / "syslog"))) {
      if (call.starts_with("syslog ") && call.find(kUnconfined) == std::string::npos) {
        lines.push_back(call.substr(call.find(' ', 7) + 1));
      }
    }
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0], with_root(c.line, root)) << c.name;
  }
}

// With the real syslog(3) and no system log to reach (no /dev/log, or one
// that is no socket), the door says nothing of it: the screen, the exit code
// and the files are as ever, and standard error stays empty.
TEST(SystemLog, UnreachableLogIsSkippedSilently) {
  std::string hide;
  if (std::filesystem::exists("/dev/log")) {
    if (std::system("unshare -m true > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "/dev/log is there and cannot be hidden (no mount namespace)";
    }
    hide = "unshare -m sh -c 'mount --bind /dev/null /dev/log && exec \"$0\"' ";
  }
  for (bool level_set : {false, true}) {
    TempDir dir;
    std::filesystem::path node = dir / "node1";
    std::filesystem::create_directory(node);
    if (level_set) {
      WriteFile(dir / "YEARGATE.CFG",
                JoinLines({node.string(), "reserved", "0", "0", "18", "20", "10"}));
      WriteFile(node / "DOOR.SYS", JoinLines(DropLines()));
    }
    // Run without the stand-in that the other runs preload.
    std::string command = "cd '" + dir.path().string() + "' && env -u LD_PRELOAD " + hide + "'" +
                          ProgramPath("yeargate") + "' < /dev/null > out 2> err";
    int status = std::system(command.c_str());
    EXPECT_EQ(status >> 8, 0) << level_set;
    EXPECT_EQ(ReadFile(dir / "out"), level_set ? kBanner : kConfigMessage) << level_set;
    EXPECT_EQ(ReadFile(dir / "err"), "") << level_set;
    if (level_set) {
      EXPECT_NE(ReadFile(dir / "YEARGATE.LOG").find("has been set to Sec. level 20"),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace yg::e2e
