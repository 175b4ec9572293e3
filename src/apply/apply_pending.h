// Pending records: a change the door made that yeargate-apply has not yet
// finished applying. Written (0600, never through a link, whole or not at
// all) before the first tool runs and removed when the last has ended, so
// that a yeargate-apply killed in between leaves it behind for the next run
// in the same directory to apply, and for yeargate-check to show. A record
// stays locked while its run lives: a later run takes only the records of
// runs that are gone.
#ifndef YEARGATE_APPLY_APPLY_PENDING_H_
#define YEARGATE_APPLY_APPLY_PENDING_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/door_account.h"
#include "platform/host_files.h"

namespace yg {

// "YEARGATE.PENDING." and a number of the run's own, in the working
// directory.
inline constexpr char kPendingPrefix[] = "YEARGATE.PENDING.";

// One record, held open (and locked) by this run.
class PendingRecord {
 public:
  PendingRecord() = default;
  PendingRecord(HostFiles& files, std::string path, std::unique_ptr<HostFile> file)
      : files_(&files), path_(std::move(path)), file_(std::move(file)) {}
  PendingRecord(PendingRecord&&) = default;
  PendingRecord& operator=(PendingRecord&&) = default;
  ~PendingRecord();  // still held: left as it is, for the next run
  const std::string& path() const { return path_; }
  // The change is applied or its failure reported: the record goes.
  void Remove();

 private:
  HostFiles* files_ = nullptr;
  std::string path_;
  std::unique_ptr<HostFile> file_;
};

// Writes this run's record of `values` in `dir`; nothing and why (`fault`)
// when it cannot be made.
std::optional<PendingRecord> WritePendingRecord(HostFiles& files, const std::string& dir,
                                                const DoorAccountValues& values,
                                                std::string& fault);

struct FoundPending {
  std::string path;
  std::optional<DoorAccountValues> values;  // none: `fault` says why
  std::string fault;
  bool live = false;        // a run that still lives holds it
  PendingRecord held;       // taken: this run now holds it (yeargate-apply)
};

// The records in `dir`. With `take`, those no live run holds are locked
// for this run (and a finished one, empty, is removed without a word);
// without it nothing is locked or changed (yeargate-check).
std::vector<FoundPending> FindPendingRecords(HostFiles& files, const std::string& dir, bool take);

}  // namespace yg

#endif  // YEARGATE_APPLY_APPLY_PENDING_H_
