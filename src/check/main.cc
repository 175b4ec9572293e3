// yeargate-check: shows what the door would do in a directory, and why,
// without writing or creating anything.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apply/apply_describe.h"
#include "check/check_apply.h"
#include "check/check_host.h"
#include "check/check_json.h"
#include "check/check_report.h"
#include "check/check_run.h"
#include "check/config_lint.h"
#include "door/drop_file_format.h"
#include "door/run_sequence.h"
#include "platform/host.h"
#include "runtime/program.h"

#ifndef YEARGATE_VERSION
// Stands in when the build does not define the version; --version and the JSON document both show
// it.
#define YEARGATE_VERSION "unknown"
#endif

namespace {

// Scripts rely on the exit statuses listed here, so this text has to change together with the
// values returned below and with the options main accepts.
constexpr char kHelp[] =
    "usage: yeargate-check [--json] [--drop-file FILE] [--as USER] [DIRECTORY...]\n"
    "\n"
    "Shows what the Yeargate door would do if it ran now in each DIRECTORY (by\n"
    "default the current directory), and why, without writing or creating\n"
    "anything: the seven entries of YEARGATE.CFG as the door reads them, the\n"
    "files it uses, how it reads DOOR.SYS, the caller's age and how it was\n"
    "worked out, the level the caller would get, and for any failure the\n"
    "error, the file, the operation and the message the door would show.\n"
    "\n"
    "Run it as the account the BBS runs the door as (the report names the\n"
    "account it checked as), in the directory the door runs in, while a\n"
    "caller's DOOR.SYS is there, or give a caller's record with --drop-file.\n"
    "\n"
    "Options:\n"
    "  --drop-file FILE  read the caller's record from FILE instead of the\n"
    "                    node's DOOR.SYS (which is neither read nor changed)\n"
    "  --as USER         (root, POSIX) become USER, its groups and its group,\n"
    "                    before anything is looked at: check as the BBS's account\n"
    "  --json            print one JSON document instead of the report\n"
    "  --help, -?, /?    show this text and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "Lines that start with \"warning:\" name settings the door reads without\n"
    "failing but that defeat the gate or are seldom meant (an age limit that is\n"
    "no plain number, AgeLimit1 alone, limits the wrong way round, one level\n"
    "for both outcomes), each with its line, what the door does and the fix.\n"
    "\n"
    "Exit status, for scripts: 0 the door works and nothing is warned; 1 the\n"
    "door would fail (it ends in one of its failure messages); 2 the check\n"
    "could not run (a directory cannot be entered, bad usage); 3 the door\n"
    "works but something is warned (both age limits 0 included). With several\n"
    "directories, the worst: 1, then 2, then 3, then 0.\n";

// "/?" and "-?", what Windows programs answer with their usage; a root
// directory named "?" is no drop file's home on any host.
bool IsQuestionHelp(const std::string& arg) { return arg == "/?" || arg == "-?"; }

// The value of an option given as "NAME VALUE" or "NAME=VALUE", once and
// not empty: "" when it is taken into `value`, else why the call is refused.
std::string TakeValue(const std::vector<std::string>& args, size_t& i, const std::string& name,
                      const std::string& what, std::optional<std::string>& value) {
  // An optional that is already filled marks a repeat, so "--as a --as=b" is refused instead of
  // the later value winning.
  if (value) return name + " given twice";
  const std::string needs = name + " needs a " + what;
  if (args[i] == name) {
    if (i + 1 == args.size()) return needs;
    // Moves the caller's index on to the value, so that main's loop does not read it again as an
    // option or a directory.
    value = args[++i];
  } else {
    // Cuts at the first "=", so a value may hold others: "--drop-file=a=b" gives "a=b".
    value = args[i].substr(args[i].find('=') + 1);
  }
  return value->empty() ? needs : std::string();
}

// For refusals that stop the whole call before any report is printed: the reason goes to standard
// error, standard output stays empty, and the caller returns the 2 that the help text gives for a
// check that could not run.
int Refuse(const std::string& message) {
  std::fprintf(stderr, "yeargate-check: %s (see yeargate-check --help)\n", message.c_str());
  return 2;
}

bool WantsColour(yg::HostConsole& host) {
  // TERM may be unset, and a string_view must not be built from a null pointer, hence the test
  // before the comparison. NO_COLOR counts as set even when its value is empty.
  const char* term = std::getenv("TERM");
  return host.IsConsole(1) && std::getenv("NO_COLOR") == nullptr &&
         !(term != nullptr && std::string_view(term) == "dumb");
}

// The host names in the current directory, for the near names of a
// missing YEARGATE.CFG.
std::vector<std::string> NamesHere() {
  std::vector<std::string> names;
  std::error_code error;
  // Uses the forms that report through `error` instead of throwing. A directory that cannot be
  // opened gives an empty list, and an error on the way ends the loop with the names found so far.
  for (std::filesystem::directory_iterator it(".", error), end; !error && it != end;
       it.increment(error)) {
    try {
      names.push_back(it->path().filename().string());
    } catch (const std::exception&) {
      // A name the narrow code page cannot hold is no near name.
    }
  }
  return names;
}

// The configuration's warnings: from its bytes as the door's run read
// them, or from the names beside it when it is missing.
std::vector<yg::ConfigWarning> ConfigWarnings(const yg::CheckReport& report) {
  // The first file of the report is taken as YEARGATE.CFG. Without one there is nothing to judge.
  // NamesHere lists the current directory, so this has to run while the process is still in the
  // directory the report is about.
  if (report.files.empty()) return {};
  if (!report.files.front().exists) return yg::LintMissingConfig(NamesHere());
  return yg::LintConfig(report.config_bytes);
}

struct Call {
  std::vector<std::string> dirs;  // empty: the working directory
  bool json = false;
  std::optional<std::string> drop_file;
  std::optional<std::string> as_user;
};

// The caller's record, read once for every directory. Past the door's
// limit only one byte more is read: the door refuses the file by its size.
std::optional<yg::DropFileGiven> ReadDropFile(const std::string& name, std::string& error) {
  std::error_code ec;
  // Made absolute before any directory is entered, so a relative name means the place the call was
  // made from and the report shows the full path.
  std::filesystem::path path = std::filesystem::absolute(name, ec);
  if (ec) path = name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + name;
    return std::nullopt;
  }
  yg::DropFileGiven given;
  given.name = path.string();
  given.bytes.resize(yg::kDropFileLimit + 1);
  in.read(given.bytes.data(), static_cast<std::streamsize>(given.bytes.size()));
  // A file shorter than the buffer sets the end and fail bits but not the bad bit, so this catches
  // real read errors alone. An empty file passes and gives no bytes.
  if (in.bad()) {
    error = "cannot read " + name;
    return std::nullopt;
  }
  // Cuts the buffer to what was read: a file of 100 bytes leaves 100, and one past the limit
  // leaves the limit plus one, enough to show that it is too large.
  given.bytes.resize(static_cast<size_t>(in.gcount()));
  return given;
}

