// The host the check runs the door on: the DOS file core over the host's
// own files seen through the no-write view, and a console with the host's
// date and a screen that shows nothing (the door's lines are kept, not drawn).
#ifndef YEARGATE_CHECK_CHECK_HOST_H_
#define YEARGATE_CHECK_CHECK_HOST_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "check/check_run.h"
#include "platform/dos_files.h"
#include "platform/host_console.h"
#include "platform/no_write_files.h"

namespace yg {

class CheckConsole : public HostConsole {
 public:
  CheckConsole();
  ~CheckConsole() override;

  DosDate Today() override;
  bool IsConsole(int) override { return false; }
  void WriteStdout(std::string_view bytes) override { shown_.append(bytes); }
  void FlushKeyboard() override {}
  void ReadKey() override {}
  VideoInfo VideoStart() override { return {}; }
  void VideoClear(int, int, uint8_t) override {}
  void VideoScrollUp(int, int, uint8_t) override {}
  void VideoPut(int, int, std::string_view, uint8_t) override {}
  void VideoSetCursor(int, int) override {}
  void VideoShowCursor(bool) override {}
  void VideoFlush() override {}
  void Bell() override {}

  // What the door's run wrote to its screen.
  const std::string& shown() const { return shown_; }

 private:
  std::unique_ptr<HostConsole> clock_;  // the host's own, for its date only
  std::string shown_;
};

struct CheckHost {
  // `stand_in`: a file the view shows in place of the host's (--drop-file).
  explicit CheckHost(std::shared_ptr<ViewNotes> notes,
                     std::optional<StandIn> stand_in = std::nullopt);

  CheckConsole console;  // made first: the host's console lives for the run
  DosFiles files;
};

// The check of the working directory on this host: the door run on one
// no-write view of the files, the files looked at through another. With
// `drop_file`, the file at the host path `drop_file->name` (its bytes
// `drop_file->bytes`) stands in for the node's DOOR.SYS in both.
struct DropFileGiven {
  std::string name;
  std::string bytes;
};
CheckReport CheckWorkingDirectory(const std::optional<DropFileGiven>& drop_file);

}  // namespace yg

#endif  // YEARGATE_CHECK_CHECK_HOST_H_
