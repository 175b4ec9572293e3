#include "errors/device_failure.h"

namespace yg {

bool IsSharingFailure(Platform& host, const DosStatus& status) {
  if (status.error(kDosSharingViolation) || status.error(kDosLockViolation)) return true;
  if (host.Version().major < 3) return false;
  uint16_t extended = host.ExtendedError();
  return extended == kDosSharingViolation || extended == kDosLockViolation;
}

ErrorNumber DeviceFailureError(Platform& host, const DosStatus& status) {
  // Asking the version (also how the extended error is known to be there)
  // takes DOS out of its critical-error state.
  if (IsSharingFailure(host, status)) return kPermissionDenied;
  switch (status.code) {
    case kCritWriteProtected:
      host.ResetDisks();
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
