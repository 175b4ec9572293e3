// The host side of DOS names: how the entries of a host directory are seen
// under 8.3 names, which entry a canonical part names, and DOS wildcards.
#ifndef YEARGATE_PLATFORM_DOS_NAMES_H_
#define YEARGATE_PLATFORM_DOS_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace yg {

// Bytes no DOS name may hold: below 20h and " + , : ; < = > [ ] |.
bool IsBadNameByte(unsigned char b);

// A name put through the 8.3 rules: a-z raised to A-Z, a ninth byte before
// any dot starts the extension, the extension cut after three bytes. None
// when the rules refuse it (empty, a leading dot, a bad byte, a pattern byte
// unless `allow_pattern`, a second dot, an empty extension).
std::optional<std::string> EightThreeName(std::string_view name,
                                          bool allow_pattern = false);

// The short name BASE~N.EXT of an entry the 8.3 rules refuse.
std::string ShortName(std::string_view host_name, unsigned number);

// A part of a DOS name as it is compared with DOS names: its 8.3 form, where
// a dot at the end stands for an empty extension ("ABC." is "ABC"). None for
// ".", ".." and any part no DOS name can equal.
std::optional<std::string> PartKey(std::string_view part, bool allow_pattern = false);

// A canonical name ("C:\\BBS\\DOOR.SYS") taken apart: its drive (0 for A:)
// when it names one, the directories from the root and the last part.
// Empty parts (doubled separators) mean nothing.
struct DosPath {
  std::optional<uint8_t> drive;
  std::vector<std::string> dirs;
  std::string leaf;
};

// False for a name that does not start at a root, names the root itself, or
// holds a "." or ".." part or a NUL: the layer above has removed those, and
// any that still arrive name nothing on a host.
bool SplitDosPath(std::string_view name, DosPath& out);

// One entry of a host directory and the DOS name it is seen under.
struct DosEntry {
  std::string host;
  std::string dos;
};

// The DOS view of a directory from its host names ("." and ".." left out):
// the entries in byte order of host names; refused names get short names
// numbered from 1 in that order.
std::vector<DosEntry> DosDirectory(std::vector<std::string> host_names);

// The entry a part key names: among the entries with that DOS name, the one
// whose host name equals it byte for byte, else the first. None when no
// entry has that DOS name.
std::optional<size_t> FindEntry(const std::vector<DosEntry>& entries, std::string_view key);

// DOS wildcard matching: name and extension are matched separately, `?`
// matches any byte or the end of its half, `*` fills the rest of its half.
// `pattern` is a part key made with patterns allowed.
bool MatchesPattern(std::string_view pattern, std::string_view dos_name);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_DOS_NAMES_H_
