// The primitives a host supplies to the DOS file core (dos_files.h): its own
// paths, its own calls, its own failures mapped to DOS. Everything that is
// DOS-shaped (handles, the last error, finding an entry by its spelling,
// find first and next, device information, the lock's deadline) is the
// core's, written once for every host.
#ifndef YEARGATE_PLATFORM_HOST_FILES_H_
#define YEARGATE_PLATFORM_HOST_FILES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace yg {

// The outcome of one primitive: the DOS status of the call and the extended
// error (function 59h) a failure leaves behind.
struct HostResult {
  DosStatus status;
  uint16_t extended = 0;

  bool ok() const { return status.ok(); }
  bool error(uint16_t code) const { return status.error(code); }
  static HostResult Ok() { return {}; }
  static HostResult Error(uint16_t code) { return {DosStatus::Error(code), code}; }
  static HostResult Error(uint16_t code, uint16_t extended) {
    return {DosStatus::Error(code), extended};
  }
  // Extended errors 19 to 31 are the critical-error codes plus 19.
  static HostResult Critical(uint16_t code, bool disk = true) {
    return {DosStatus::Critical(code, disk), static_cast<uint16_t>(19 + code)};
  }
};

// A failure of a primitive, in short.
inline HostResult Failed(uint16_t code) { return HostResult::Error(code); }

// What a host entry is, as far as DOS cares.
enum class EntryKind : uint8_t {
  kFile,       // a regular file
  kDirectory,
  kDevice,     // a character device, FIFO or socket: DOS's character device
  kDangling,   // a symbolic link whose target does not exist
  kOther,
};

// Which names a listing keeps. A run looks for a few names only: keeping
// those that could answer them, and no other, costs a large directory no
// memory for names nobody asked for.
class NameFilter {
 public:
  virtual ~NameFilter() = default;
  virtual bool Keeps(std::string_view name) const = 0;
};

// A directory's names in the host's order, kept as one block of bytes: a
// listing of 30,000 names is a few hundred KiB and two allocations, or,
// with a filter, only the names it keeps.
class NameList {
 public:
  // From now on only the names `filter` keeps are added (nullptr: all).
  void Keep(const NameFilter* filter) { filter_ = filter; }
  bool filtering() const { return filter_ != nullptr; }
  size_t size() const { return ends_.size() - 1; }
  std::string_view operator[](size_t i) const {
    return std::string_view(bytes_).substr(ends_[i], ends_[i + 1] - ends_[i]);
  }
  void Add(std::string_view name) {
    if (filter_ != nullptr && !filter_->Keeps(name)) return;
    bytes_.append(name);
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  }
  // Room made at once for a listing that will hold about `names` names of
  // `bytes` bytes in all: a large one then never moves while it grows, and
  // only the pages it fills are ever touched.
  void Expect(size_t names, size_t bytes) {
    if (filter_ != nullptr) return;  // most will not be kept
    ends_.reserve(ends_.size() + names);
    bytes_.reserve(bytes_.size() + bytes);
  }
  // Room for exactly `bytes` more bytes of names, written by the caller at
  // the pointer returned and taken by End, one name at a time; Trim gives
  // back what was not taken.
  char* Extend(size_t bytes) {
    const size_t at = ends_.back();
    bytes_.resize(at + bytes);
    return bytes_.data() + at;
  }
  // Takes the name written since the last one; returns where the next goes.
  char* End(const char* name_end) {
    const uint32_t start = ends_.back();
    const auto end = static_cast<uint32_t>(name_end - bytes_.data());
    if (filter_ != nullptr && !filter_->Keeps(std::string_view(bytes_.data() + start, end - start))) {
      return bytes_.data() + start;  // not kept: the next name goes in its place
    }
    ends_.push_back(end);
    return bytes_.data() + end;
  }
  void Trim() { bytes_.resize(ends_.back()); }
  void Clear() {
    bytes_.clear();
    ends_.assign(1, 0);
  }
  // A name taken out by its owner: its first byte made '\0' (no host name
  // holds one), its length kept.
  void Blank(size_t i) { bytes_[ends_[i]] = '\0'; }
  // For a search's own loop: name i is data()[ends()[i]] to data()[ends()[i + 1]].
  const char* data() const { return bytes_.data(); }
  const uint32_t* ends() const { return ends_.data(); }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_ = {0};  // where each name starts, and where the last ends
  const NameFilter* filter_ = nullptr;
};

