// A lock file over a host's primitives: the exclusive create of a file in a
// directory is the lock, as a lock file is, and its maker keeps a lock of
// the open file for as long as it runs, so that a file a killed run left
// (no lock on it) is told from a live one's (its lock held), cut and made
// again. The file itself is the maker's to write and then to put in the
// place of another (the node's DOORFILE.TMP, which becomes DOOR.SYS).
#ifndef YEARGATE_PLATFORM_LOCKFILE_H_
#define YEARGATE_PLATFORM_LOCKFILE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/host_files.h"

namespace yg {

// How long a file whose lock is free is still taken for a live maker's
// where the file system's locks may stay on one machine: a door on another
// machine holds a lock this one cannot see.
inline constexpr int64_t kForeignLockfileGraceSeconds = 60;

// A wait for another process's lock: tried again every 10 ms up to its
// deadline.
class LockWait {
 public:
  explicit LockWait(int timeout_ms);
  // False once the deadline has passed; else waits for the next try.
  bool Pause() const;
  // Tries that need no pause still end a second past the deadline.
  bool Overdue() const;

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline_;
};

class Lockfile {
 public:
  // The lock file `leaf` in the directory `dir`, at the host path `path`.
  Lockfile(HostFiles& host, std::string dir, std::string path, std::string leaf);

  // Makes the file and locks it, waiting up to `timeout_ms` for a live
  // maker (then 33). A file left by a killed run is cut first: one whose
  // lock is free, or held only by a shared lock (a reader's: no maker takes
  // one), but where locks may stay on one machine a fresh one
  // (kForeignLockfileGraceSeconds) is waited for all the same. An entry
  // that is no file a maker makes (a link, a FIFO) is cut, never what it
  // leads to; a directory or a read-only file is refused (5). `file` is the
  // open file, its lock held; the file is its owner's alone (0600).
  HostResult Take(int timeout_ms, std::unique_ptr<HostFile>& file);

  // Whether the path still leads to the file Take made.
  bool StandsAsMade() const;
  // Opens the file Take made once more, for reading and writing: 5 where
  // the path leads to another file by now.
  HostResult Reopen(std::unique_ptr<HostFile>& file) const;

  const std::string& dir() const { return dir_; }
  const std::string& path() const { return path_; }
  const std::string& leaf() const { return leaf_; }
  const FileId& id() const { return id_; }

  // The permissions the file is to have once it is done with (those of the
  // file it will stand in for): given to it only just before it takes that
  // file's place, so that while it is written nobody but its owner can
  // open it, nor lock it.
  std::optional<FilePermissions> pending;
  // Put in the place of another file: no longer the lock's to remove.
  bool moved = false;

 private:
  // Whether a file whose lock is free may still be a live maker's on
  // another machine.
  bool MayBeForeign(const EntryInfo& found);

  HostFiles* host_;
  std::string dir_;
  std::string path_;
  std::string leaf_;
  FileId id_;
  std::optional<FileSystemKind> file_system_;
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_LOCKFILE_H_
