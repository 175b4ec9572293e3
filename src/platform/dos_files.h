// The DOS file services written once over a host's primitives (host_files.h):
// the handle table, the last-error latch, finding entries by their spelling
// (host_lookup.h), find first and next, device information and the lock
// with its deadline. A host derives from DosFiles,
// hands it its HostFiles and supplies the screen services itself.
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
struct Lockfile;  // dos_files.cc

// Where a name leads on the host, as yeargate-check shows it.
struct HostLocation {
  DosStatus status;               // ok, or why the name leads nowhere
  std::string path;               // the entry found, or the file a create would make
  bool exists = false;            // `path` is an existing entry
  bool link = false;              // that entry itself is a symbolic link
  std::vector<std::string> several;  // not found: the host paths that all answer to it
};

class DosFiles : public Platform {
 public:
  explicit DosFiles(std::unique_ptr<HostFiles> host);
  ~DosFiles() override;  // closes every file still open
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  uint8_t CurrentDrive() override;
  DosStatus TestDrive(uint8_t drive) override;
  DosStatus CurrentDirectory(uint8_t drive, WorkingDirectory& dir) override;
  DosStatus ExactEntryExists(const FileName& name) override;
  DosStatus Create(const FileName& name, uint8_t attributes, Handle& h) override;
  DosStatus CreateNew(const FileName& name, uint8_t attributes, Handle& h) override;
  DosStatus Open(const FileName& name, uint8_t access, Handle& h) override;
  DosStatus Close(Handle h) override;
  DosStatus Read(Handle h, uint8_t* buf, size_t count, size_t& done) override;
  DosStatus Write(Handle h, const uint8_t* buf, size_t count, size_t& done) override;
  DosStatus Seek(Handle h, int64_t offset, SeekFrom from, uint64_t& position) override;
  DosStatus Delete(const FileName& name) override;
  DosStatus Rename(const FileName& old_name, const FileName& new_name) override;
  DosStatus FindFirst(const FileName& pattern, uint8_t mask, FindData& data) override;
  DosStatus FindNext(FindData& data) override;
  DosStatus DeviceInfo(Handle h, uint16_t& info) override;
  DosStatus SetDeviceInfo(Handle h, uint16_t info) override;
  uint16_t ExtendedError() override;
  void ResetDisks() override;
  DosStatus Commit(Handle h) override;
  DosStatus Lock(Handle h, int timeout_ms) override;
  DosStatus Unlock(Handle h) override;
  DosStatus PrepareLock(Handle h) override;
  void Expect(const FileName& name) override;
  void Confine() override;
  DosStatus Replace(const FileName& from, const FileName& to) override;
  DosStatus CreateFresh(const FileName& name, Handle like, Handle& h) override;
  DosStatus LockDirectory(const FileName& name, int timeout_ms, Handle& h) override;

  // Not DOS services: what yeargate-check asks without touching anything.
  HostLocation Locate(const FileName& name);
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

  struct State;  // the core's own, in dos_files.cc

 protected:
  HostFiles& host();

 private:
  DosStatus Finish(const HostResult& r);  // latches the extended error of a failure
  // Open of a name with rules for planted files (FileName::regular_only,
  // own_links_only), its entry already looked up.
  DosStatus OpenGuarded(const FileName& name, uint8_t mode, const Placed& p, Handle& h);
  // The new file of CreateFresh given the permissions of the file on `like`.
  DosStatus FinishFresh(std::unique_ptr<HostFile> file, Handle like, const std::string& path,
                        const std::string& dir, uint8_t drive, Handle& h);
  HostResult TakeLockfile(Lockfile& lock, int timeout_ms, std::unique_ptr<HostFile>& file);
  HostResult OpenLockfile(const Lockfile& lock, std::unique_ptr<HostFile>& file);

  std::unique_ptr<HostFiles> host_;
  std::unique_ptr<State> state_;
};

}  // namespace yg

#endif  // YEARGATE_PLATFORM_DOS_FILES_H_
