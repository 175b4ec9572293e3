#include "check/check_run.h"

#include <algorithm>
#include <iterator>

#include "door/activity_log.h"
#include "door/run_sequence.h"
#include "errors/error_trap.h"
#include "errors/program.h"
#include "files/channel.h"
#include "files/file_name.h"
#include "text/field_reader.h"
#include "text/text_ops.h"

namespace yg {

namespace {

constexpr uint16_t kAccessError = 75;
constexpr uint16_t kPermissionDenied = 70;
constexpr uint16_t kPathNotFound = 76;
constexpr uint16_t kFileNotFound = 53;
constexpr uint16_t kPastEnd = 62;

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
    facts.several = std::move(where.several);
  }
  FindData found;
  if (program.platform.FindFirst(facts.file, kSeeEverything, found).ok()) {
    facts.exists = true;
    facts.attributes = found.attributes;
  }
  return facts;
}

// The error the door's open would raise for what the host foresees.
uint16_t OpenErrorFor(Program& program, const DosStatus& status) {
  if (status.ok()) return 0;
  if (status.critical()) return static_cast<uint16_t>(DeviceFailureError(program, status));
  if (IsSharingFailure(program, status)) return kPermissionDenied;
  if (status.error(kDosPathNotFound)) return kPathNotFound;
  if (status.error(kDosFileNotFound)) return kFileNotFound;
  return kAccessError;
}

// What opening a file for writing or appending would raise, foreseen
// without opening it.
uint16_t ForeseeOpen(Program& program, const HostHooks& hooks, const FileFacts& facts) {
  if (facts.name_error != 0) return facts.name_error;
  if (hooks.probe_write) return OpenErrorFor(program, hooks.probe_write(facts.file));
  // Without the host's word, only what the entry itself shows.
  if (facts.exists && (facts.attributes & (kAttrReadOnly | kAttrDirectory)) != 0) {
    return kAccessError;
  }
  return 0;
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

bool TrapTakes(uint16_t number) { return number >= 1 && number <= 255; }

class DoorCheck {
 public:
  DoorCheck(Program& program, const HostHooks& hooks, CheckReport& report)
      : program_(program), hooks_(hooks), report_(report) {}

  bool ConfigurationPhase();
  void DoorPass();

 private:
  void Fail(CheckStep step, const FileFacts& facts, uint16_t number, bool predicted,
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
  void CountLoneLineFeeds();

  Program& program_;
  const HostHooks& hooks_;
  CheckReport& report_;
};

// A file written with LF line ends reads as one long entry, since a lone
// LF ends no field: worth telling apart from a short file.
void DoorCheck::CountLoneLineFeeds() {
  std::string bytes;
  try {
    // Leaves the channel at its start, as if nothing had been read.
    bytes = ReadAllBytes(program_, kConfigChannel);
  } catch (const RaisedError&) {
    return;  // the entries' reads meet the same failure
  }
  bytes.resize(std::min(bytes.find('\x1A'), bytes.size()));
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
    OpenChannel(program_, kConfigFileName, kConfigChannel, ChannelMode::kRead);
    CountLoneLineFeeds();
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
    Fail(step, config_file, error.number, false, {}, entry);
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
  report_.files.insert(report_.files.end(), {drop, temp, log});

  // The drop file is opened as the door opens it: for reading only.
  try {
    OpenChannel(program_, dir + kDropFileSuffix, kDropChannel, ChannelMode::kRead);
  } catch (const RaisedError& error) {
    Fail(CheckStep::kOpenDrop, drop, error.number, false);
    return;
  }

  // The temporary file and the log are not opened: what opening them would
  // meet is foreseen. The door would stop at the first; the check goes on,
  // so that one run shows everything there is to mend.
  if (uint16_t number = ForeseeOpen(program_, hooks_, temp)) {
    Fail(CheckStep::kOpenTemp, temp, number, temp.name_error == 0);
  }
  if (uint16_t number = ForeseeOpen(program_, hooks_, log)) {
    Fail(CheckStep::kOpenLog, log, number, log.name_error == 0);
  }

  CheckStep step = CheckStep::kReadDrop;
  try {
    std::string bytes = ReadAllBytes(program_, kDropChannel);
    report_.layout = ClassifyDropFile(bytes);
    const DropFileLayout& layout = *report_.layout;
    report_.line_ends = CountLineEnds(bytes, layout);
    if (layout.kind == DropFileLayout::Kind::kTooShort) {
      Fail(step, drop, kPastEnd, false, layout.reason);
      return;
    }
    report_.today = TodayText(program_);
    if (layout.kind == DropFileLayout::Kind::kStandard) {
      DropFileRecord record = ReadDropFile(program_);
      report_.caller = CallerValues{record.F(10), record.F(16), record.F(33)};
    } else {
      report_.caller = CallerValues{LineValue(program_, bytes, layout, kNameLine),
                                    LineValue(program_, bytes, layout, kLevelLine),
                                    LineValue(program_, bytes, layout, kBirthDateLine)};
    }
    step = CheckStep::kAgeRule;
    const CallerValues& caller = *report_.caller;
    report_.decision =
        DecideLevel(program_, caller.level, caller.birth_date, report_.today, config);
  } catch (const RaisedError& error) {
    Fail(step, drop, error.number, false);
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
  uint16_t number = status.critical()
                        ? static_cast<uint16_t>(DeviceFailureError(program_, status))
                        : kAccessError;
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
  try {
    // Only read channels are open: closing them writes nothing.
    CloseAllChannels(program);
  } catch (const RaisedError&) {
  }

  if (!report.failures.empty()) {
    const CheckFailure& first = report.failures.front();
    bool config_phase = first.step == CheckStep::kOpenConfig || first.step == CheckStep::kReadEntry;
    if (!TrapTakes(first.number)) {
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
