// The DOS file services the door uses, one operation per service with
// DOS-shaped results, written once over a host's primitives (host_files.h):
// the handle table, the last-error latch, finding entries by their spelling
// (host_lookup.h), find first and next, device information and the lock
// with its deadline. Whatever varies between hosts (POSIX, Windows, in
// memory, a no-write view, injected faults) is a HostFiles under it.
#ifndef YEARGATE_PLATFORM_DOS_FILES_H_
#define YEARGATE_PLATFORM_DOS_FILES_H_

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "platform/platform.h"

namespace yg {

struct Placed;  // host_lookup.h

// Where a name leads on the host, as yeargate-check shows it.
struct HostLocation {
  DosStatus status;               // ok, or why the name leads nowhere
  std::string path;               // the entry found, or the file a create would make
  bool exists = false;            // `path` is an existing entry
  bool link = false;              // that entry itself is a symbolic link
  std::vector<std::string> several;  // not found: the host paths that all answer to it
};

class DosFiles {
 public:
  explicit DosFiles(std::unique_ptr<HostFiles> host);
  ~DosFiles();  // closes every file still open
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  // Drives and directories (19h, 36h, 47h). Drives count from 0 (A:).
  uint8_t CurrentDrive();
  DosStatus TestDrive(uint8_t drive);
  // The current directory of a drive: its DOS form is the DOS forms of the
  // host's parts, its host form the working directory itself.
  DosStatus CurrentDirectory(uint8_t drive, WorkingDirectory& dir);
  // Whether the last part of `name` names an existing entry byte for byte
  // (the directories before it found as every name finds them). Asked only
  // for a part the 8.3 rules refuse; ok when it does.
  DosStatus ExactEntryExists(const FileName& name);

  // Files. The host finds each by its spelling (FileName), never by the
  // canonical name alone.
  DosStatus Create(const FileName& name, uint8_t attributes, Handle& h);
  // Create only a file that does not exist yet (5Bh): an existing one is left
  // as it is and the call fails with 80.
  DosStatus CreateNew(const FileName& name, uint8_t attributes, Handle& h);
  DosStatus Open(const FileName& name, uint8_t access, Handle& h);
  // Closes the file; the locks Lock took on it go with it.
  DosStatus Close(Handle h);
  DosStatus Read(Handle h, uint8_t* buf, size_t count, size_t& done);
  // A count of 0 cuts the file at the current position.
  DosStatus Write(Handle h, const uint8_t* buf, size_t count, size_t& done);
  DosStatus Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position);
  DosStatus Delete(const FileName& name);
  DosStatus Rename(const FileName& old_name, const FileName& new_name);
  // Matches of a name, a pattern in its last part; attribute mask as
  // function 4Eh. A name without a pattern matches the one entry it finds.
  DosStatus FindFirst(const FileName& pattern, uint8_t mask, FindData& data);
  DosStatus FindNext(FindData& data);
  DosStatus DeviceInfo(Handle h, uint16_t& info);
  DosStatus SetDeviceInfo(Handle h, uint16_t info);
  // Extended error code (59h) of the last failed call.
  uint16_t ExtendedError();
  // Flushes the buffers of every open file (0Dh).
  void ResetDisks();

  // Services the mended behaviours need.
  // Commit a file's data to stable storage (68h).
  DosStatus Commit(Handle h);
  // The lock of appends to a shared file: its lock file (HostFiles::
  // OpenWritersLock) and its own lock, waiting up to `timeout_ms` for
  // another door; a lock still held then is a lock violation (33), and so,
  // at once, is a lock file that cannot be had or a reader's lock that the
  // lock file alone cannot stand in for.
  DosStatus Lock(Handle h, int timeout_ms);
  DosStatus Unlock(Handle h);
  // Which file `h` is open on (unknown where the host cannot tell).
  FileId Identity(Handle h);
  // Readies the lock of `h`, so that Lock later needs nothing outside the
  // files already open: the lock file opened (or made). Its failure is
  // Lock's too.
  DosStatus PrepareLock(Handle h);
  // Why the lock file of `h` could not be had, where it could not.
  WritersLockFault LockFault(Handle h) const;
  // All `count` bytes written at the end of the file in one call, wherever
  // the end is by then; `at` is where they went.
  DosStatus Append(Handle h, const uint8_t* buf, size_t count, size_t& done, uint64_t& at);
  // A name the run will look for: a directory listed for another name keeps
  // what answers this one too.
  void Expect(const FileName& name);
  // Restricts the process to the files beneath the directory whose lock it
  // holds, as far as the host can: what it already holds open stays usable.
  // Returns what the host meant to apply and could not (empty: nothing).
  std::string Confine();
  // Put `from` in the place of the existing `to` in one atomic step, keeping
  // the host name of `to`, and make the change durable.
  DosStatus Replace(const FileName& from, const FileName& to);
  // Makes `name` a new, empty file open for reading and writing, never
  // through a link: an entry standing there (a file, a link, a link to
  // nothing) is removed first, the entry itself and never what it leads to,
  // as the cut of a create; a directory or read-only file there is refused
  // (5). The new file gets the mode, owner and group of the file open on
  // `like` (as far as the host lets the door set them) before anything is
  // written to it.
  DosStatus CreateFresh(const FileName& name, Handle like, Handle& h);
  // Takes the lock that one door at a time holds on the directory that
  // holds `name`, waiting up to `timeout_ms` for another door (then 33). It
  // is released when `h` is closed.
  DosStatus LockDirectory(const FileName& name, int timeout_ms, Handle& h);

  // Not DOS services: what yeargate-check asks without touching anything.
  HostLocation Locate(const FileName& name);
  // The host path of `name` as a sysop writes it, as Locate shows it: the
  // entry found, or the file a create would make; where a directory on the
  // way is missing (or several entries answer), the parts as spelled.
  std::string HostPath(const FileName& name);
  // What opening `name` for writing, or creating it when it is missing,
  // would meet.
  DosStatus ProbeWrite(const FileName& name);
  // Whether entries may be made, renamed and removed in the directory that
  // holds `name`.
  DosStatus ProbeDirectoryWrite(const FileName& name);
  // What the host tells of the entry `name` leads to beyond DOS's view.
  HostFacts Inspect(const FileName& name);
  // How many entries beside the one `name` spells differ from it in letter
  // case only, itself included (DOOR.SYS and door.sys): 0 when unknown.
  int CaseVariants(const FileName& name);

  // How many directory listings the run has read (the benchmarks and tests
  // watch that a plain run reads none).
  size_t Listings() const;
  // How many times the disks were reset (a write-protected disk's buffers).
  size_t DiskResets() const;

  struct State;  // the core's own, in dos_files.cc

 private:
  DosStatus Finish(const HostResult& r);  // latches the extended error of a failure
  // Open of a name with rules for planted files (FileName::regular_only,
  // own_links_only), its entry already looked up.
  DosStatus OpenGuarded(const FileName& name, uint8_t mode, const Placed& p, Handle& h);
  // The new file of CreateFresh given the permissions of the file on `like`.
  DosStatus FinishFresh(std::unique_ptr<HostFile> file, Handle like, const std::string& path,
                        const std::string& dir, uint8_t drive, Handle& h);

  std::unique_ptr<HostFiles> host_;
  std::unique_ptr<State> state_;
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_DOS_FILES_H_
