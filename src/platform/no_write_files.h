// A host's files as the door would find them, with nothing written: reads
// go to the real host, and creates, writes, renames and deletes are kept in
// memory, each checked first against what the real host would allow. So
// yeargate-check runs the door's own run on it and sees what the door
// would meet, without changing a byte.
#ifndef YEARGATE_PLATFORM_NO_WRITE_FILES_H_
#define YEARGATE_PLATFORM_NO_WRITE_FILES_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/host_files.h"

namespace yg {

// What the view met that a real run would meet later, or wait for.
struct ViewNotes {
  // A lock another process holds (a live door's DOORFILE.TMP, the log's
  // lock): the view refuses at once where the door would wait.
  bool lock_held = false;
};

// A file the view shows in place of the host's: the entry at the host path
// `shown` (in Shown's form) holds `bytes`, an ordinary file whether or not
// the host has an entry there; the host's own entry there is never read.
// yeargate-check reads a caller's record from another file this way.
struct StandIn {
  std::string shown;
  std::string bytes;
};

std::unique_ptr<HostFiles> MakeNoWriteFiles(std::unique_ptr<HostFiles> real,
                                            std::shared_ptr<ViewNotes> notes,
                                            std::optional<StandIn> stand_in = std::nullopt);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_NO_WRITE_FILES_H_
