// What a DOOR.SYS is, told once for the door, the check and the fuzz
// harness: its name, its 52 lines, the lines the door reads, and the 53
// fields the field model reads them as. Depends on nothing.
#ifndef YEARGATE_DOOR_DROP_FILE_FORMAT_H_
#define YEARGATE_DOOR_DROP_FILE_FORMAT_H_

#include <cstddef>

namespace yg {

// Joined to DropFileDir as they stand: the file is opened by the first
// name and put back under the second, spelled as the drop file is opened,
// so that the file replaced is the one read, whatever twins in other case
// stand beside it.
inline constexpr char kDropFileSuffix[] = "\\door.sys";

// A real DOOR.SYS is under 2 KiB; 52 lines at the field limit are 1.7 MB.
inline constexpr size_t kDropFileLimit = size_t{4} << 20;

inline constexpr int kDropFileLines = 52;
inline constexpr int kNameLine = 10;       // the caller's full name
inline constexpr int kLocationLine = 11;   // city, a comma, a blank, the state
inline constexpr int kLevelLine = 15;      // the security level
inline constexpr int kBirthDateLine = 32;  // two-digit month first, year last

// The field (F1 to F53) that holds a line; for the location line, the half
// before its comma, the half after it being the next field. Every line after
// the location line is one field further on.
constexpr int FieldOfLine(int line) { return line > kLocationLine ? line + 1 : line; }

inline constexpr int kDropFields = FieldOfLine(kDropFileLines);
inline constexpr int kNameField = FieldOfLine(kNameLine);
inline constexpr int kCityField = FieldOfLine(kLocationLine);
inline constexpr int kStateField = kCityField + 1;
inline constexpr int kLevelField = FieldOfLine(kLevelLine);
inline constexpr int kBirthDateField = FieldOfLine(kBirthDateLine);

// The record as BBS software and the door's log know it.
static_assert(kDropFields == 53 && kNameField == 10 && kStateField == 12 &&
              kLevelField == 16 && kBirthDateField == 33);

}  // namespace yg

#endif  // YEARGATE_DOOR_DROP_FILE_FORMAT_H_
