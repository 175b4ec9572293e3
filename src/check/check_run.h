// yeargate-check: what the door would do in the current directory, found
// by the door's own reading code, without writing or creating anything.
#ifndef YEARGATE_CHECK_CHECK_RUN_H_
#define YEARGATE_CHECK_CHECK_RUN_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/age_rule.h"
#include "door/config.h"
#include "door/drop_file_layout.h"
#include "door/drop_file_read.h"
#include "errors/error_numbers.h"
#include "platform/dos_files.h"
#include "platform/platform.h"
#include "text/text.h"

namespace yg {

struct Program;

// What the check may ask of the host beyond the DOS services; each is
// optional (the in-memory platform has none).
struct HostHooks {
  // Where a name leads on the host: the entry found or the file a create
  // would make, or the entries that all answer to it.
  std::function<HostLocation(const FileName&)> locate;
  // What opening for writing (or creating) the file would meet.
  std::function<DosStatus(const FileName&)> probe_write;
  // What making, renaming and removing entries beside the file would meet.
  std::function<DosStatus(const FileName&)> probe_directory;
  // How many host entries beside the file the name reaches differ from its
  // host name in letter case only (DOOR.SYS and door.sys): 0 when unknown.
  std::function<int(const FileName&)> same_name_entries;
};

// The steps of the door at which an error can end it.
enum class CheckStep : uint8_t {
  kOpenConfig,
  kReadConfig,
  kReadEntry,
  kOpenDrop,
  kOpenTemp,
  kOpenLog,
  kReadDrop,
  kAgeRule,
  kReplace,
};

struct CheckFailure {
  ErrorNumber number = kNoError;
  CheckStep step = CheckStep::kOpenConfig;
  int entry = 0;          // kReadEntry: the entry, from 1
  std::string file;       // the canonical name, or the name as given
  std::string host_path;  // empty when unknown
  bool predicted = false;  // foreseen: the check did not run the operation
  std::string detail;      // what the check saw, for people (kForeignLink, ...)
};

enum class FileRole : uint8_t { kConfig, kDrop, kTemp, kLog };

// CheckFailure::detail of the refusals of files other accounts may plant.
inline constexpr char kForeignLink[] = "foreign link";
inline constexpr char kNotRegular[] = "not a regular file";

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
  ErrorNumber name_error = kNoError;  // the error forming the name would raise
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
  std::optional<DoorConfig> config;
  std::optional<DropFileLayout> layout;
  LineEnds line_ends;
  std::optional<CallerValues> caller;
  // A standard file: the first line its fields would not give back (0 when
  // they give back every byte but line 15's).
  int fields_change_line = 0;
  // Host entries the drop file's DOS name stands for (DOOR.SYS and door.sys).
  int drop_entries = 0;
  std::vector<std::string> warnings;  // for the sysop, each one line
  Text today;
  std::optional<AgeDecision> decision;
  std::vector<CheckFailure> failures;  // in the door's order: the first decides
  Verdict verdict = Verdict::kConfigHandler;
};

// The name of configuration entry `n` (1 to 7) as the report shows it.
std::string_view ConfigEntryName(int n);

// Runs on a Program whose trap is not armed, so that every raised error
// arrives here as RaisedError. Leaves no channel open.
CheckReport CheckDoor(Program& program, const HostHooks& hooks);

// 0 when the door would set a level or leave the caller alone, 1 otherwise.
int CheckExitStatus(const CheckReport& report);

// The two lines each handler writes.
std::vector<std::string_view> HandlerLines(Verdict handler);

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_RUN_H_
