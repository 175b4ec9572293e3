// What a run tells the host's system log: why it failed, in the words
// yeargate-check uses (the error with its number, the file by its host
// path, the operation), or which level it set. The step comes from the run's record,
// where the door names each step before it takes it (door_watch.h).
#ifndef YEARGATE_DOOR_RUN_REPORT_H_
#define YEARGATE_DOOR_RUN_REPORT_H_

#include <cstdint>
#include <string>

#include "door/door_watch.h"
#include "errors/error_numbers.h"
#include "runtime/program.h"
#include "text/text.h"

namespace yg {

// "53 File not found".
std::string ErrorWords(ErrorNumber number);

// "opening the drop file for reading"; `entry` (from 1) for the steps that
// read or check a configuration entry.
std::string StepWords(DoorStep step, int entry = 0);

enum class Handler : uint8_t { kConfiguration, kDoorPass };

// The line a handler sends: which handler, the error the run met, the file
// and the operation. `shown_file` is the file between quotes, escaped: its
// host path (text/shown_text.h, QuoteHostPath), or where the door could not
// form the name, the text it formed it from (ShowText).
std::string FailureLine(Handler handler, ErrorNumber number, const std::string& shown_file,
                        DoorStep step, int entry);

// The line of a run that set a level in the drop file (`shown_drop_file`,
// shown as above).
std::string LevelSetLine(const Text& logged_line, const Text& level,
                         const std::string& shown_drop_file);

// Sends the failure line of the run's last error and step, if the run has
// a system log. Raises nothing and throws nothing: the handler's own lines
// and the run's end do not depend on it.
void ReportFailure(Program& program, Handler handler);

// The line of a door that could not confine itself as it meant to, with
// what is missing and why.
std::string UnconfinedLine(const std::string& why_not);

// Sends the unconfined line when `why_not` is not empty, if the run has a
// system log; throws nothing, for the run goes on.
void ReportUnconfined(Program& program, const std::string& why_not);

// Sends the level-set line, if the run has a system log; throws nothing,
// for the run's work is done.
void ReportLevelSet(Program& program, const Text& name, const Text& level, const Text& today);

}  // namespace yg

#endif  // YEARGATE_DOOR_RUN_REPORT_H_
