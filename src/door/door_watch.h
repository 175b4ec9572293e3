// What a run of the door tells whoever watches it: yeargate-check runs the
// door itself on a view of the files that writes nothing, and learns from
// the run where it would end and why. The door itself runs unwatched.
#ifndef YEARGATE_DOOR_DOOR_WATCH_H_
#define YEARGATE_DOOR_DOOR_WATCH_H_

#include <cstdint>
#include <string_view>

#include "runtime/program.h"
#include "text/text.h"

namespace yg {

struct AgeDecision;     // age_rule.h
struct CallerValues;    // drop_file_read.h
struct DropFileLayout;  // drop_file_layout.h
struct DropFileRecord;  // drop_file_read.h

// The steps of a run at which an error can end it, in the order they come.
enum class DoorStep : uint8_t {
  kOpenConfig,
  kReadConfig,
  kReadEntry,
  kCheckLevel,  // a level entry holding a byte that would break DOOR.SYS
  kLockNode,   // DOORFILE.TMP made: the node's lock
  kOpenDrop,
  kOpenTemp,
  kOpenLog,
  kReadDrop,
  kAgeRule,
  kWriteTemp,  // the new drop file written and flushed
  kWriteLog,   // the log's line put in under its lock
  kReplace,
};

struct DoorWatch {
  virtual ~DoorWatch() = default;
  virtual void Step(DoorStep step, int entry) = 0;
  virtual void ConfigBytes(std::string_view original, bool lf_converted) = 0;
  virtual void ConfigEntry(int number, const Text& text, double value) = 0;
  virtual void DropFile(std::string_view bytes, const DropFileLayout& layout, const Text& today) = 0;
  virtual void Caller(const CallerValues& values, const DropFileRecord& record) = 0;
  virtual void Decision(const AgeDecision& decision) = 0;
  // A handler takes the run's error (`program.last_error`).
  virtual void Handler(Program& program, bool configuration) = 0;
};

// Names the step the run takes next: in the run's record, for the line a
// handler sends the system log, and to the watch.
inline void WatchStep(Program& program, DoorStep step, int entry = 0) {
  program.at.step = static_cast<uint8_t>(step);
  program.at.entry = static_cast<uint8_t>(entry);
  if (program.watch != nullptr) program.watch->Step(step, entry);
}

}  // namespace yg

#endif  // YEARGATE_DOOR_DOOR_WATCH_H_
