// How the entries of a Windows directory are seen under DOS names: the same
// 8.3 rules and BASE~N.EXT short names as on every host (dos_names.h), made
// from the entries' own long names. The volume's short names are not used
// to name anything; they are only kept so that a new entry never takes one.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_NAMES_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yg {

// One entry of a Windows directory, as the host lists it.
struct HostEntry {
  std::wstring name;
  std::wstring volume_short;  // the volume's own short name, if it has one
  uint32_t attributes = 0;    // Win32 file attributes
};

// An entry under its DOS name. `bytes` is the host name in the DOS code
// page; `dos` is the name the door sees.
struct ViewEntry {
  HostEntry host;
  std::string bytes;
  std::string dos;
};

// The DOS view of a directory: entries in byte order of their names (ties
// by their UTF-16), refused names given short names numbered from 1 in that
// order.
std::vector<ViewEntry> DosView(std::vector<HostEntry> entries);

// The entry a part key names: among the entries with that DOS name, the one
// whose name equals it byte for byte, else the first.
std::optional<size_t> FindViewEntry(const std::vector<ViewEntry>& view, std::string_view key);

// The base name of a DOS device (CON, PRN, AUX, NUL, COM1-9, LPT1-9) that a
// part key names, whatever its extension, as DOS finds devices in every
// directory. None for any other key.
std::optional<std::string> DeviceBase(std::string_view key);

// Whether Windows would take a new entry's name for an entry that is there:
// it compares names without regard to case (beyond a-z) and also opens
// entries by the volume's short names.
bool HostNameTaken(const std::vector<ViewEntry>& view, std::wstring_view name);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_NAMES_H_
