// Placeholder file services, to be replaced.
#include "platform/posix/posix_host.h"
#include "platform/posix/posix_files.h"

namespace yg {

uint8_t PosixHost::CurrentDrive() { return 2; }
DosStatus PosixHost::TestDrive(uint8_t) { return DosStatus::Error(kDosInvalidDrive); }
DosStatus PosixHost::CurrentDirectory(uint8_t, std::string&) { return DosStatus::Error(kDosInvalidDrive); }
DosStatus PosixHost::Create(const std::string&, uint8_t, Handle&) { return DosStatus::Error(kDosAccessDenied); }
DosStatus PosixHost::Open(const std::string&, uint8_t, Handle&) { return DosStatus::Error(kDosFileNotFound); }
DosStatus PosixHost::Close(Handle) { return DosStatus::Ok(); }
DosStatus PosixHost::Read(Handle, uint8_t*, size_t, size_t& done) { done = 0; return DosStatus::Ok(); }
DosStatus PosixHost::Write(Handle, const uint8_t*, size_t, size_t& done) { done = 0; return DosStatus::Ok(); }
DosStatus PosixHost::Seek(Handle, int64_t, SeekFrom, uint64_t& position) { position = 0; return DosStatus::Ok(); }
DosStatus PosixHost::Delete(const std::string&) { return DosStatus::Error(kDosFileNotFound); }
DosStatus PosixHost::Rename(const std::string&, const std::string&) { return DosStatus::Error(kDosFileNotFound); }
DosStatus PosixHost::FindFirst(const std::string&, uint8_t, FindData&) { return DosStatus::Error(kDosFileNotFound); }
DosStatus PosixHost::FindNext(FindData&) { return DosStatus::Error(kDosNoMoreFiles); }
DosStatus PosixHost::DeviceInfo(Handle, uint16_t& info) { info = 0; return DosStatus::Ok(); }
DosStatus PosixHost::SetDeviceInfo(Handle, uint16_t) { return DosStatus::Ok(); }
uint16_t PosixHost::ExtendedError() { return 0; }
void PosixHost::ResetDisks() {  }
DosStatus PosixHost::Commit(Handle) { return DosStatus::Ok(); }
DosStatus PosixHost::Lock(Handle, int) { return DosStatus::Ok(); }
DosStatus PosixHost::Unlock(Handle) { return DosStatus::Ok(); }
DosStatus PosixHost::Replace(const std::string&, const std::string&) { return DosStatus::Error(kDosFileNotFound); }

}  // namespace yg
