// The run-time error numbers the system raises, by name. Depends on
// nothing: the pure cores (the number scanner) name their errors here too.
#ifndef YEARGATE_ERRORS_ERROR_NUMBERS_H_
#define YEARGATE_ERRORS_ERROR_NUMBERS_H_

#include <cstdint>

namespace yg {

// 16 bits; 0 is no error.
using ErrorNumber = uint16_t;

inline constexpr ErrorNumber kNoError = 0;
inline constexpr ErrorNumber kIllegalFunctionCall = 5;
inline constexpr ErrorNumber kOverflow = 6;
inline constexpr ErrorNumber kOutOfMemory = 7;
inline constexpr ErrorNumber kDivisionByZero = 11;
inline constexpr ErrorNumber kTypeMismatch = 13;
inline constexpr ErrorNumber kOutOfStringSpace = 14;
inline constexpr ErrorNumber kStringFormulaTooComplex = 16;
inline constexpr ErrorNumber kDeviceTimeout = 24;
inline constexpr ErrorNumber kDeviceFault = 25;
inline constexpr ErrorNumber kOutOfPaper = 27;
inline constexpr ErrorNumber kBadNameOrNumber = 52;
inline constexpr ErrorNumber kFileNotFound = 53;
inline constexpr ErrorNumber kBadFileMode = 54;
inline constexpr ErrorNumber kAlreadyOpen = 55;
inline constexpr ErrorNumber kDeviceIoError = 57;
inline constexpr ErrorNumber kFileExists = 58;
inline constexpr ErrorNumber kDiskFull = 61;
inline constexpr ErrorNumber kInputPastEnd = 62;
inline constexpr ErrorNumber kBadFileName = 64;
inline constexpr ErrorNumber kTooManyFiles = 67;
inline constexpr ErrorNumber kDeviceUnavailable = 68;
inline constexpr ErrorNumber kPermissionDenied = 70;
inline constexpr ErrorNumber kDiskNotReady = 71;
inline constexpr ErrorNumber kDiskMediaError = 72;
inline constexpr ErrorNumber kRenameAcrossDisks = 74;
inline constexpr ErrorNumber kAccessError = 75;
inline constexpr ErrorNumber kPathNotFound = 76;

// The numbers an armed trap can take; any other is reported as untrapped.
constexpr bool Trappable(ErrorNumber number) { return number >= 1 && number <= 255; }

}  // namespace yg

#endif  // YEARGATE_ERRORS_ERROR_NUMBERS_H_
