// The built yeargate-check's command line on real files: a caller's record
// from another file, several directories in one call, the JSON document,
// the diagnostics of a DropFileDir that cannot be reached, and that no mode
// writes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "e2e_support.h"

namespace yg::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kToday[] = "2026-12-22";

RunResult Check(const fs::path& cwd, std::vector<std::string> args, int uid = -1) {
  RunOptions options{.date = kToday, .args = std::move(args), .program = "yeargate-check"};
  options.uid = uid;
  options.gid = uid;
  return Run(cwd, options);
}

// With `limit1` alone set, the gate turns round: the door works, the check warns.
std::string Config(const std::string& drop_dir, const std::string& limit1 = "0") {
  return JoinLines({drop_dir, "r", "0", limit1, limit1 == "0" ? "18" : "0", "20", "10"});
}

std::string Drop(std::map<int, std::string> changes = {}) {
  auto lines = DropLines();
  for (const auto& [n, v] : changes) lines[static_cast<size_t>(n - 1)] = v;
  return JoinLines(lines);
}

// Every entry under a directory with its bytes and permissions.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string key = fs::relative(entry.path(), root).string();
    auto perms = static_cast<unsigned>(entry.symlink_status().permissions());
    files[key] = std::to_string(perms) + ":" +
                 (entry.is_regular_file() ? ReadFile(entry.path()) : std::string("<dir>"));
  }
  return files;
}