// Whether a primitive that names a path follows a symbolic link in its last
// part. With kYes and kNo, links in the directories on the way are followed
// as the host does; kOwnOnly follows no link in the last part and a link on
// the way only when it belongs to the door's user or to root
// (kDosForeignLink otherwise), for a file other accounts may have planted.
enum class Follow : uint8_t { kYes, kNo, kOwnOnly };

// Which file an entry or an open file is (device and inode, volume serial
// and file index): a name that now leads to another file is told apart.
struct FileId {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  // Known on both sides and not the same file. Where a host cannot tell,
  // nothing is taken to differ.
  bool Differs(const FileId& other) const {
    return known && other.known && (device != other.device || inode != other.inode);
  }
};

struct EntryInfo {
  EntryKind kind = EntryKind::kFile;  // of the target when followed
  bool link = false;       // the entry itself is a symbolic link (or reparse point)
  bool read_only = false;  // a regular file its owner may not write (0444 / READONLY)
  bool hidden = false;     // a dot name on POSIX; the hidden attribute on Windows
  bool system = false;     // the system attribute (Windows only)
  std::optional<uint64_t> owner;  // owner of the entry itself (a link's own), where known
  uint64_t size = 0;
  FileId id;  // of the target when followed, of the entry itself when not
  // The entry's name as its directory holds it, where the host found it
  // case-blind (Windows); empty when it is the spelled name byte for byte.
  std::string stored_name;
  // When its data last changed, in seconds since 1970, where known.
  std::optional<int64_t> modified;
};

// How Create treats an entry that is already there.
enum class CreateHow : uint8_t {
  kTruncate,   // make it, or cut an existing file to nothing (O_CREAT|O_TRUNC)
  kExclusive,  // make it only if nothing is there; else 80 (O_CREAT|O_EXCL)
  kKeep,       // make it, or open an existing file as it is (O_CREAT alone)
  // As kExclusive, the file its owner's alone (0600) until the caller sets
  // the permissions it wants: no other account can open it in between and
  // keep a handle to what is written next. A host whose new files take the
  // directory's permissions and keep them (Windows) makes it as kExclusive.
  kPrivate,
};

// What Access asks of the host without opening or making anything.
enum class AccessProbe : uint8_t {
  kWriteFile,       // could this existing file be opened for writing?
  kWriteDirectory,  // could entries be made, renamed and removed in this directory?
};

// Why the lock file of a shared file's appends cannot be had (OpenWritersLock).
enum class WritersLockFault : uint8_t {
  kNone,
  kUnmakeable,  // missing, and its directory cannot be written by this user
  kShutOut,     // there, but its permissions keep this user from opening it
  kPlanted,     // not a lock file a door made (a link, FIFO, directory, another's
                // file, read bits) and this user may not remove it
  kRemoved,     // taken away after it was locked, and no longer to be reached
  // Not the lock file's fault: a reader's lock on the file itself where the
  // lock file alone cannot exclude every door (hard links, a bind mount, a
  // lock file swapped since it was opened).
  kReader,
};

// The kind of file system under an entry, as far as its locks go.
enum class FileSystemKind : uint8_t {
  kLocal,  // a disk of this machine (or a kind not known to cross machines)
  kNfs,    // NFS: byte-range locks go to the server (NFSv4, or v3 with lockd)
  kSmb,    // SMB/CIFS: byte-range locks go to the server
  kFuse,   // a user-space file system (sshfs, bindfs and the like): its locks
           // may stay on this machine, or this mount
  kOtherNetwork,  // another network file system whose locks may not cross machines
};

