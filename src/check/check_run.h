// yeargate-check: what the door would do in the current directory, found
// by running the door itself on a view of the files that writes nothing.
#ifndef YEARGATE_CHECK_CHECK_RUN_H_
#define YEARGATE_CHECK_CHECK_RUN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/age_rule.h"
#include "door/config.h"
#include "door/drop_file_layout.h"
#include "check/config_lint.h"
#include "door/door_watch.h"
#include "door/drop_file_read.h"
#include "errors/error_numbers.h"
#include "platform/dos_files.h"
#include "platform/host_account.h"
#include "platform/host_console.h"
#include "platform/no_write_files.h"
#include "platform/platform.h"
#include "text/text.h"

namespace yg {

struct Program;

// The steps of the door at which an error can end it: the door's own.
using CheckStep = DoorStep;

// Why a step fails, beyond its error number, as far as the check can tell.
enum class Reason : uint8_t {
  kNone,
  kMemory,       // the host had no memory left
  kForeignLink,  // a link of another account on the way
  kNotRegular,   // a device, FIFO or socket where a file is wanted
  kTooLarge,     // a file past the door's limit
  kReadOnly,     // the file is read-only
  kLockHeld,     // another process holds the lock the door would wait for
  kImmutable,    // the file may not be changed at all (chattr +i)
  kAppendOnly,   // the file may be written at its end only (chattr +a)
  kKeptByOwner,  // another account's entry in a directory that keeps entries to their owners
  kWriteOnly,    // the log can be written but not read back
  kNoSpace,      // the file system lacks the room the door needs
  kDirectory,    // the directory cannot be written
  kFileSizeLimit,  // the process may not write a file that large (ulimit -f)
  kQuota,          // the account's quota leaves less room than the door needs
  kLockFile,       // the log's lock file cannot be had: the door refuses the append
};

struct CheckFailure {
  ErrorNumber number = kNoError;
  CheckStep step = CheckStep::kOpenConfig;
  int entry = 0;          // kReadEntry: the entry, from 1
  std::string file;       // the canonical name, or the name as given
  std::string host_path;  // empty when unknown
  bool predicted = false;  // foreseen: the door's run stopped before, or cannot show it
  Reason reason = Reason::kNone;
};

enum class FileRole : uint8_t { kConfig, kDrop, kTemp, kLog };

// What the host shows of one file the door uses.
struct FileFacts {
  FileRole role = FileRole::kConfig;
  std::string given;      // the name the door forms
  std::string canonical;  // empty when the name cannot be formed
  FileName file;          // the canonical name with its host spelling
  std::string host_path;
  // Not found because all these host paths answer to the name.
  std::vector<std::string> several;
  bool exists = false;
  bool link = false;  // the entry itself is a symbolic link
  uint8_t attributes = 0;
  HostFacts facts;  // what the host tells beyond DOS's view
  ErrorNumber name_error = kNoError;  // the error forming the name would raise
};

// What stands in the way of DropFileDir's directory on the host: the first
// part of it that is missing, that several entries answer to, that is no
// directory, or that cannot be searched. Host paths are in the host's form.
struct DirectoryTrouble {
  enum class Kind : uint8_t { kMissing, kSeveral, kNotDirectory, kRefused };
  Kind kind = Kind::kMissing;
  std::string at;    // the last directory found (kRefused: the one this user cannot search)
  std::string part;  // the part that stops the way, as DropFileDir spells it
  std::string path;  // that part's host path (at and part)
  std::vector<std::string> several;  // kSeveral: the host paths that answer to it
  // kRefused: whether this user may enter `at` (POSIX; unknown elsewhere):
  // no means no search permission, yes that it cannot be listed.
  std::optional<bool> may_enter;
};

struct ConfigEntryRead {
  int number = 0;       // 1 to 7
  const char* name = "";
  bool numeric = false;
  bool integer = false;  // a 32-bit target (entry 3)
  Text text;
  double value = 0;  // the number as stored: narrowed to its target
};

// How the drop file's lines end, for people setting up a BBS.
struct LineEnds {
  int crlf = 0;
  int lf = 0;
  int cr = 0;
  int none = 0;  // a last line without a line end
  bool eof_byte = false;  // a 1Ah ends the data
  size_t bytes_after_data = 0;
};

enum class Verdict : uint8_t {
  kLevelSet,
  kNotManaged,
  kConfigHandler,
  kDoorPassHandler,
  kUntrapped,  // an error the trap does not take: the door's exit code 255
};

struct CheckReport {
  std::string current_directory;  // canonical, with its trailing backslash
  std::vector<FileFacts> files;   // in the order the door meets them
  std::vector<ConfigEntryRead> entries;  // as far as they were read
  int config_lone_lf = 0;  // lines of YEARGATE.CFG ended by LF alone, joined by the door
  bool config_lf_converted = false;  // no CR at all: each LF read as CR LF
  std::string config_bytes;  // YEARGATE.CFG as it was read, for its warnings
  std::optional<DoorConfig> config;
  std::optional<DropFileLayout> layout;
  LineEnds line_ends;
  size_t drop_bytes = 0;  // the drop file's size
  std::optional<CallerValues> caller;
  // A standard file: the first line its fields would not give back (0 when
  // they give back every byte but line 15's).
  int fields_change_line = 0;
  // Host entries the drop file's DOS name stands for (DOOR.SYS and door.sys).
  int drop_entries = 0;
  // Why DropFileDir's directory is not reached, when the drop file is not found.
  std::optional<DirectoryTrouble> drop_dir_trouble;
  std::vector<std::string> warnings;  // for the sysop, each one line
  // The configuration's warnings (config_lint.h), each "warning: ..." whole.
  std::vector<std::string> config_warnings;
  Text today;
  std::optional<AgeDecision> decision;
  std::vector<CheckFailure> failures;  // in the door's order: the first decides
  Verdict verdict = Verdict::kConfigHandler;
  // What the host offers the door to confine itself (empty where nothing).
  std::string confinement;
  // The directory as the command line gave it; empty for the working one.
  std::string directory;
  // --drop-file: the file read in place of the node's DOOR.SYS, and whether
  // it stood in for it (it cannot where the drop file's directory is not found).
  std::string drop_file_from;
  bool drop_file_from_read = false;
  // What yeargate-apply would do here, for people: "warning: " starts each
  // problem. Empty where there is no YEARGATE.APPLY.
  std::vector<std::string> apply;
  // The account the check looked as, and the one --as named (empty without).
  HostAccount account;
  std::string as_user;
  // Why the host's system log cannot be reached; empty when it can.
  std::string system_log_unreachable;
  // Where DOOR.SYS leads, when it is a symbolic link.
  std::string drop_link_target;
  // The largest file the check's process may write (ulimit -f), when limited.
  std::optional<uint64_t> file_size_limit;
  // The drop file's lines as the door read them, without their line ends.
  std::vector<std::string> drop_lines;
};

// What the host limits beyond the files' own state, as the check's host
// finds it for the door's account.
struct HostLimits {
  std::optional<uint64_t> file_size;   // the largest file the process may write
  std::optional<uint64_t> drop_quota;  // the quota's room on the drop file's file system
  std::optional<uint64_t> log_quota;   // the quota's room on the log's file system
  uint64_t log_bytes = 0;              // the log's size now
};

// The failures those limits bring at the writes the door would make:
// DOORFILE.TMP as large as the new DOOR.SYS, the log line at the log's end.
void ForeseeHostLimits(CheckReport& report, const HostLimits& limits);

// One directory of a call: its report, or why it could not be entered.
struct CheckedDirectory {
  std::string given;    // as the command line gave it; empty for the working directory
  std::string refused;  // why it could not be entered; empty when it was
  std::optional<CheckReport> report;
  std::vector<ConfigWarning> config_warnings;  // the configuration's (config_lint.h)
  int exit_status = 0;  // kExitWorks, kExitFails, kExitWarned; kExitNotChecked when not entered
};

// The file a step works on.
FileRole RoleOf(CheckStep step);

// The name of configuration entry `n` (1 to 7) as the report shows it.
std::string_view ConfigEntryName(int n);

// Runs the door itself on `run_on`, the file core over a no-write view,
// with `console` (one that shows nothing), and tells what it met; `look_on`,
// a second such view untouched by the run, shows the files as they are.
// `notes` are the run's view's.
CheckReport CheckDoor(DosFiles& run_on, HostConsole& console, DosFiles& look_on,
                      const ViewNotes& notes);

// The exit statuses, for scripts.
inline constexpr int kExitWorks = 0;       // the door works, nothing is warned
inline constexpr int kExitFails = 1;       // the door would fail
inline constexpr int kExitNotChecked = 2;  // the check could not run (or bad usage)
inline constexpr int kExitWarned = 3;      // the door works, but something is warned

// kExitFails when the door would end in a handler; else kExitWarned when
// the report warns of anything (its own warnings, the configuration's, a
// problem of YEARGATE.APPLY), kExitWorks when it does not.
int CheckExitStatus(const CheckReport& report);

// The worse of two statuses: 1, then 2, then 3, then 0.
int WorseExitStatus(int a, int b);

// The two lines each handler writes.
std::vector<std::string_view> HandlerLines(Verdict handler);

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_RUN_H_
