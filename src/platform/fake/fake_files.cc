// Placeholder file services, to be replaced.
#include "platform/fake/fake_platform.h"
#include "platform/fake/fake_disk.h"

namespace yg {

uint8_t FakePlatform::CurrentDrive() { return 2; }
DosStatus FakePlatform::TestDrive(uint8_t) { return DosStatus::Error(kDosInvalidDrive); }
DosStatus FakePlatform::CurrentDirectory(uint8_t, std::string&) { return DosStatus::Error(kDosInvalidDrive); }
DosStatus FakePlatform::Create(const std::string&, uint8_t, Handle&) { return DosStatus::Error(kDosAccessDenied); }
DosStatus FakePlatform::Open(const std::string&, uint8_t, Handle&) { return DosStatus::Error(kDosFileNotFound); }
DosStatus FakePlatform::Close(Handle) { return DosStatus::Ok(); }
DosStatus FakePlatform::Read(Handle, uint8_t*, size_t, size_t& done) { done = 0; return DosStatus::Ok(); }
DosStatus FakePlatform::Write(Handle, const uint8_t*, size_t, size_t& done) { done = 0; return DosStatus::Ok(); }
DosStatus FakePlatform::Seek(Handle, int64_t, SeekFrom, uint64_t& position) { position = 0; return DosStatus::Ok(); }
DosStatus FakePlatform::Delete(const std::string&) { return DosStatus::Error(kDosFileNotFound); }
DosStatus FakePlatform::Rename(const std::string&, const std::string&) { return DosStatus::Error(kDosFileNotFound); }
DosStatus FakePlatform::FindFirst(const std::string&, uint8_t, FindData&) { return DosStatus::Error(kDosFileNotFound); }
DosStatus FakePlatform::FindNext(FindData&) { return DosStatus::Error(kDosNoMoreFiles); }
DosStatus FakePlatform::DeviceInfo(Handle, uint16_t& info) { info = 0; return DosStatus::Ok(); }
DosStatus FakePlatform::SetDeviceInfo(Handle, uint16_t) { return DosStatus::Ok(); }
uint16_t FakePlatform::ExtendedError() { return 0; }
void FakePlatform::ResetDisks() {  }
DosStatus FakePlatform::Commit(Handle) { return DosStatus::Ok(); }
DosStatus FakePlatform::Lock(Handle, int) { return DosStatus::Ok(); }
DosStatus FakePlatform::Unlock(Handle) { return DosStatus::Ok(); }
DosStatus FakePlatform::Replace(const std::string&, const std::string&) { return DosStatus::Error(kDosFileNotFound); }

}  // namespace yg
