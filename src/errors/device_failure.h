// The map from a failed DOS call to the error number it raises, where
// the failure is the device's (a critical error) or another process's
// (a sharing or lock violation). Channels, file names, deleting and
// renaming, and the check's forecasts all raise through it.
#ifndef YEARGATE_ERRORS_DEVICE_FAILURE_H_
#define YEARGATE_ERRORS_DEVICE_FAILURE_H_

#include "errors/error_numbers.h"
#include "platform/dos_files.h"
#include "platform/host_console.h"

namespace yg {

// The error number for a device failure (a critical error). Takes DOS out
// of its critical-error state, and resets the disks for a write-protected
// one, before the caller raises it.
ErrorNumber DeviceFailureError(HostConsole& console, DosFiles& files, const DosStatus& status);

// Whether a failed call was a sharing or lock violation; the extended error
// is asked only under DOS 3 or later.
bool IsSharingFailure(HostConsole& console, DosFiles& files, const DosStatus& status);

}  // namespace yg

#endif  // YEARGATE_ERRORS_DEVICE_FAILURE_H_
