// The run-time error numbers the system raises, by name.
#ifndef YEARGATE_ERRORS_ERROR_NUMBERS_H_
#define YEARGATE_ERRORS_ERROR_NUMBERS_H_

namespace yg {

inline constexpr unsigned kIllegalFunctionCall = 5;
inline constexpr unsigned kOverflow = 6;
inline constexpr unsigned kOutOfMemory = 7;
inline constexpr unsigned kTypeMismatch = 13;
inline constexpr unsigned kOutOfStringSpace = 14;
inline constexpr unsigned kDeviceTimeout = 24;
inline constexpr unsigned kDeviceFault = 25;
inline constexpr unsigned kOutOfPaper = 27;
inline constexpr unsigned kBadNameOrNumber = 52;
inline constexpr unsigned kFileNotFound = 53;
inline constexpr unsigned kBadFileMode = 54;
inline constexpr unsigned kAlreadyOpen = 55;
inline constexpr unsigned kDeviceIoError = 57;
inline constexpr unsigned kFileExists = 58;
inline constexpr unsigned kDiskFull = 61;
inline constexpr unsigned kInputPastEnd = 62;
inline constexpr unsigned kBadFileName = 64;
inline constexpr unsigned kTooManyFiles = 67;
inline constexpr unsigned kDeviceUnavailable = 68;
inline constexpr unsigned kPermissionDenied = 70;
inline constexpr unsigned kDiskNotReady = 71;
inline constexpr unsigned kDiskMediaError = 72;
inline constexpr unsigned kRenameAcrossDisks = 74;
inline constexpr unsigned kAccessError = 75;
inline constexpr unsigned kPathNotFound = 76;

}  // namespace yg

#endif  // YEARGATE_ERRORS_ERROR_NUMBERS_H_
