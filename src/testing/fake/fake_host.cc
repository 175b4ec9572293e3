/*
 * Builds in-memory hosts whose file core and console a test drives; a host and the views made from
 * it share one disk, so files outlive whichever is destroyed first.
 */
#include "testing/fake/fake_host.h"

#include <utility>

#include "testing/fake/fake_disk.h"
#include "testing/fault_files.h"

namespace yg {

FakeHost::FakeHost()
    : FakeHost(std::make_shared<FakeDisk>(), std::make_shared<FaultPlan>(), nullptr) {}

// The members disk_ and faults_ are declared before files, so they are already filled when its
// initializer reads them; the moved-from parameters would be empty there.
FakeHost::FakeHost(std::shared_ptr<FakeDisk> disk, std::shared_ptr<FaultPlan> faults,
                   std::unique_ptr<HostFiles> host_files)
    : disk_(std::move(disk)),
      faults_(std::move(faults)),
      files(host_files ? std::move(host_files) : MakeFaultFiles(MakeFakeHostFiles(disk_), faults_)) {}

FakeHost::~FakeHost() = default;

std::unique_ptr<FakeHost> FakeHost::NoWriteView(std::shared_ptr<ViewNotes> notes) {
  // The constructor is private, so std::make_unique could not call it.
  auto view = std::unique_ptr<FakeHost>(new FakeHost(
      disk_, faults_, MakeNoWriteFiles(MakeFakeHostFiles(disk_), std::move(notes))));
  view->console.version = console.version;
  view->console.date = console.date;
  return view;
}

}  // namespace yg
