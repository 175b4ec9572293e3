#include "check/check_run.h"

#include <algorithm>
#include <utility>
#include <iterator>
#include <new>

#include "door/activity_log.h"
#include "door/door_pass.h"
#include "door/drop_file_format.h"
#include "door/run_sequence.h"
#include "errors/device_failure.h"
#include "errors/error_numbers.h"
#include "errors/error_trap.h"
#include "files/channel.h"
#include "files/file_name.h"
#include "runtime/program.h"
#include "text/field_reader.h"
#include "text/shown_text.h"
#include "text/text_ops.h"

namespace yg {

namespace {


// Every entry a directory search can show, so that a directory or a hidden
// file standing where the door expects a file is seen too.
constexpr uint8_t kSeeEverything = kAttrHidden | kAttrSystem | kAttrDirectory;


FileFacts Facts(Program& program, const HostHooks& hooks, FileRole role,
                const std::string& given) {
  FileFacts facts;
  facts.role = role;
  facts.given = given;
  try {
    facts.file = NormalizeFileName(program, given).file;
    facts.canonical = facts.file.canonical;
  } catch (const RaisedError& error) {
    facts.name_error = error.number;
    return facts;
  }
  if (hooks.locate) {
    HostLocation where = hooks.locate(facts.file);
    facts.host_path = where.path;
    facts.link = where.link;
    facts.several = std::move(where.several);
  }
  FindData found;
  if (program.platform.FindFirst(facts.file, kSeeEverything, found).ok()) {
    facts.exists = true;
    facts.attributes = found.attributes;
  }
  return facts;
}

// Which refusal of a planted file the last failed call met, if any.
std::string RefusalDetail(Program& program) {
  uint16_t extended = program.platform.ExtendedError();
  if (extended == kDosForeignLink) return kForeignLink;
  if (extended == kDosNotRegular) return kNotRegular;
  return {};
}

// The error the door's open would raise for what the host foresees.
ErrorNumber OpenErrorFor(Program& program, const DosStatus& status) {
  if (status.ok()) return kNoError;
  if (status.critical()) return DeviceFailureError(program.platform, status);
  if (status.error(kDosForeignLink) || status.error(kDosNotRegular)) return kPermissionDenied;
  if (IsSharingFailure(program.platform, status)) return kPermissionDenied;
  if (status.error(kDosPathNotFound)) return kPathNotFound;
  if (status.error(kDosFileNotFound)) return kFileNotFound;
  return kAccessError;
}

// What opening a file for writing or appending would raise, foreseen
// without opening it.
ErrorNumber ForeseeOpen(Program& program, const HostHooks& hooks, const FileFacts& facts) {
  if (facts.name_error != 0) return facts.name_error;
  if (facts.role == FileRole::kTemp) {
    // The door removes what stands there and makes its own file: only a
    // directory or a read-only file (not a link to one) stops it.
    if (facts.exists && !facts.link &&
        (facts.attributes & (kAttrReadOnly | kAttrDirectory)) != 0) {
      return kAccessError;
    }
    if (hooks.probe_directory) return OpenErrorFor(program, hooks.probe_directory(facts.file));
    return kNoError;
  }
  if (hooks.probe_write) return OpenErrorFor(program, hooks.probe_write(facts.file));
  // Without the host's word, only what the entry itself shows.
  if (facts.exists && (facts.attributes & (kAttrReadOnly | kAttrDirectory)) != 0) {
    return kAccessError;
  }
  return kNoError;
}

LineEnds CountLineEnds(std::string_view bytes, const DropFileLayout& layout) {
  LineEnds ends;
  for (const DropLine& line : layout.lines) {
    if (line.end == 2) {
      ++ends.crlf;
    } else if (line.end == 0) {
      ++ends.none;
    } else if (bytes[line.start + line.length] == '\r') {
      ++ends.cr;
    } else {
      ++ends.lf;
    }
  }
  ends.eof_byte = layout.data_end < bytes.size();
  ends.bytes_after_data = bytes.size() - layout.data_end;
  return ends;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// Today's date as BBS software writes a birth date: MM/DD/YY, MM-DD-YYYY...
bool IsToday(std::string_view date, std::string_view today) {
  std::string month_day(today.substr(0, 5));
  std::string year(today.substr(6));
  for (char sep : {'/', '-'}) {
    month_day[2] = sep;
    if (date == month_day + sep + year || date == month_day + sep + year.substr(2)) return true;
  }
  return false;
}

// Appended piece by piece: GCC 12 warns falsely of overlapping copies when a
// literal is put in front of a string (GCC bug 105329).
std::string Quoted(std::string_view text) { return ShowText(text); }

void BirthDateWarnings(const CheckReport& r, std::vector<std::string>& out) {
  const Text& birth = r.caller->birth_date;
  std::string shown = "the birth date " + Quoted(birth);
  if (birth == "01/01/00") {
    out.push_back(shown + " is what Synchronet writes when it knows none; the door takes it "
                          "as a real date (born 2000)");
  } else if (birth == "00/00/00") {
    out.push_back(shown + " is what WWIV writes when it knows none; the door gives FailLevel");
  } else if (birth.empty()) {
    out.push_back("the birth date (line " + std::to_string(kBirthDateLine) +
                  ") is empty, as a BBS writes it when it knows none or writes " +
                  std::to_string(kBirthDateLine - 1) + "-line files; the door gives FailLevel");
  } else if (birth == "01-01-1971") {
    out.push_back(shown + " is the fixed date Magicka writes for every caller; the door cannot "
                          "tell anyone's age from it");
  } else if (!r.today.empty() && IsToday(birth, r.today)) {
    out.push_back(shown + " is today's date, which ENiGMA writes when it knows none; the door "
                          "takes the caller as 0 years old");
  } else if (AllDigits(birth) && birth.size() > 4) {
    out.push_back(shown + " is a number, not a date (Mystic writes a Julian day number); the "
                          "door gives FailLevel");
  }
}

void LevelWarnings(const DoorConfig& c, std::vector<std::string>& out) {
  for (const auto& [name, level] : {std::pair<const char*, const Text*>{"PassLevel", &c.PassLevel},
                                   {"FailLevel", &c.FailLevel}}) {
    if (!AllDigits(*level)) {
      out.push_back(std::string(name) + " " + Quoted(*level) +
                    " is not a whole number: are the entries of YEARGATE.CFG shifted (two on "
                    "one line, as in \"18 years\")?");
    }
  }
}

void CollectWarnings(CheckReport& r) {
  if (r.config) LevelWarnings(*r.config, r.warnings);
  if (r.drop_entries > 1) {
    r.warnings.push_back("both DOOR.SYS and door.sys are in the drop file's directory: the door "
                         "reads one of them and the BBS may read the other; remove the stale one");
  }
  if (r.caller) BirthDateWarnings(r, r.warnings);
}

class DoorCheck {
 public:
  DoorCheck(Program& program, const HostHooks& hooks, CheckReport& report)
      : program_(program), hooks_(hooks), report_(report) {}

  bool ConfigurationPhase();
  void DoorPass();

 private:
  void Fail(CheckStep step, const FileFacts& facts, ErrorNumber number, bool predicted,
            std::string detail = {}, int entry = 0) {
    CheckFailure failure;
    failure.number = number;
    failure.step = step;
    failure.entry = entry;
    failure.file = facts.canonical.empty() ? facts.given : facts.canonical;
    failure.host_path = facts.host_path;
    failure.predicted = predicted;
    failure.detail = std::move(detail);
    report_.failures.push_back(std::move(failure));
  }
  void ForeseeReplace(const FileFacts& drop);
  void CountLoneLineFeeds(std::string_view bytes);

  Program& program_;
  const HostHooks& hooks_;
  CheckReport& report_;
};

// Lines of YEARGATE.CFG ended by LF alone in a file that holds a CR too:
// those the door joins into one entry. (A file without any CR is read with
// each LF as CR LF.)
void DoorCheck::CountLoneLineFeeds(std::string_view bytes) {
  if (report_.config_lf_converted) return;
  bytes = bytes.substr(0, std::min(bytes.find('\x1A'), bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) ++report_.config_lone_lf;
  }
}

bool DoorCheck::ConfigurationPhase() {
  FileFacts config_file = Facts(program_, hooks_, FileRole::kConfig, kConfigFileName);
  report_.current_directory = DirectoryPart(config_file.canonical);
  report_.files.push_back(config_file);
  CheckStep step = CheckStep::kOpenConfig;
  int entry = 0;
  try {
    OpenChannel(program_, kConfigFileName, kConfigChannel, ChannelMode::kRead,
                ConfigChannelOptions());
    step = CheckStep::kReadConfig;
    std::string original = HoldWholeFile(program_, kConfigChannel, kConfigFileLimit);
    report_.config_lf_converted = PrepareConfig(program_);
    CountLoneLineFeeds(original);
    step = CheckStep::kReadEntry;
    for (const ConfigEntry& kind : kConfigEntries) {
      ++entry;
      ConfigEntryRead read;
      read.number = entry;
      read.name = kind.name;
      read.numeric = kind.numeric;
      read.integer = kind.target == NumberTarget::kInt32;
      if (kind.numeric) {
        read.value = ReadNumberField(program_, kConfigChannel, kind.target);
      } else {
        read.text = ReadTextField(program_, kConfigChannel);
      }
      report_.entries.push_back(std::move(read));
    }
  } catch (const RaisedError& error) {
    std::string detail = step == CheckStep::kOpenConfig ? RefusalDetail(program_) : "";
    Fail(step, config_file, error.number, false, detail, entry);
    return false;
  } catch (const std::bad_alloc&) {
    Fail(step, config_file, kOutOfMemory, false, "memory", entry);
    return false;
  }
  if (int level = BrokenLevelEntry(program_, report_.entries[5].text, report_.entries[6].text)) {
    Fail(CheckStep::kReadEntry, config_file, kIllegalFunctionCall, false, kBrokenLevel, level);
    return false;
  }
  DoorConfig config;
  for (size_t i = 0; i < report_.entries.size(); ++i) {
    StoreConfigEntry(config, i, report_.entries[i].text, report_.entries[i].value);
  }
  report_.config = std::move(config);
  return true;
}

void DoorCheck::DoorPass() {
  const DoorConfig& config = *report_.config;
  const Text& dir = config.DropFileDir;
  FileFacts drop = Facts(program_, hooks_, FileRole::kDrop, dir + kDropFileSuffix);
  FileFacts temp = Facts(program_, hooks_, FileRole::kTemp, dir + kTempFileSuffix);
  FileFacts log = Facts(program_, hooks_, FileRole::kLog, kLogFileName);
  log.file.regular_only = LogChannelOptions().regular_only;
  log.file.own_links_only = LogChannelOptions().own_links_only;
  report_.files.insert(report_.files.end(), {drop, temp, log});
  if (hooks_.same_name_entries && !drop.canonical.empty()) {
    report_.drop_entries = hooks_.same_name_entries(drop.file);
  }

  // The drop file is opened as the door opens it: for reading only.
  try {
    OpenChannel(program_, dir + kDropFileSuffix, kDropChannel, ChannelMode::kRead,
                DropFileOptions());
  } catch (const RaisedError& error) {
    Fail(CheckStep::kOpenDrop, drop, error.number, false, RefusalDetail(program_));
    return;
  }

  // The temporary file and the log are not opened: what opening them would
  // meet is foreseen. The door would stop at the first; the check goes on,
  // so that one run shows everything there is to mend.
  if (ErrorNumber number = ForeseeOpen(program_, hooks_, temp)) {
    Fail(CheckStep::kOpenTemp, temp, number, temp.name_error == 0);
  }
  if (ErrorNumber number = ForeseeOpen(program_, hooks_, log)) {
    Fail(CheckStep::kOpenLog, log, number, log.name_error == 0, RefusalDetail(program_));
  }

  CheckStep step = CheckStep::kReadDrop;
  try {
    const std::string& bytes = HoldWholeFile(program_, kDropChannel, kDropFileLimit);
    report_.layout = ClassifyDropFile(bytes);
    const DropFileLayout& layout = *report_.layout;
    report_.line_ends = CountLineEnds(bytes, layout);
    report_.today = TodayText(program_);
    DropFileRecord record;
    report_.caller = ReadCallerValues(program_, bytes, layout, &record);
    if (layout.kind == DropFileLayout::Kind::kStandard) {
      report_.fields_change_line = FirstLineFieldsChange(bytes, layout, record);
    }
    step = CheckStep::kAgeRule;
    const CallerValues& caller = *report_.caller;
    report_.decision =
        DecideLevel(program_, caller.level, caller.birth_date, report_.today, config);
  } catch (const RaisedError& error) {
    std::string detail;
    if (error.number == kOutOfStringSpace) detail = "size";
    Fail(step, drop, error.number, false, detail);
    return;
  } catch (const std::bad_alloc&) {
    Fail(step, drop, kOutOfMemory, false, "memory");
    return;
  }
  if (report_.decision->managed) ForeseeReplace(drop);
}

// The checks the door makes before it puts DOORFILE.TMP in the place of
// DOOR.SYS, and the host's word on renaming in that directory.
void DoorCheck::ForeseeReplace(const FileFacts& drop) {
  if ((drop.attributes & kAttrReadOnly) != 0) {
    Fail(CheckStep::kReplace, drop, kAccessError, true, "read-only");
    return;
  }
  if (!hooks_.probe_directory) return;
  for (const CheckFailure& failure : report_.failures) {
    if (failure.step == CheckStep::kOpenTemp) return;  // the same directory, already told
  }
  DosStatus status = hooks_.probe_directory(drop.file);
  if (status.ok()) return;
  ErrorNumber number =
      status.critical() ? DeviceFailureError(program_.platform, status) : kAccessError;
  Fail(CheckStep::kReplace, drop, number, true, "directory");
}

}  // namespace

std::string_view ConfigEntryName(int n) {
  if (n < 1 || n > static_cast<int>(kConfigEntries.size())) return "?";
  return kConfigEntries[static_cast<size_t>(n - 1)].name;
}

CheckReport CheckDoor(Program& program, const HostHooks& hooks) {
  CheckReport report;
  DoorCheck check(program, hooks, report);
  bool configured = check.ConfigurationPhase();
  if (configured) check.DoorPass();
  CollectWarnings(report);
  try {
    // Only read channels are open: closing them writes nothing.
    CloseAllChannels(program);
  } catch (const RaisedError&) {
  }

  if (!report.failures.empty()) {
    const CheckFailure& first = report.failures.front();
    bool config_phase = first.step == CheckStep::kOpenConfig ||
                        first.step == CheckStep::kReadConfig ||
                        first.step == CheckStep::kReadEntry;
    if (!Trappable(first.number)) {
      report.verdict = Verdict::kUntrapped;
    } else {
      report.verdict = config_phase ? Verdict::kConfigHandler : Verdict::kDoorPassHandler;
    }
  } else {
    report.verdict = report.decision->managed ? Verdict::kLevelSet : Verdict::kNotManaged;
  }
  return report;
}

int CheckExitStatus(const CheckReport& report) {
  return report.verdict == Verdict::kLevelSet || report.verdict == Verdict::kNotManaged ? 0 : 1;
}

std::vector<std::string_view> HandlerLines(Verdict handler) {
  // Word for word what the door's handlers write.
  switch (handler) {
    case Verdict::kConfigHandler:
      return {std::begin(kConfigHandlerLines), std::end(kConfigHandlerLines)};
    case Verdict::kDoorPassHandler:
      return {std::begin(kDoorPassHandlerLines), std::end(kDoorPassHandlerLines)};
    default:
      return {};
  }
}

}  // namespace yg
