// The host side of DOS names: the 8.3 rules, the DOS form under which a
// host entry is seen, and DOS wildcards.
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

// The DOS wildcards, * and ?.
bool IsPatternByte(unsigned char b);
// A name part holding "*" or "?".
inline bool IsPattern(std::string_view part) {
  return part.find_first_of("*?") != std::string_view::npos;
}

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

// The DOS form of a host entry's name: its 8.3 form, or its short form
// BASE~1.EXT when the 8.3 rules refuse it.
std::string DosForm(std::string_view host_name);

// Whether a typed part already has the 8.3 shape: the rules change nothing
// in it but its case. Only such a part may find an entry by its DOS form.
bool TypedInDosShape(std::string_view part);

// DOS wildcard matching: name and extension are matched separately, `?`
// matches any byte or the end of its half, `*` fills the rest of its half.
// `pattern` is a part key made with patterns allowed.
bool MatchesPattern(std::string_view pattern, std::string_view dos_name);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_DOS_NAMES_H_