// Gives either a report or a `refused` text with its status, never both; Check tells the two apart
// by whether `report` is filled.
yg::CheckedDirectory CheckOne(const std::string& dir, const std::filesystem::path& start,
                              const std::optional<yg::DropFileGiven>& drop_file,
                              const std::string& as_user) {
  yg::CheckedDirectory checked;
  checked.given = dir;
  std::error_code error;
  // Each directory is entered from where the call started.
  if (!start.empty()) std::filesystem::current_path(start, error);
  // Skipped when the way back to the start failed, so `error` still holds that first failure. An
  // empty name means staying in the start directory.
  if (!error && !dir.empty()) std::filesystem::current_path(dir, error);
  if (error) {
    checked.refused = "cannot enter " + (dir.empty() ? start.string() : dir) + ": " +
                      error.message();
    checked.exit_status = yg::kExitNotChecked;
    return checked;
  }
  checked.report = yg::CheckWorkingDirectory(drop_file);
  checked.report->directory = dir;
  checked.report->as_user = as_user;
  // The configuration's warnings, in this directory, with the check's own.
  checked.config_warnings = ConfigWarnings(*checked.report);
  // ApplyLinesFor and CheckExitStatus are given the report alone, so the messages must be in it
  // before either is called; otherwise a configuration that is merely warned about could not lead
  // to status 3.
  for (const yg::ConfigWarning& w : checked.config_warnings) {
    checked.report->config_warnings.push_back(w.message);
  }
  checked.report->apply = yg::ApplyLinesFor(*checked.report);
  checked.exit_status = yg::CheckExitStatus(*checked.report);
  return checked;
}

