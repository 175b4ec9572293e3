#include "errors/device_failure.h"

namespace yg {

bool IsSharingFailure(HostConsole& console, DosFiles& files, const DosStatus& status) {
  if (status.error(kDosSharingViolation) || status.error(kDosLockViolation)) return true;
  if (console.Version().major < 3) return false;
  uint16_t extended = files.ExtendedError();
  return extended == kDosSharingViolation || extended == kDosLockViolation;
}

ErrorNumber DeviceFailureError(HostConsole& console, DosFiles& files, const DosStatus& status) {
  // Asking the version (also how the extended error is known to be there)
  // takes DOS out of its critical-error state.
  if (IsSharingFailure(console, files, status)) return kPermissionDenied;
  switch (status.code) {
    case kCritWriteProtected:
      files.ResetDisks();
      return kPermissionDenied;
    case kCritUnknownUnit: return kDeviceUnavailable;
    case kCritOutOfPaper: return kOutOfPaper;
    case kCritWriteFault: return kDeviceFault;
    case kCritNotReady: return status.disk ? kDiskNotReady : kDeviceTimeout;
    case kCritUnknownMedia: return status.disk ? kDiskMediaError : kDeviceIoError;
    default: return kDeviceIoError;
  }
}

}  // namespace yg
