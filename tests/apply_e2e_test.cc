// The built yeargate-apply run on real BBS directories with stand-in tools
// (small scripts that record their arguments): what it runs for each
// package, what it refuses, and that the door's screen, exit code and files
// are byte for byte what yeargate alone gives, in every case.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace yg::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kToday[] = "2026-12-22";
// PassLevel 20, FailLevel 10, adults from 18; the drop file beside the door.
const std::string kConfig = "../drop\r\nreserved\r\n0\r\n0\r\n18\r\n20\r\n10\r\n";

// Records each call's arguments, NUL after each, one file a call.
const std::string kRecord =
    "#!/bin/sh\n"
    "calls=$(dirname \"$0\")/../calls\n"
    "n=$(ls \"$calls\" | wc -l)\n"
    "printf '%s\\0' \"$@\" > \"$calls/call$n\"\n";

struct Setup {
  std::string apply;  // YEARGATE.APPLY; @T@ the stand-in's path, @B@ the bbs directory
  std::string tool_tail = "exit 0\n";  // the stand-in's lines after the record
  std::string tool_name = "tool";
  std::map<int, std::string> drop_changes{};  // line number -> content
  // Lines beyond this number are cut off after the changes are made.
  size_t drop_lines = 52;
  bool write_apply = true;
};

