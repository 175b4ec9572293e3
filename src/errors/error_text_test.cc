#include "errors/error_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace yg {
namespace {

// Every number the system raises with its fixed text, written out here
// rather than taken from the table under test; each name stands beside its
// number, so a name bound to the wrong number shows here too.
struct Entry {
  ErrorNumber name;
  unsigned number;
  const char* text;
};
constexpr Entry kDocumented[] = {
    {kIllegalFunctionCall, 5, "Illegal function call"},
    {kOverflow, 6, "Overflow"},
    {kOutOfMemory, 7, "Out of memory"},
    {kDivisionByZero, 11, "Division by zero"},
    {kTypeMismatch, 13, "Type mismatch"},
    {kOutOfStringSpace, 14, "Out of string space"},
    {kStringFormulaTooComplex, 16, "String formula too complex"},
    {kDeviceTimeout, 24, "Device timeout"},
    {kDeviceFault, 25, "Device fault"},
    {kOutOfPaper, 27, "Out of paper"},
    {kBadNameOrNumber, 52, "Bad file name or number"},
    {kFileNotFound, 53, "File not found"},
    {kBadFileMode, 54, "Bad file mode"},
    {kAlreadyOpen, 55, "File already open"},
    {kDeviceIoError, 57, "Device I/O error"},
    {kFileExists, 58, "File already exists"},
    {kDiskFull, 61, "Disk full"},
    {kInputPastEnd, 62, "Input past end of file"},
    {kBadFileName, 64, "Bad file name"},
    {kTooManyFiles, 67, "Too many files"},
    {kDeviceUnavailable, 68, "Device unavailable"},
    {kPermissionDenied, 70, "Permission denied"},
    {kDiskNotReady, 71, "Disk not ready"},
    {kDiskMediaError, 72, "Disk-media error"},
    {kRenameAcrossDisks, 74, "Rename across disks"},
    {kAccessError, 75, "Path/File access error"},
    {kPathNotFound, 76, "Path not found"},
};

TEST(ErrorText, EveryDocumentedNumberHasItsText) {
  for (const Entry& e : kDocumented) {
    EXPECT_EQ(e.name, e.number) << e.text;
    EXPECT_EQ(ErrorText(static_cast<ErrorNumber>(e.number)), e.text) << e.number;
  }
}

// Every other 16-bit number, 0 and those a trap cannot take included, has
// no text of its own.
TEST(ErrorText, AnyOtherNumberIsUnprintable) {
  std::map<unsigned, std::string> documented;
  for (const Entry& e : kDocumented) documented[e.number] = e.text;
  for (unsigned n = 0; n <= 0xFFFF; ++n) {
    if (documented.count(n) != 0) continue;
    ASSERT_EQ(ErrorText(static_cast<ErrorNumber>(n)), "Unprintable error") << n;
  }
}

}  // namespace
}  // namespace yg
