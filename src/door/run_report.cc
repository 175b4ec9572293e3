#include "door/run_report.h"

#include <new>

#include "door/activity_log.h"
#include "door/config.h"
#include "door/door_pass.h"
#include "door/drop_file_format.h"
#include "errors/error_text.h"
#include "errors/error_trap.h"
#include "files/file_name.h"
#include "text/shown_text.h"

namespace yg {

namespace {

std::string EntryWords(int entry) {
  if (entry < 1 || entry > static_cast<int>(kConfigEntries.size())) return "an entry";
  return "entry " + std::to_string(entry) + " (" +
         kConfigEntries[static_cast<size_t>(entry - 1)].name + ")";
}

// The canonical form of a name, or the name as given when none can be
// formed; the error that forming it raises is not the run's.
std::string CanonicalOrGiven(Program& program, const std::string& given) {
  ErrorNumber last = program.last_error;
  std::string shown = given;
  try {
    shown = NormalizeFileName(program, given).file.canonical;
  } catch (...) {
  }
  program.last_error = last;
  return shown;
}

}  // namespace

std::string ErrorWords(ErrorNumber number) {
  return std::to_string(number) + " " + std::string(ErrorText(number));
}

std::string StepWords(DoorStep step, int entry) {
  switch (step) {
    case DoorStep::kStart: return "starting";
    case DoorStep::kOpenConfig: return "opening YEARGATE.CFG for reading";
    case DoorStep::kReadConfig: return "reading YEARGATE.CFG";
    case DoorStep::kReadEntry: return "reading " + EntryWords(entry) + " of YEARGATE.CFG";
    case DoorStep::kCheckLevel:
      return "checking " + EntryWords(entry) +
             " of YEARGATE.CFG for a CR, LF or 1Ah byte, which would break DOOR.SYS";
    case DoorStep::kLockDirectory:
      return "waiting for another door working in the drop file's directory";
    case DoorStep::kOpenDrop: return "opening the drop file for reading";
    case DoorStep::kOpenTemp: return "opening DOORFILE.TMP for writing";
    case DoorStep::kOpenLog: return "opening YEARGATE.LOG for appending";
    case DoorStep::kReadDrop: return "reading the drop file";
    case DoorStep::kAgeRule: return "working out the age";
    case DoorStep::kWriteTemp: return "writing DOORFILE.TMP";
    case DoorStep::kWriteLog: return "writing the line of YEARGATE.LOG";
    case DoorStep::kReplace: return "putting DOORFILE.TMP in the place of DOOR.SYS";
  }
  return {};
}

std::string StepFile(DoorStep step, const std::string& drop_dir) {
  switch (step) {
    case DoorStep::kStart:
    case DoorStep::kOpenConfig:
    case DoorStep::kReadConfig:
    case DoorStep::kReadEntry:
    case DoorStep::kCheckLevel: return kConfigFileName;
    case DoorStep::kOpenTemp:
    case DoorStep::kWriteTemp: return drop_dir + kTempFileSuffix;
    case DoorStep::kOpenLog:
    case DoorStep::kWriteLog: return kLogFileName;
    default: return drop_dir + kDropFileSuffix;
  }
}

std::string FailureLine(Handler handler, ErrorNumber number, const std::string& file,
                        DoorStep step, int entry) {
  std::string line = handler == Handler::kConfiguration
                         ? "the door ends in its configuration handler: error "
                         : "the door ends in its door-pass handler: error ";
  line += ErrorWords(number);
  line += "; file ";
  line += ShowText(file);
  line += "; operation: ";
  line += StepWords(step, entry);
  return line;
}

std::string LevelSetLine(const Text& logged_line, const Text& level,
                         const std::string& drop_file) {
  return "the door set the level to " + ShowText(level) + " in " + ShowText(drop_file) +
         " and logged " + ShowText(logged_line);
}

void ReportFailure(Program& program, Handler handler) {
  if (program.system_log == nullptr) return;
  try {
    auto step = static_cast<DoorStep>(program.at.step);
    // The lock fails on its own only by waiting too long (70); any other
    // error is the drop file's name or directory, which the open would
    // meet as well, and which the check tells as the open's.
    if (step == DoorStep::kLockDirectory && program.last_error != kPermissionDenied) {
      step = DoorStep::kOpenDrop;
    }
    std::string file = CanonicalOrGiven(program, StepFile(step, program.at.drop_dir));
    program.system_log->Write(SystemLogLevel::kError,
                              FailureLine(handler, program.last_error, file, step,
                                          program.at.entry));
  } catch (...) {
    // No memory left for the line: the system log goes without it.
  }
}

void ReportLevelSet(Program& program, const Text& name, const Text& level, const Text& today,
                    const std::string& drop_file) {
  if (program.system_log == nullptr) return;
  try {
    program.system_log->Write(SystemLogLevel::kInfo,
                              LevelSetLine(LogLineText(name, level, today), level, drop_file));
  } catch (...) {
  }
}

}  // namespace yg