struct Outcome {
  std::vector<std::vector<std::string>> calls;
  std::string err;       // yeargate-apply's standard error
  int exit_code = -1;
  std::string out;
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again and the loop ends.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One BBS: door/ (the door's directory), drop/DOOR.SYS, tools/, calls/, bbs/.
void Build(const fs::path& root, const Setup& s) {
  fs::create_directories(root / "door");
  fs::create_directories(root / "drop");
  fs::create_directories(root / "tools");
  fs::create_directories(root / "calls");
  fs::create_directories(root / "bbs");
  WriteFile(root / "door" / "YEARGATE.CFG", kConfig);
  std::vector<std::string> lines = DropLines();
  for (const auto& [n, v] : s.drop_changes) lines[static_cast<size_t>(n - 1)] = v;
  lines.resize(s.drop_lines);
  WriteFile(root / "drop" / "DOOR.SYS", JoinLines(lines));
  fs::path tool = root / "tools" / s.tool_name;
  WriteFile(tool, kRecord + s.tool_tail);
  fs::permissions(tool, fs::perms::owner_all);
  if (s.write_apply) {
    std::string apply = Replace(s.apply, "@T@", tool.string());
    // The script as installed: a copy of the run's own, so that the rules
    // yeargate-apply holds it to do not depend on who owns the source tree.
    fs::copy_file(fs::path(YEARGATE_SOURCE_DIR) / "src/apply/yeargate-level.js",
                  root / "tools" / "yeargate-level.js");
    // A checkout may hold the script group-writable (an archive's umask):
    // the copy is given the mode an installed script has.
    fs::permissions(root / "tools" / "yeargate-level.js", fs::perms(0644));
    apply = Replace(apply, "@S@", (root / "tools" / "yeargate-level.js").string());
    WriteFile(root / "door" / "YEARGATE.APPLY", Replace(apply, "@B@", (root / "bbs").string()));
  }
}

// Runs yeargate in one copy of the BBS and yeargate-apply in another, checks
// that the door's output, exit code and files are the same in both, and
// gives what the stand-in was called with.
Outcome RunBoth(const Setup& s) {
  TempDir alone, applied;
  Build(alone.path(), s);
  Build(applied.path(), s);
  std::string apply_before = ReadFile(applied / "door/YEARGATE.APPLY");
  RunResult door = Run(alone / "door", {.date = kToday, .args = {"14", "/bbs/node1"}});
  fs::path err = applied / "stderr";
  RunResult run = Run(applied / "door", {.date = kToday,
                                         .args = {"14", "/bbs/node1"},
                                         .program = "yeargate-apply",
                                         .stderr_file = err});
  EXPECT_EQ(run.exit_code, door.exit_code);
  EXPECT_EQ(run.out, door.out);
  for (const char* file : {"drop/DOOR.SYS", "door/YEARGATE.LOG", "door/YEARGATE.CFG"}) {
    EXPECT_EQ(ReadFile(applied / file), ReadFile(alone / file)) << file;
  }
  EXPECT_EQ(ListDir(applied / "drop"), ListDir(alone / "drop"));
  // No pending record left behind by a run that ended.
  EXPECT_EQ(ListDir(applied / "door"), ListDir(alone / "door"));
  EXPECT_EQ(ReadFile(applied / "door/YEARGATE.APPLY"), apply_before);
  Outcome outcome;
  outcome.exit_code = run.exit_code;
  outcome.out = run.out;
  outcome.err = ReadFile(err);
  for (size_t n = 0; fs::exists(applied / "calls" / ("call" + std::to_string(n))); ++n) {
    outcome.calls.push_back(SplitNul(ReadFile(applied / "calls" / ("call" + std::to_string(n)))));
  }
  return outcome;
}

// The stand-in's path and the bbs directory are the run's own: shown as @T@, @B@.
std::vector<std::vector<std::string>> Shown(const Outcome& o) {
  std::vector<std::vector<std::string>> calls;
  for (std::vector<std::string> call : o.calls) {
    for (std::string& arg : call) {
      if (arg.size() > 24 && arg.substr(arg.size() - 24) == "/tools/yeargate-level.js") {
        arg = "@S@";
        continue;
      }
      size_t at = arg.find("/bbs");
      if (at != std::string::npos && arg.find("/tmp/") != std::string::npos) {
        arg = arg.substr(0, arg.find("/tmp/")) + "@B@" + arg.substr(at + 4);
      }
    }
    calls.push_back(call);
  }
  return calls;
}

const std::map<int, std::string> kAdult = {};  // level 10, born 05/12/70: set to 20
const std::map<int, std::string> kMinor = {{15, "20"}, {32, "05/12/15"}};  // set to 10

const char kEnigma[] =
    "package = enigma\ntool = @T@\nbbs = @B@\n"
    "level.20 = +adults ~minors\nlevel.10 = +minors ~adults\n";
const char kWwiv[] = "package = wwiv\ntool = @T@\nbbs = @B@\nlevel.20 = 3\nlevel.10 = 2\n";
const std::string kJsexec = "package = synchronet-jsexec\ntool = @T@\nbbs = @B@\nscript = "
                            "@S@\n"
                            "level.20 = 50\n";
// The cases expect the line to be split at its spaces before the values go in, so %name% stays one
// argument although "JANE CALLER" holds a space.
const char kCommand[] = "package = command\ntool = @T@\n"
                        "args = --user %user_number% --alias=%alias% %name% %level%\n";

struct PackageCase {
  std::string name;
  std::string apply;
  std::map<int, std::string> drop;
  std::vector<std::vector<std::string>> calls;  // without the stand-in's own path
};

class ApplyPackages : public testing::TestWithParam<PackageCase> {};

TEST_P(ApplyPackages, RunTheToolWithExactlyTheseArguments) {
  const PackageCase& c = GetParam();
  Outcome o = RunBoth({.apply = c.apply, .drop_changes = c.drop});
  // Standard error must stay empty on success, since a line there is how a failure is told.
  EXPECT_EQ(o.err, "");
  std::vector<std::vector<std::string>> calls;
  for (std::vector<std::string> call : Shown(o)) calls.push_back(call);
  // Compares whole lists, so an extra call, a missing one or another order fails as well as a
  // wrong argument.
  EXPECT_EQ(calls, c.calls);
}

const std::string kScript = "@S@";

// The name of each case becomes part of the test's name, where GoogleTest allows letters, digits
// and underscores and wants no duplicates.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyPackages,
    testing::Values(
        PackageCase{"EnigmaAdult", kEnigma, kAdult,
                    {{"--config", "@B@/", "user", "group", "JANE", "+adults"},
                     {"--config", "@B@/", "user", "group", "JANE", "~minors"}}},
        PackageCase{"EnigmaMinor", kEnigma, kMinor,
                    {{"--config", "@B@/", "user", "group", "JANE", "+minors"},
                     {"--config", "@B@/", "user", "group", "JANE", "~adults"}}},
        PackageCase{"WwivAdult", kWwiv, kAdult,
                    {{"--bbsdir=@B@", "users", "asv", "--user=14", "--asv=3"}}},
        PackageCase{"WwivMinor", kWwiv, kMinor,
                    {{"--bbsdir=@B@", "users", "asv", "--user=14", "--asv=2"}}},
        PackageCase{"JsexecAdult", kJsexec, kAdult, {{"-c@B@", kScript, "14", "50"}}},
        PackageCase{"JsexecMinorAsItself", kJsexec, kMinor, {{"-c@B@", kScript, "14", "10"}}},
        PackageCase{"CommandAdult", kCommand, kAdult,
                    {{"--user", "14", "--alias=JANE", "JANE CALLER", "20"}}},
        PackageCase{"CommandMinor", kCommand, kMinor,
                    {{"--user", "14", "--alias=JANE", "JANE CALLER", "10"}}}),
    [](const testing::TestParamInfo<PackageCase>& each) { return each.param.name; });

TEST(ApplyE2e, NothingIsAppliedForACallerNotManaged) {
  for (const char* apply : {kEnigma, kWwiv, kCommand}) {
    Outcome o = RunBoth({.apply = apply, .drop_changes = {{15, "30"}}});
    EXPECT_EQ(o.out, kNotManaged);
    EXPECT_TRUE(o.calls.empty());
    EXPECT_EQ(o.err, "");
  }
}

TEST(ApplyE2e, NothingIsAppliedForARefusedDropFile) {
  Outcome o = RunBoth({.apply = kCommand, .drop_lines = 31});
  EXPECT_EQ(o.out, kPassMessage);
  EXPECT_TRUE(o.calls.empty());
  EXPECT_EQ(o.err, "");
}

TEST(ApplyE2e, AnAliasWithShellSyntaxIsOneLiteralArgument) {
  const std::string alias = "Jane \"Q\" O'Neil; touch PWNED; $(touch PWNED2) `touch PWNED3` | & >x";
  for (const char* apply : {kEnigma, kCommand}) {
    Outcome o = RunBoth({.apply = apply, .drop_changes = {{36, alias}}});
    EXPECT_EQ(o.err, "");
    // Stops here when nothing was called, as the loop below would then pass without checking a
    // thing.
    ASSERT_FALSE(o.calls.empty());
    for (const auto& call : o.calls) {
      // The enigma package gives the alias as an argument of its own; the command line has it
      // joined to --alias=. Either way it must arrive whole in every call.
      EXPECT_NE(std::find(call.begin(), call.end(),
                          std::string(apply) == kEnigma ? alias : "--alias=" + alias),
                call.end());
    }
  }
}

struct FailureCase {
  std::string name;
  Setup setup;
  std::string says;  // a part of the one line on standard error
  size_t calls = 0;  // the stand-in's calls before it was given up
};

// GoogleTest finds these by the argument's type, so they must stay in the namespace of the two
// structs. Without them it would print a failed case as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

class ApplyFailures : public testing::TestWithParam<FailureCase> {};

// Nothing (more) is applied, the door's result stands, and one line names
// what failed.
TEST_P(ApplyFailures, OneLineNamesWhatFailed) {
  const FailureCase& c = GetParam();
  Outcome o = RunBoth(c.setup);
  EXPECT_EQ(o.calls.size(), c.calls);
  EXPECT_EQ(o.exit_code, 0);
  ASSERT_FALSE(o.err.empty());
  EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  EXPECT_EQ(o.err.rfind("yeargate-apply: level 20 for ", 0), 0u) << o.err;
  EXPECT_NE(o.err.find(") not applied: "), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyFailures,
    testing::Values(
        FailureCase{"MissingFile", {.apply = kWwiv, .write_apply = false}, "no YEARGATE.APPLY"},
        FailureCase{"Malformed", {.apply = "package = wwiv\ntool @T@\n"},
                    "YEARGATE.APPLY line 2: no \"=\""},
        FailureCase{"UnknownPackage", {.apply = "package = mystic\ntool = @T@\n"},
                    "unknown package \"mystic\""},
        FailureCase{"MissingTool",
                    {.apply = "package = wwiv\ntool = /nonexistent/wwivutil\nbbs = @B@\n"
                              "level.20 = 3\n"},
                    "/nonexistent/wwivutil cannot be found: No such file or directory"},
        FailureCase{"FailingTool",
                    {.apply = kWwiv, .tool_tail = "echo 'no such user' >&2\nexit 1\n"},
                    "exited with 1: \"no such user\"", 1},
        FailureCase{"ToolReportingErrors",
                    {.apply = kWwiv, .tool_tail = "echo 'warning: record locked' >&2\n"},
                    "exited with 0 but reported errors: \"warning: record locked\"", 1},
        FailureCase{"SecondGroupFails",
                    {.apply = kEnigma,
                     .tool_tail = "[ \"$6\" = '~minors' ] && { echo 'Object does not exist' >&2; "
                                  "exit 255; }\nexit 0\n"},
                    "exited with 255: \"Object does not exist\" (1 of its 2 calls had succeeded", 2},
        FailureCase{"ToolTellingItsErrorOnStandardOutput",
                    {.apply = kWwiv, .tool_tail = "echo 'user 14 not found'\nexit 1\n"},
                    "exited with 1: \"user 14 not found\"", 1},
        FailureCase{"EnigmaLoginNameLikeAnOption",
                    {.apply = kEnigma, .drop_changes = {{36, "--config=/tmp/x/"}}},
                    "starts with \"-\" and would read as an option"},
        FailureCase{"EnigmaFailureNamesTheLoginName",
                    {.apply = kEnigma, .tool_tail = "echo 'Object does not exist' >&2\nexit 255\n"},
                    "level 20 for login name \"JANE\" (user 14) not applied", 1},
        FailureCase{"UserNumberNotANumber",
                    {.apply = kWwiv, .drop_changes = {{26, "fourteen"}}},
                    "the user number \"fourteen\" (DOOR.SYS line 26) is not a number"}),
    [](const testing::TestParamInfo<FailureCase>& each) { return each.param.name; });

// A level the file does not list is the sysop's choice, as yeargate-check
// says: nothing is run, and nothing is an error.
TEST(ApplyE2e, AnUnlistedLevelAppliesNothingAndIsNoError) {
  for (const char* apply : {"package = wwiv\ntool = @T@\nbbs = @B@\nlevel.10 = 2\n",
                            "package = enigma\ntool = @T@\nbbs = @B@\nlevel.10 = +minors\n"}) {
    Outcome o = RunBoth({.apply = apply});
    EXPECT_TRUE(o.calls.empty()) << apply;
    EXPECT_EQ(o.err, "") << apply;
  }
}

// The one test that takes the whole time limit.
TEST(ApplyE2e, AHangingToolIsKilledAtTenSeconds) {
  // The arguments are recorded before the sleep, so the call is found although the tool is killed.
  // Sixty seconds lie well beyond the limit.
  Outcome o = RunBoth({.apply = kWwiv, .tool_tail = "sleep 60\n"});
  EXPECT_EQ(o.calls.size(), 1u);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_NE(o.err.find("did not finish in 10 s and was killed"), std::string::npos) << o.err;
}

TEST(ApplyE2e, WithoutTheDoorBesideItNothingRuns) {
  TempDir t;
  fs::path copy = t / "yeargate-apply";
  // The copy stands alone in the temporary directory, without the door program beside it.
  fs::copy_file(ProgramPath("yeargate-apply"), copy);
  fs::permissions(copy, fs::perms::owner_all);
  Build(t.path(), {.apply = kWwiv});
  // Run it from its own directory, where no yeargate is.
  fs::path err = t / "stderr";
  // The shell changes directory for this command alone, leaving the test's own where it was. The
  // single quotes keep the paths whole.
  std::string cmd = "cd '" + (t / "door").string() + "' && '" + copy.string() + "' 2>'" +
                    err.string() + "'";
  int status = std::system(cmd.c_str());
  // The shell passes on the exit code of its last command, here that of the copied program.
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_NE(ReadFile(err).find("cannot be run"), std::string::npos) << ReadFile(err);
  // With no door to run, the drop file must still be the one Build wrote, and no tool may have
  // been called.
  EXPECT_EQ(ReadFile(t / "drop/DOOR.SYS"), JoinLines(DropLines()));
  EXPECT_TRUE(fs::is_empty(t / "calls"));
}

}  // namespace
}  // namespace yg::e2e