// Whether the locks of a file system of this kind may stay on one machine,
// so that a door on another machine does not see them.
inline bool LocksMayStayOnOneMachine(FileSystemKind kind) {
  return kind == FileSystemKind::kFuse || kind == FileSystemKind::kOtherNetwork;
}

// What yeargate-check asks of an entry beyond DOS's view of it: what would
// refuse the door although its permissions allow it.
struct HostFacts {
  bool immutable = false;    // no change at all (chattr +i)
  bool append_only = false;  // writes at the end only (chattr +a)
  // The entry's directory keeps entries to their owners (the sticky bit),
  // and this one belongs to an account that is neither the door's nor the
  // directory's: the door can neither remove nor replace it.
  bool kept_by_owner = false;
  std::optional<uint64_t> free_bytes;  // room left for the user on its file system
  // A file appended to under its writers' lock (OpenWritersLock) whose lock
  // file this user cannot have: the door refuses its appends at once (70).
  WritersLockFault writers_lock_fault = WritersLockFault::kNone;
  std::string writers_lock_path;  // the lock file, as the host names it
  // The file system under the entry.
  FileSystemKind file_system = FileSystemKind::kLocal;
};

// Who may do what with a file, as far as the host keeps it: permission
// bits, owner and group (POSIX mode, uid and gid).
struct FilePermissions {
  bool known = false;   // false where the host keeps none of these
  uint32_t mode = 0;    // the permission bits (rwx for owner, group, others)
  std::optional<uint64_t> owner;
  std::optional<uint64_t> group;
};

// One open host file. The destructor closes it quietly if Close was not
// called; after Close nothing else is called.
class HostFile {
 public:
  virtual ~HostFile() = default;

  // A disk file (kFile) or a character device (kDevice), known from the open.
  virtual EntryKind Kind() const = 0;
  // Up to `count` bytes; `done` < `count` only at the end of a file, or when
  // a device has no more for now. 0 bytes is the end.
  virtual HostResult Read(uint8_t* buf, size_t count, size_t& done) = 0;
  // Writes all `count` bytes, or reports a full disk as success with
  // `done` < `count`. Never called with a count of 0.
  virtual HostResult Write(const uint8_t* buf, size_t count, size_t& done) = 0;
  // Cuts the file at the current position. A device: success, nothing done.
  // A handle not open for writing: 5.
  virtual HostResult Truncate() = 0;
  // A device has no position: success with position 0.
  virtual HostResult Seek(int64_t offset, SeekFrom from, uint64_t& position) = 0;
  // Data to stable storage. A device, or a file system that cannot: success.
  virtual HostResult Sync() = 0;
  // Exclusive lock of the file, not waiting: success with `taken` false
  // when another process holds it. It is one byte far past any real end of
  // a file (2^62), which every other lock of the file meets, a whole-file
  // one too. The lock belongs to this open file, not to the process (OFD
  // locks, LockFileEx).
  virtual HostResult TryLock(bool& taken) = 0;
  virtual HostResult Unlock() = 0;
  // After a TryLock that found the lock held: whether what holds it is a
  // shared (read) lock, which no door takes, so a reader's and not another
  // door's. A host that cannot tell: success, false.
  virtual HostResult HeldShared(bool& shared) {
    shared = false;
    return HostResult::Ok();
  }
  // Whether this file is reached by one directory entry only: one link, and
  // no mount of its own (a file bind-mounted elsewhere); for a lock file of
  // OpenWritersLock, once locked, whether its name still leads to it.
  // Unknown: false.
  virtual bool Alone() { return false; }
  // Readies Append while the process may still open files anywhere (before
  // it confines itself): a host may want a descriptor of its own for it.
  virtual HostResult ReadyAppend() { return HostResult::Ok(); }
  // Writes all `count` bytes at the end of the file in one call, wherever
  // the end is by then (O_APPEND), so that a writer no lock reaches cannot
  // overwrite them, nor they its bytes; `at` is where they went. A full
  // disk is a short write, as for Write.
  virtual HostResult Append(const uint8_t* buf, size_t count, size_t& done, uint64_t& at) {
    HostResult r = Seek(0, SeekFrom::kEnd, at);
    if (!r.ok()) return r;
    return Write(buf, count, done);
  }
  virtual HostResult Close() = 0;
  // Whether another open file holds a lock TryLock would meet, without
  // taking one (yeargate-check). A host that cannot tell: success, false.
  virtual HostResult ProbeLock(bool& held) {
    held = false;
    return HostResult::Ok();
  }
  // Which file this is. A host that cannot tell: success, `known` false.
  virtual HostResult Identity(FileId& id) {
    id = FileId{};
    return HostResult::Ok();
  }

