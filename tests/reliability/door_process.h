// Runs the built door as its own process in a directory, with variables added
// to its environment (the fault shim's above all), and reports how it ended.
#ifndef YEARGATE_TESTS_RELIABILITY_DOOR_PROCESS_H_
#define YEARGATE_TESTS_RELIABILITY_DOOR_PROCESS_H_

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>

namespace yg::reliability {

using Environment = std::map<std::string, std::string>;

struct DoorExit {
  int exit_code = -1;  // when it exited
  int signal = 0;      // when a signal ended it
  std::string out;     // standard output
};

// A door started and not yet waited for.
struct RunningDoor {
  pid_t pid = -1;
  int out_fd = -1;
};

RunningDoor StartDoor(const std::filesystem::path& cwd, const Environment& extra);

class Gate;

// How a door is started: as another account (uid, and the same number as
// its group, no other groups) and held at a gate until every door of a
// round is ready.
struct StartHow {
  int uid = -1;
  Gate* gate = nullptr;
};
RunningDoor StartDoor(const std::filesystem::path& cwd, const Environment& extra,
                      const StartHow& how);

// A pipe that doors wait at before they exec: opened once, it lets every
// one of them go at the same moment.
class Gate {
 public:
  Gate();
  ~Gate();
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  // Lets `doors` doors go (they have all been started).
  void Open(size_t doors);

 private:
  int fds_[2];
};

// Reads the door's output to its end and waits for it; a door still running
// after `timeout_s` seconds is killed (and then shows signal 9).
DoorExit FinishDoor(RunningDoor door, int timeout_s = 30);
DoorExit RunDoorProcess(const std::filesystem::path& cwd, const Environment& extra);

// The fault shim's variables for one run, today's date fixed to `date`
// ("YYYY-MM-DD", noon UTC) and the time zone UTC.
Environment ShimEnvironment(const std::string& date);

}  // namespace yg::reliability

#endif  // YEARGATE_TESTS_RELIABILITY_DOOR_PROCESS_H_