int Check(const Call& call) {
  // The account first: everything after is looked at as it.
  if (call.as_user) {
    std::string refused = yg::BecomeAccount(*call.as_user);
    if (!refused.empty()) return Refuse(refused);
  }
  std::optional<yg::DropFileGiven> drop_file;
  if (call.drop_file) {
    std::string error;
    drop_file = ReadDropFile(*call.drop_file, error);
    if (!drop_file) return Refuse(error);
  }
  std::error_code error;
  // If the current directory cannot be told, `start` stays empty and CheckOne leaves out the step
  // back to it.
  const std::filesystem::path start = std::filesystem::current_path(error);
  std::unique_ptr<yg::HostConsole> host = yg::MakeHostConsole();
  const bool colour = !call.json && WantsColour(*host);
  std::vector<std::string> dirs = call.dirs;
  // The empty name stands for the working directory, so the loop below runs once when no directory
  // was given.
  if (dirs.empty()) dirs.emplace_back();
  std::vector<yg::CheckedDirectory> checked;
  int worst = 0;
  for (size_t i = 0; i < dirs.size(); ++i) {
    yg::CheckedDirectory one = CheckOne(dirs[i], start, drop_file, call.as_user.value_or(""));
    // The ranking is not the numeric one: 1 is worst, then 2, then 3, and 0 gives way to all of
    // them, so a plain maximum would be wrong.
    worst = yg::WorseExitStatus(worst, one.exit_status);
    // JSON has to be one document, so the results, refused directories included, are kept until
    // the loop ends. The text report is printed as each directory is done, and its refusals go to
    // standard error.
    if (call.json) {
      checked.push_back(std::move(one));
      continue;
    }
    if (!one.report) {
      std::fprintf(stderr, "yeargate-check: %s\n", one.refused.c_str());
      continue;
    }
    if (i > 0) host->WriteStdout("\n");
    host->WriteStdout(yg::FormatReport(*one.report, colour, one.config_warnings));
    host->WriteStdout(yg::ApplySection(one.report->apply));
  }
  if (call.json) host->WriteStdout(yg::FormatJson(checked, worst, YEARGATE_VERSION));
  return worst;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader gone from standard output ends nothing but the report.
  yg::KeepWritesFromEndingTheProgram();
  // argc can be 0, and then there is no program name to skip; the range is empty instead of
  // running backwards.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Call call;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && (arg == "--help" || arg == "-h" || IsQuestionHelp(arg))) {
      // Acts as soon as the loop reaches it: a bad option before it is still refused first, and
      // whatever follows it is not looked at.
      std::fputs(kHelp, stdout);
      return 0;
    } else if (!options_end && arg == "--version") {
      std::printf("yeargate-check %s, for %s\n", YEARGATE_VERSION, yg::kBanner1);
      return 0;
    } else if (!options_end && arg == "--json") {
      call.json = true;
    } else if (!options_end && (arg == "--drop-file" || arg.starts_with("--drop-file="))) {
      const std::string why = TakeValue(args, i, "--drop-file", "FILE", call.drop_file);
      if (!why.empty()) return Refuse(why);
    } else if (!options_end && (arg == "--as" || arg.starts_with("--as="))) {
      const std::string why = TakeValue(args, i, "--as", "USER", call.as_user);
      if (!why.empty()) return Refuse(why);
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      // Has to come after the known options. A lone "-" is too short to match and is taken as a
      // directory, as is everything after "--".
      return Refuse("unknown option " + arg);
    } else {
      call.dirs.push_back(arg);
    }
  }
  try {
    // Whatever is thrown during the check ends in one line on standard error and the status for a
    // check that could not run. The handler for bad_alloc must come first, because the one for
    // std::exception would catch it too.
    return Check(call);
  } catch (const std::bad_alloc&) {
    std::fputs("yeargate-check: out of memory: the host has no memory left for the check\n",
               stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "yeargate-check: cannot finish the check: %s\n", e.what());
  } catch (...) {
    std::fputs("yeargate-check: cannot finish the check\n", stderr);
  }
  return yg::kExitNotChecked;
}