  // The open file's permissions. A host that keeps none: success, `known`
  // false (Windows: a new file takes its directory's inherited ACL, as
  // every file made there does).
  virtual HostResult Permissions(FilePermissions& out) {
    out = FilePermissions{};
    return HostResult::Ok();
  }
  // Gives the open file these permissions: the owner and group first, as far
  // as the process may set them (a refusal to give the file away is no
  // failure; the group alone is then tried), then the mode exactly, whatever
  // the umask. A host that keeps none: success, nothing done.
  virtual HostResult SetPermissions(const FilePermissions& permissions) {
    (void)permissions;
    return HostResult::Ok();
  }
};

// The host's file system. Paths are host paths made by Root and Join only;
// the core never builds one from a canonical DOS name.
class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // Drives count from 0 (A:). POSIX has C: only, its root the host's root.
  virtual uint8_t CurrentDrive() = 0;
  // Ok for a drive the host has; 15 for one it does not know; a critical
  // error for one that is not ready.
  virtual HostResult TestDrive(uint8_t drive) = 0;
  // The drive's working directory as the host names its parts, from the
  // root ({} at the root). 3 when it cannot be had (removed, unreadable).
  virtual HostResult WorkingDirectory(uint8_t drive, std::vector<std::string>& parts) = 0;
  // The host path of a drive's root ("/", "C:\"), and of an entry `name` in
  // the directory `dir` (a path from Root or Join). `name` holds no separator.
  virtual std::string Root(uint8_t drive) = 0;
  virtual std::string Join(const std::string& dir, std::string_view name) = 0;

  // The entry at `path`. Missing: 2; a directory on the way missing or not
  // a directory: 3. Following a link to nothing is success with kDangling.
  virtual HostResult Stat(const std::string& path, Follow follow, EntryInfo& info) = 0;
  // Each name in a directory, "." and ".." left out, in the host's order,
  // added to `names` as it is read (a directory of 30,000 names is never
  // held twice). Missing: 3; not readable: 5.
  virtual HostResult List(const std::string& dir, NameList& names) = 0;

  // Opens an existing entry; `access` is kAccessRead, kAccessWrite or
  // kAccessReadWrite. Missing: 2 (3 for a directory on the way). A directory:
  // 5. Opening a file its owner may not write (read_only) for writing: 5,
  // even as root. Never blocks (a FIFO without a peer).
  virtual HostResult Open(const std::string& path, uint8_t access, Follow follow,
                          std::unique_ptr<HostFile>& file) = 0;
  // Makes a file (mode 0666, or 0444 when `read_only`, less the umask) and
  // opens it for reading and writing. A directory or read-only file there: 5.
  // kExclusive with anything there (a dangling link too): 80. No room for a
  // directory entry: 5 with extended 82.
  virtual HostResult Create(const std::string& path, CreateHow how, bool read_only,
                            std::unique_ptr<HostFile>& file) = 0;
  // Moves `from` to `to` in one step. With `replace` an existing file at
  // `to` is replaced atomically (POSIX rename; MoveFileEx with
  // REPLACE_EXISTING and WRITE_THROUGH); without it an entry at `to` is 5 and
  // nothing changes. Across devices: 17.
  virtual HostResult Rename(const std::string& from, const std::string& to, bool replace) = 0;
  // Removes the entry itself (a link, not its target). 5 when refused.
  virtual HostResult Delete(const std::string& path) = 0;
  // Makes the directory's entries durable (fsync of the directory). Hosts
  // whose Rename is already durable: success.
  virtual HostResult SyncDirectory(const std::string& dir) = 0;
  // What the check asks without touching anything (faccessat, access checks).
  virtual HostResult Access(const std::string& path, AccessProbe probe) = 0;

  // Where the last part of `path` leads when every symbolic link met on the
  // way (in the directories of `path`, in the last part, then in each
  // link's target in turn) belongs to the process's effective user or to
  // root: `target` is `path` when it is no link, else the final target,
  // which may not exist yet. A link of any other owner: kDosForeignLink,
  // nothing followed. Missing: 2; too many links: 3. (Windows checks the
  // owners of the last part's reparse points; the directories on the way
  // are followed as Windows follows them.) A host without links: success,
  // `target` = `path`.
  virtual HostResult FollowOwnLinks(const std::string& path, std::string& target) {
    target = path;
    return HostResult::Ok();
  }
  // Holds the directory `dir` open for the rest of the run: every later
  // call on `dir` itself or on an entry directly in it goes through that
  // handle, so a directory renamed or swapped for a link afterwards changes
  // nothing the door does. Every link on the way to it is followed only
  // when it belongs to the door's user, to root or to the owner of the
  // directory that holds it (kDosForeignLink otherwise). Needs no right to
  // list the directory. A host that cannot hold one: success, paths as
  // they are.
  virtual HostResult Anchor(const std::string& dir) {
    (void)dir;
    return HostResult::Ok();
  }
  // The lock file for appends to the open file `file` at `path` (a target,
  // no link), that only accounts that may write the file can open: beside
  // it, made with the file's write permissions alone, so that no reader can
  // hold up a writer. Once it is locked, its Alone tells whether the name
  // still leads to it (one removed or swapped since is not the one other
  // doors open).
  // Success with `lock` empty where the host needs none (the file's own
  // lock keeps readers out). A lock file that cannot be had fails with 33
  // and `fault` saying why: the door then refuses at once, never locking
  // something other doors do not. With `make` false an existing lock file
  // is opened but none is made.
  virtual HostResult OpenWritersLock(const std::string& path, HostFile& file,
                                     std::unique_ptr<HostFile>& lock, WritersLockFault& fault,
                                     bool make = true) {
    (void)path;
    (void)file;
    (void)make;
    fault = WritersLockFault::kNone;
    lock.reset();
    return HostResult::Ok();
  }
  // The kind of file system that holds `path`. Unknown: kLocal.
  virtual FileSystemKind FileSystemOf(const std::string& path) {
    (void)path;
    return FileSystemKind::kLocal;
  }
  // The directory that holds `path` (a path from Root or Join).
  virtual std::string Parent(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    if (at == std::string::npos) return path;
    return at == 0 ? path.substr(0, 1) : path.substr(0, at);
  }
  // Restricts the process to the files beneath `dir`, a directory Anchor
  // holds; what is open stays usable. Returns what the host meant to apply
  // and could not, and why; empty when nothing is missing. A host that
  // confines nothing: nothing done, nothing missing.
  virtual std::string Confine(const std::string& dir) {
    (void)dir;
    return {};
  }
  // What yeargate-check asks of an entry: none of it where the host keeps none.
  virtual HostResult Inspect(const std::string& path, HostFacts& facts) {
    (void)path;
    facts = HostFacts{};
    return HostResult::Ok();
  }
  // A host path as a sysop writes it, for yeargate-check to show (Windows
  // leaves out its "\\?\" prefix). Most hosts show their paths as they are.
  virtual std::string Shown(const std::string& path) { return path; }
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_HOST_FILES_H_