// The line of the report that starts with `label` (after its indent).
std::string Line(const std::string& out, const std::string& label) {
  size_t at = out.find("  " + label + " ");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

// A board: bbs/nodeN/YEARGATE.CFG naming bbs/nodeN/drop as the drop file's
// directory, each with or without a DOOR.SYS.
struct Board {
  TempDir root;
  fs::path Node(const std::string& name, const std::string& drop = "",
                const std::string& limit1 = "0") {
    fs::path node = root / name;
    fs::create_directories(node / "drop");
    WriteFile(node / "YEARGATE.CFG", Config((node / "drop").string(), limit1));
    if (!drop.empty()) WriteFile(node / "drop" / "DOOR.SYS", drop);
    return node;
  }
};

TEST(CheckCli, DropFileStandsInForTheNodesOwnWritingNothing) {
  Board board;
  fs::path empty = board.Node("empty");
  fs::path live = board.Node("live", Drop({{15, "30"}}));  // a caller the door leaves alone
  fs::path caller = board.root / "caller.sys";
  WriteFile(caller, Drop());
  auto before = Snapshot(board.root.path());

  for (const fs::path& node : {empty, live}) {
    RunResult run = Check(node, {"--drop-file", caller.string()});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("sets the level to \"20\""), std::string::npos) << run.out;
    EXPECT_EQ(Line(run.out, "  read from"),
              "    read from           " + caller.string() + " (--drop-file), in its place")
        << run.out;
    EXPECT_NE(run.out.find("  level (line 15)       \"10\"\n"), std::string::npos) << run.out;
  }
  // Given as --drop-file=FILE, relative to where the call starts.
  RunResult run = Check(board.root.path(), {"--drop-file=caller.sys", "live"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find(caller.string() + " (--drop-file)"), std::string::npos) << run.out;
  EXPECT_EQ(Snapshot(board.root.path()), before);

  // Without it, the live node's own caller is the one read.
  run = Check(live, {});
  EXPECT_NE(run.out.find("leaves the caller alone"), std::string::npos) << run.out;
  // No drop file's directory: nothing can stand in for its drop file.
  fs::remove(empty / "drop");
  run = Check(empty, {"--drop-file", caller.string()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.out.find("read from           nothing: " + caller.string()), std::string::npos)
      << run.out;
  // A FILE that cannot be read is bad usage.
  run = Check(live, {"--drop-file", (board.root / "nowhere.sys").string()});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
}

TEST(CheckCli, SeveralDirectoriesOneReportEachWorstStatus) {
  Board board;
  board.Node("good", Drop());
  board.Node("bad");  // no DOOR.SYS: the door-pass handler
  board.Node("warned", Drop(), "18");  // only AgeLimit1: the door works, the check warns
  struct Call {
    std::vector<std::string> dirs;
    int exit_code;
  };
  const std::vector<Call> calls = {
      {{"good"}, 0},
      {{"good", "bad"}, 1},
      {{"bad", "good"}, 1},
      {{"good", "bad", "missing"}, 1},
      {{"missing", "good"}, 2},
      {{"good", "warned"}, 3},
      {{"warned", "missing"}, 2},
      {{"missing", "bad", "warned"}, 1},
  };
  for (const Call& c : calls) {
    RunResult run = Check(board.root.path(), c.dirs);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.dirs.front() << "\n" << run.out;
    // Each directory that can be entered, headed by its name, in order.
    size_t at = 0;
    for (const std::string& dir : c.dirs) {
      size_t head = run.out.find("Yeargate check of " + dir + "\n");
      if (dir == "missing") {
        EXPECT_EQ(head, std::string::npos);
        continue;
      }
      ASSERT_NE(head, std::string::npos) << dir << "\n" << run.out;
      EXPECT_GE(head, at) << dir;
      at = head;
      std::string verdict = dir == "bad" ? "ends in its door-pass handler" : "sets the level";
      size_t next = run.out.find("Yeargate check of ", head + 1);
      EXPECT_NE(run.out.substr(head, next - head).find(verdict), std::string::npos)
          << dir << "\n" << run.out;
    }
  }
}

TEST(CheckCli, JsonHoldsEveryDirectorysFacts) {
  Board board;
  fs::path good = board.Node("good", Drop({{10, "REN\x82 CALLER"}}));  // 82h: é in code page 437
  fs::path bad = board.Node("bad");
  RunResult run = Check(board.root.path(), {"--json", "good", "bad", "missing"});
  EXPECT_EQ(run.exit_code, 1);
  json doc = json::parse(run.out);  // throws on anything but one valid document
  EXPECT_EQ(doc["format"], 1);
  EXPECT_EQ(doc["program"], "yeargate-check");
  EXPECT_EQ(doc["exit_status"], 1);
  ASSERT_EQ(doc["directories"].size(), 3u);

  const json& g = doc["directories"][0];
  EXPECT_EQ(g["directory"], "good");
  EXPECT_EQ(g["entered"], true);
  EXPECT_EQ(g["exit_status"], 0);
  EXPECT_EQ(g["host_directory"], (good / "").string());
  ASSERT_EQ(g["entries"].size(), 7u);
  EXPECT_EQ(g["entries"][0]["name"], "DropFileDir");
  EXPECT_EQ(g["entries"][0]["text"], (good / "drop").string());
  EXPECT_EQ(g["entries"][4]["name"], "AgeLimit2");
  EXPECT_EQ(g["entries"][4]["value"], 18.0);
  EXPECT_EQ(g["entries"][4]["text"], nullptr);
  EXPECT_EQ(g["entries"][5]["text"], "20");
  ASSERT_EQ(g["files"].size(), 4u);
  const json& drop = g["files"][1];
  EXPECT_EQ(drop["role"], "drop_file");
  EXPECT_EQ(drop["host_path"], (good / "drop" / "DOOR.SYS").string());
  EXPECT_EQ(drop["exists"], true);
  std::string canonical = drop["canonical"];
  EXPECT_TRUE(canonical.starts_with("C:\\") && canonical.ends_with("\\DROP\\DOOR.SYS") &&
              canonical.find('/') == std::string::npos)
      << canonical;
  EXPECT_EQ(g["files"][0]["role"], "configuration");
  EXPECT_EQ(g["files"][2]["role"], "temporary_file");
  EXPECT_EQ(g["files"][3]["role"], "log");
  EXPECT_EQ(g["caller"]["name"], "REN\u00E9 CALLER");
  EXPECT_EQ(g["caller"]["level"], "10");
  EXPECT_EQ(g["caller"]["birth_date"], "05/12/70");
  EXPECT_EQ(g["today"], "12-22-2026");
  EXPECT_EQ(g["age"]["years"], 56.0);
  EXPECT_EQ(g["age"]["birth_known"], true);
  EXPECT_EQ(g["verdict"], "level_set");
  EXPECT_EQ(g["level"]["managed"], true);
  EXPECT_EQ(g["level"]["new"], "20");
  EXPECT_EQ(g["level"]["log_line"], "REN\u00E9 CALLER has been set to Sec. level 20 on 12-22-2026.");
  EXPECT_EQ(g["error"], nullptr);
  EXPECT_EQ(g["drop_file"]["layout"], "standard");
  EXPECT_EQ(g["drop_file"]["lines"], 52);
  EXPECT_TRUE(g["warnings"].is_array());
  // The account checked as, and what the host offers beyond the files.
  EXPECT_TRUE(g["account"]["name"].is_string() && !g["account"]["name"].get<std::string>().empty())
      << g["account"];
  EXPECT_TRUE(g["account"]["root"].is_boolean());
  EXPECT_EQ(g["account"]["as"], nullptr);
  EXPECT_TRUE(g["system_log"]["reachable"].is_boolean());
  EXPECT_EQ(g["system_log"]["why_not"].is_null(), g["system_log"]["reachable"].get<bool>());
  EXPECT_EQ(g["drop_link_target"], nullptr);
  EXPECT_TRUE(g["apply"].is_array() && g["apply"].empty());

  const json& b = doc["directories"][1];
  EXPECT_EQ(b["exit_status"], 1);
  EXPECT_EQ(b["verdict"], "door_pass_handler");
  EXPECT_EQ(b["caller"], nullptr);
  ASSERT_TRUE(b["error"].is_object()) << b.dump(2);
  EXPECT_EQ(b["error"]["number"], 53);
  EXPECT_EQ(b["error"]["text"], "File not found");
  EXPECT_EQ(b["error"]["step"], "open_drop");
  EXPECT_EQ(b["error"]["operation"], "opening the drop file for reading");
  EXPECT_TRUE(std::string(b["error"]["file"]).ends_with("\\DROP\\DOOR.SYS")) << b["error"];
  EXPECT_EQ(b["error"]["foreseen"], false);

  const json& m = doc["directories"][2];
  EXPECT_EQ(m["directory"], "missing");
  EXPECT_EQ(m["entered"], false);
  EXPECT_EQ(m["exit_status"], 2);
  EXPECT_NE(std::string(m["refused"]).find("cannot enter missing"), std::string::npos);
  EXPECT_EQ(m["verdict"], nullptr);
}

#ifndef _WIN32
TEST(CheckCli, JsonKeepsBytesThatAreNoUtf8) {
  TempDir root;
  // A directory name that is no UTF-8 (Latin-1 é), and one with a literal "\x".
  fs::path node = root / "caf\xE9";
  fs::create_directories(node);
  WriteFile(node / "YEARGATE.CFG", Config("."));
  WriteFile(node / "DOOR.SYS", Drop());
  RunResult run = Check(root.path(), {"--json", "caf\xE9"});
  json doc = json::parse(run.out);
  const json& d = doc["directories"][0];
  EXPECT_EQ(d["directory"], "caf\\xE9");
  EXPECT_EQ(d["files"][0]["host_path"], (root / "caf").string() + "\\xE9/YEARGATE.CFG");
}
#endif

// Lays out a node whose DropFileDir is `drop_dir` (%R: the test's root),
// runs the check and returns its output.
struct Mended {
  std::string name;
  std::string drop_dir;
  std::vector<std::string> make = {};   // directories under the root
  std::vector<std::string> facts = {};  // pieces of the output, %R the root
  std::vector<std::string> absent = {};
  bool unprivileged = false;      // run as nobody, the last directory made closed (0700)
  std::string fail_level = "10";
};

TEST(CheckCli, TellsWhatStopsTheWayToTheDropFile) {
  const std::vector<Mended> cases = {
      {.name = "several entries answer",
       .drop_dir = "%R/amb/node1",
       .make = {"amb/Node1", "amb/NODE1"},
       .facts = {"    status              not found: several entries in %R/amb answer to node1: ",
                 "  why                   several entries in %R/amb answer to node1: "},
       .absent = {"does not exist"}},
      {.name = "first missing part",
       .drop_dir = "%R/bbs/nodeX/drop",
       .make = {"bbs/node1/drop"},
       .facts = {"  why                   the directory %R/bbs/nodeX does not exist: %R/bbs holds "
                 "nothing named nodeX (in any letter case)\n"}},
      {.name = "a file on the way",
       .drop_dir = "%R/bbs/afile/drop",
       .make = {"bbs"},
       .facts = {"  why                   %R/bbs/afile is a file, not a directory\n"}},
      {.name = "DOS names with DOS separators, host paths with the host's",
       .drop_dir = "%R/bbs/node1-long-name",
       .make = {"bbs/node1-long-name"},
       .facts = {"    host path           %R/bbs/node1-long-name/DOORFILE.TMP\n"}},
      {.name = "a drive this host does not have",
       .drop_dir = "E:\\BBS\\NODE1",
       .facts = {"DropFileDir names drive E:, but this host has drive C: alone"}},
      {.name = "a trailing tab, escaped",
       .drop_dir = "%R/bbs",
       .make = {"bbs"},
       .facts = {"  7 FailLevel           \"10\\x09\"\n",
                 "warning: FailLevel \"10\\x09\" ends in a tab or blank"},
       .absent = {"\t", "shifted"},
       .fail_level = "10\t"},
  };
#ifndef _WIN32
  std::vector<Mended> all = cases;
  all.push_back({.name = "a directory this user cannot enter",
                 .drop_dir = "%R/bbs/node1",
                 .make = {"bbs/node1"},
                 .facts = {"    status              not found: this user may not enter the "
                           "directory %R/bbs/node1 (no search permission, x, there)\n",
                           "  why                   this user may not enter the directory "
                           "%R/bbs/node1 (no search permission, x, there)\n"},
                 .absent = {"there is no DOOR.SYS"},
                 .unprivileged = true});
  // A DOS path, as a board moved from DOS names it: C: is the root here.
  all.push_back({.name = "a DOS drive path on a POSIX host",
                 .drop_dir = "C:\\YGNOSUCH\\NODE1",
                 .facts = {"  why                   the directory /YGNOSUCH does not exist: / "
                           "holds nothing named YGNOSUCH (in any letter case). DropFileDir "
                           "\"C:\\YGNOSUCH\\NODE1\" is a DOS path, and on this host C: is the "
                           "root, /: write the Linux path of that directory"}});
#else
  const std::vector<Mended>& all = cases;
#endif
  for (const Mended& c : all) {
#ifndef _WIN32
    if (c.unprivileged && ::geteuid() != 0) continue;  // setpriv needs root
#else
    if (c.drop_dir.starts_with("E:")) continue;  // a real drive there
    if (c.name == "several entries answer") continue;  // no case twins there
#endif
    TempDir root;
    // %R the root; '/' the host's separator.
    auto fill = [&](std::string text) {
#ifdef _WIN32
      std::replace(text.begin(), text.end(), '/', '\\');
#endif
      for (size_t at; (at = text.find("%R")) != std::string::npos;) {
        text.replace(at, 2, root.path().string());
      }
      return text;
    };
    for (const std::string& d : c.make) fs::create_directories(root / d);
    fs::create_directories(root / "door");
    WriteFile(root / "door" / "YEARGATE.CFG",
              JoinLines({fill(c.drop_dir), "r", "0", "0", "18", "20", c.fail_level}));
    if (c.name.starts_with("a trailing tab")) WriteFile(root / "bbs" / "DOOR.SYS", Drop());
    if (c.name == "a file on the way") WriteFile(root / "bbs" / "afile", "");
    int uid = -1;
    if (c.unprivileged) {
      fs::permissions(root.path(), fs::perms::all, fs::perm_options::add);
      for (const char* d : {"door", "bbs"}) {
        fs::permissions(root / d, fs::perms::all, fs::perm_options::add);
      }
      fs::permissions(root / c.make.back(), fs::perms::owner_all, fs::perm_options::replace);
      uid = 65534;
    }
    auto before = Snapshot(root.path());
    RunResult run = Check(root / "door", {}, uid);
    EXPECT_EQ(Snapshot(root.path()), before) << c.name;
    for (const std::string& fact : c.facts) {
      EXPECT_NE(run.out.find(fill(fact)), std::string::npos)
          << c.name << ": " << fill(fact) << "\n" << run.out;
    }
    for (const std::string& absent : c.absent) {
      EXPECT_EQ(run.out.find(absent), std::string::npos) << c.name << ": " << absent << "\n"
                                                         << run.out;
    }
    // No DOS name is shown with the host's separator, nor a host path with DOS's.
    for (const char* label : {"  file ", "  drop file ", "  temporary file ", "  log "}) {
      size_t at = 0;
      while ((at = run.out.find(label, at)) != std::string::npos) {
        std::string line = run.out.substr(at, run.out.find('\n', at) - at);
        EXPECT_EQ(line.find('/'), std::string::npos) << c.name << ": " << line;
        at += line.size();
      }
    }
#ifndef _WIN32
    size_t at = 0;
    while ((at = run.out.find("host path ", at)) != std::string::npos) {
      std::string line = run.out.substr(at, run.out.find('\n', at) - at);
      EXPECT_EQ(line.find('\\'), std::string::npos) << c.name << ": " << line;
      at += line.size();
    }
#endif
  }
}

#ifndef _WIN32
// The calls that would change a file, and the writes to anything but the
// standard output and error, in a trace of the check.
std::vector<std::string> WritingCalls(const std::string& trace) {
  std::vector<std::string> found;
  // The descriptors of files: what an open returned. Writes to anything
  // else (standard output, a sanitizer's probes of memory through a pipe
  // of its own) change no file.
  std::set<int> file_fds;
  size_t start = 0;
  while (start < trace.size()) {
    size_t end = trace.find('\n', start);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(start, end - start);
    start = end + 1;
    // "PID call(args) = result", the PID left out.
    std::string call = line.substr(line.find(' ') + 1);
    auto is = [&](const char* name) { return call.starts_with(std::string(name) + "("); };
    bool opens = is("open") || is("openat") || is("openat2") || is("creat");
    bool writes_fd = is("write") || is("writev") || is("pwrite64") || is("pwritev") ||
                     is("pwritev2");
    bool changes = is("rename") || is("renameat") || is("renameat2") || is("unlink") ||
                   is("unlinkat") || is("ftruncate") || is("truncate") || is("fchmod") ||
                   is("fchmodat") || is("chmod") || is("fchown") || is("chown") ||
                   is("lchown") || is("fchownat") || is("mkdir") || is("mkdirat") ||
                   is("rmdir") || is("link") || is("linkat") || is("symlink") ||
                   is("symlinkat") || is("utimensat") || is("fallocate");
    // The one open for writing: the log's writers' lock, which only who may
    // write the log may open (it has write permissions alone), opened as it
    // is to ask whether another process holds it; never made, cut or written.
    bool lock_probe = opens && call.find(".lock\", O_WRONLY|") != std::string::npos &&
                      call.find("O_CREAT") == std::string::npos &&
                      call.find("O_TRUNC") == std::string::npos;
    size_t result = call.rfind(" = ");
    if (opens && result != std::string::npos && call.compare(result + 3, 1, "-") != 0) {
      file_fds.insert(std::atoi(call.c_str() + result + 3));
    }
    if (is("close")) file_fds.erase(std::atoi(call.c_str() + 6));
    if (lock_probe) continue;
    if (opens && (call.find("O_WRONLY") != std::string::npos ||
                  call.find("O_RDWR") != std::string::npos ||
                  call.find("O_CREAT") != std::string::npos ||
                  call.find("O_TRUNC") != std::string::npos)) {
      found.push_back(line);
    } else if (writes_fd &&
               file_fds.count(std::atoi(call.c_str() + call.find('(') + 1)) > 0) {
      found.push_back(line);
    } else if (changes) {
      found.push_back(line);
    }
  }
  return found;
}

TEST(CheckCli, WritesNothingInEveryMode) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  Board board;
  board.Node("good", Drop());
  board.Node("bad");
  fs::path caller = board.root / "caller.sys";
  WriteFile(caller, Drop());
  // A stale temporary file and a log: the door would remove the one and
  // append to the other.
  WriteFile(board.root / "good" / "drop" / "DOORFILE.TMP", "stale");
  WriteFile(board.root / "good" / "YEARGATE.LOG", "earlier line\r\n");
  TempDir traces;
  const std::vector<std::vector<std::string>> modes = {
      {"good"},
      {"--drop-file", caller.string(), "bad"},
      {"good", "bad", "missing"},
      {"--json", "good", "bad"},
      {"--json", "--drop-file", caller.string(), "good", "bad"},
  };
  auto before = Snapshot(board.root.path());
  for (size_t i = 0; i < modes.size(); ++i) {
    fs::path trace = traces / ("trace" + std::to_string(i));
    std::string command = "cd '" + board.root.path().string() + "' && strace -f -qq -o '" +
                          trace.string() + "' '" + ProgramPath("yeargate-check") + "'";
    for (const std::string& arg : modes[i]) command += " '" + arg + "'";
    command += " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    ASSERT_NE(status, -1);
    std::string all = ReadFile(trace);
    ASSERT_NE(all.find("execve("), std::string::npos) << all;
    ASSERT_NE(all.find("YEARGATE.CFG"), std::string::npos) << "the trace shows no run";
    EXPECT_EQ(WritingCalls(all), std::vector<std::string>{}) << modes[i].front();
  }
  EXPECT_EQ(Snapshot(board.root.path()), before);
}
#endif

#ifndef _WIN32
// --as drops root for the BBS's account before anything is looked at; an
// account that is not root may not take another's, not even root's.
TEST(CheckCli, AsIsRootsAloneToGive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another account";
  Board board;
  fs::path node = board.Node("node1", Drop());
  ::chmod(board.root.path().c_str(), 0755);
  TempDir errors;
  RunOptions options{.date = kToday, .args = {"--as", "root"}, .program = "yeargate-check"};
  options.uid = 65534;
  options.gid = 65534;
  options.stderr_file = errors / "stderr";
  RunResult run = e2e::Run(node, options);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(ReadFile(errors / "stderr").find("--as needs root, which alone may become another "
                                             "account: run yeargate-check as root instead"),
            std::string::npos)
      << ReadFile(errors / "stderr");
  // From root, the account's own view: it may not write the node root made.
  run = Check(node, {"--as", "65534"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_NE(run.out.find("  checked as            nobody (uid 65534, gid 65534), by --as\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("the check runs as root"), std::string::npos) << run.out;
}
#endif

#ifndef _WIN32
// The yeargate-apply section shows this caller's own command and whether it
// would run; a level the file does not list is applied nothing, without a
// warning, as yeargate-apply does; a file with a problem exits 3.
TEST(CheckCli, ApplySectionTellsThisCallersCommand) {
  struct Case {
    std::string name;
    std::string apply;  // YEARGATE.APPLY; %B an existing directory
    std::vector<std::string> facts;
    std::vector<std::string> absent;
    int exit_code;
  };
  const std::vector<Case> cases = {
      {"a listed level", "package = wwiv\ntool = /bin/true\nbbs = %B\nlevel.20 = 3\n",
       {"level 20: /bin/true --bbsdir=%B users asv --user=14 --asv=3\n",
        "this caller (user \"14\", \"JANE\") at level \"20\": runs /bin/true --bbsdir=%B users "
        "asv --user=14 --asv=3\n"},
       {"<user number", "warning: "}, 0},
      {"an unlisted level", "package = wwiv\ntool = /bin/true\nbbs = %B\nlevel.30 = 3\n",
       {"this caller (user \"14\", \"JANE\") at level \"20\": nothing is applied (",
        "), and that is no error\n"},
       {"<user number", "warning: "}, 0},
      {"a file with a problem", "package = wwiv\npakage = x\ntool = /bin/true\nlevel.20 = 3\n",
       {"warning: "}, {}, 3},
  };
  for (const Case& c : cases) {
    Board board;
    fs::path node = board.Node("node1", Drop({{26, "14"}, {36, "JANE"}}));
    auto fill = [&](std::string text) {
      for (size_t at; (at = text.find("%B")) != std::string::npos;) {
        text.replace(at, 2, board.root.path().string());
      }
      return text;
    };
    WriteFile(node / "YEARGATE.APPLY", fill(c.apply));
    RunResult run = Check(node, {});
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.out;
    for (const std::string& fact : c.facts) {
      EXPECT_NE(run.out.find(fill(fact)), std::string::npos) << c.name << ": " << fact << "\n"
                                                             << run.out;
    }
    for (const std::string& piece : c.absent) {
      EXPECT_EQ(run.out.find(piece), std::string::npos) << c.name << ": " << piece << "\n"
                                                        << run.out;
    }
  }
}
#endif

}  // namespace
}  // namespace yg::e2e
