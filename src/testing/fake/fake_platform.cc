#include "testing/fake/fake_platform.h"

#include <string>

#include "testing/fake/fake_disk.h"
#include "testing/fault_files.h"

namespace yg {

FakePlatform::FakePlatform()
    : FakePlatform(std::make_shared<FakeDisk>(), std::make_shared<FaultPlan>(), nullptr) {}

FakePlatform::FakePlatform(std::shared_ptr<FakeDisk> disk, std::shared_ptr<FaultPlan> faults,
                           std::unique_ptr<HostFiles> files)
    : DosFiles(files ? std::move(files) : MakeFaultFiles(MakeFakeHostFiles(disk), faults)),
      disk_(std::move(disk)),
      faults_(std::move(faults)) {}

FakePlatform::~FakePlatform() = default;

std::unique_ptr<FakePlatform> FakePlatform::NoWriteView(std::shared_ptr<ViewNotes> notes) {
  auto view = std::unique_ptr<FakePlatform>(new FakePlatform(
      disk_, faults_, MakeNoWriteFiles(MakeFakeHostFiles(disk_), std::move(notes))));
  view->version = version;
  view->date = date;
  return view;
}

void FakePlatform::VideoClear(int top, int bottom, uint8_t attr) {
  video_calls.push_back("clear " + std::to_string(top) + "-" + std::to_string(bottom) +
                        " " + std::to_string(attr));
}

void FakePlatform::VideoScrollUp(int top, int bottom, uint8_t attr) {
  video_calls.push_back("scroll " + std::to_string(top) + "-" + std::to_string(bottom) +
                        " " + std::to_string(attr));
}

void FakePlatform::VideoPut(int row, int col, std::string_view chars, uint8_t attr) {
  video_calls.push_back("put " + std::to_string(row) + "," + std::to_string(col) + " " +
                        std::to_string(attr) + " " + std::string(chars));
}

void FakePlatform::VideoSetCursor(int row, int col) {
  video_calls.push_back("cursor " + std::to_string(row) + "," + std::to_string(col));
}

}  // namespace yg
