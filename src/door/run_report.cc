#include "door/run_report.h"

#include "door/activity_log.h"
#include "door/config.h"
#include "door/door_files.h"
#include "errors/error_text.h"
#include "errors/error_trap.h"
#include "files/locked_append.h"
#include "text/shown_text.h"

namespace yg {

namespace {

// Entries count from 1 and the table from 0, so entry 7 is read at index 6. Entry 0, the default
// in StepWords, or one past the table gives "an entry" instead of indexing outside the array.
std::string EntryWords(int entry) {
  if (entry < 1 || entry > static_cast<int>(kConfigEntries.size())) return "an entry";
  return "entry " + std::to_string(entry) + " (" +
         kConfigEntries[static_cast<size_t>(entry - 1)].name + ")";
}

// A name the run formed, as its host path between quotes, in the bytes the
// system log reads: finding the host path reads only the entries on the
// way, and nothing is formed anew (the door may be confined by now). The
// error that looking it up raises is not the run's.
std::string ShownHostPath(Program& program, const FileName& name) {
  ErrorNumber last = program.last_error;
  std::string shown;
  try {
    bool utf8 = program.system_log == nullptr || program.system_log->ReadsUtf8();
    shown = QuoteHostPath(program.files.HostPath(name), utf8);
  } catch (...) {
    shown = ShowText(name.canonical);
  }
  program.last_error = last;
  return shown;
}

// The file a step works on as the host names it: the host path its name
// leads to, as yeargate-check shows it (the entry found, or the file a
// create would make). Where the run never formed the name (one refused),
// the text the door forms it from, as a DOS name.
std::string StepFile(Program& program, DoorStep step) {
  const RunStep& at = program.at;
  const DoorFile file = FileOfStep(step);
  const FileName& formed = at.files[static_cast<size_t>(file)];
  if (formed.canonical.empty()) return ShowText(TypedName(file, at.drop_dir));
  return ShownHostPath(program, formed);
}

}  // namespace

std::string ErrorWords(ErrorNumber number) {
  return std::to_string(number) + " " + std::string(ErrorText(number));
}

// The switch has no default, so a compiler that checks enum switches can point out a step added
// without words.
std::string StepWords(DoorStep step, int entry) {
  switch (step) {
    case DoorStep::kOpenConfig: return "opening YEARGATE.CFG for reading";
    case DoorStep::kReadConfig: return "reading YEARGATE.CFG";
    case DoorStep::kReadEntry: return "reading " + EntryWords(entry) + " of YEARGATE.CFG";
    case DoorStep::kCheckLevel:
      return "checking " + EntryWords(entry) +
             " of YEARGATE.CFG for a CR, LF or 1Ah byte, which would break DOOR.SYS";
    case DoorStep::kLockNode: return "making DOORFILE.TMP, the node's lock";
    case DoorStep::kOpenDrop: return "opening the drop file for reading";
    case DoorStep::kOpenTemp: return "opening DOORFILE.TMP for writing";
    case DoorStep::kOpenLog: return "opening YEARGATE.LOG for appending";
    case DoorStep::kReadDrop: return "reading the drop file";
    case DoorStep::kAgeRule: return "working out the age";
    case DoorStep::kWriteTemp: return "writing DOORFILE.TMP";
    case DoorStep::kWriteLog: return "appending the line to YEARGATE.LOG";
    case DoorStep::kReplace: return "putting DOORFILE.TMP in the place of DOOR.SYS";
  }
  // Reached only by a value that no case names, which the cast in ReportFailure would let through;
  // the line then ends after "operation: ".
  return {};
}

std::string FailureLine(Handler handler, ErrorNumber number, const std::string& shown_file,
                        DoorStep step, int entry) {
  std::string line = handler == Handler::kConfiguration
                         ? "the door ends in its configuration handler: error "
                         : "the door ends in its door-pass handler: error ";
  line += ErrorWords(number);
  line += "; file ";
  line += shown_file;
  line += "; operation: ";
  line += StepWords(step, entry);
  return line;
}

std::string LevelSetLine(const Text& logged_line, const Text& level,
                         const std::string& shown_drop_file) {
  return "the door set the level to " + ShowText(level) + " in " + shown_drop_file +
         " and logged " + ShowText(logged_line);
}

void ReportFailure(Program& program, Handler handler) {
  if (program.system_log == nullptr) return;
  try {
    auto step = static_cast<DoorStep>(program.at.step);
    std::string line =
        FailureLine(handler, program.last_error, StepFile(program, step), step, program.at.entry);
    // A log lock refused at once says why.
    if (step == DoorStep::kWriteLog) {
      const std::string why = LockRefusalWords(program, kLogChannel);
      if (!why.empty()) line += "; " + why;
    }
    program.system_log->Write(SystemLogLevel::kError, line);
  } catch (...) {
    // No memory left for the line: the system log goes without it.
  }
}

void ReportLevelSet(Program& program, const Text& name, const Text& level, const Text& today) {
  if (program.system_log == nullptr) return;
  try {
    program.system_log->Write(SystemLogLevel::kInfo,
                              LevelSetLine(LogLineText(name, level, today), level,
                                           ShownHostPath(program, program.at.files[static_cast<size_t>(
                                                                      DoorFile::kDrop)])));
  } catch (...) {
  }
}

std::string UnconfinedLine(const std::string& why_not) {
  return "the door could not confine itself: " + ShowText(why_not);
}

void ReportUnconfined(Program& program, const std::string& why_not) {
  if (why_not.empty() || program.system_log == nullptr) return;
  try {
    program.system_log->Write(SystemLogLevel::kError, UnconfinedLine(why_not));
  } catch (...) {
  }
}

}  // namespace yg
