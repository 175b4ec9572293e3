// The in-memory host of the tests: the DOS file core over the in-memory
// disk (fake_disk.h) with the fault shim between them (testing/fault_files.h),
// so that every injected failure passes through the core, and the fake
// console. A run on it is `Program run(host.files, host.console)`.
#ifndef YEARGATE_TESTING_FAKE_FAKE_HOST_H_
#define YEARGATE_TESTING_FAKE_FAKE_HOST_H_

#include <memory>

#include "platform/dos_files.h"
#include "platform/no_write_files.h"
#include "testing/fake/fake_console.h"

namespace yg {

struct FakeDisk;   // fake_disk.h
struct FaultPlan;  // testing/fault_files.h

class FakeHost {
  std::shared_ptr<FakeDisk> disk_;
  std::shared_ptr<FaultPlan> faults_;

 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  FakeConsole console;
  DosFiles files;

  FakeDisk& disk() { return *disk_; }
  // The host calls made beneath the core, and the failures to inject there.
  FaultPlan& faults() { return *faults_; }

  // A host over this one's disk through the no-write view: what a run on it
  // writes is kept in memory and the disk stays as it is. The date and the
  // DOS version are this one's.
  std::unique_ptr<FakeHost> NoWriteView(std::shared_ptr<ViewNotes> notes);

 private:
  FakeHost(std::shared_ptr<FakeDisk> disk, std::shared_ptr<FaultPlan> faults,
           std::unique_ptr<HostFiles> files);
};

}  // namespace yg

#endif  // YEARGATE_TESTING_FAKE_FAKE_HOST_H_
