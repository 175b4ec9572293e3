/*
 * Keeps the wording of the run-time errors in one constant table and finds a text by its number.
 * The untrapped report and the system log's failure line both draw on it, so a changed text shows
 * in both.
 */
#include "errors/error_text.h"

#include <array>
#include <utility>

namespace yg {

namespace {

// One entry for every number the system raises.
constexpr std::array<std::pair<ErrorNumber, std::string_view>, 27> kErrorTexts{{
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kDivisionByZero, "Division by zero"},
    {kTypeMismatch, "Type mismatch"},
    {kOutOfStringSpace, "Out of string space"},
    {kStringFormulaTooComplex, "String formula too complex"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kBadNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kFileExists, "File already exists"},
    {kDiskFull, "Disk full"},
    {kInputPastEnd, "Input past end of file"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kRenameAcrossDisks, "Rename across disks"},
    {kAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
}};

}  // namespace

// Walks the table from the start, which is enough for so few entries. The view returned points at
// a string literal and stays valid for the whole run. Number 0, no error, has no entry and gets
// the fallback.
std::string_view ErrorText(ErrorNumber number) {
  for (const auto& [n, text] : kErrorTexts) {
    if (n == number) return text;
  }
  return "Unprintable error";
}

}  // namespace yg
