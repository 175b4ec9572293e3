// Bytes of the DOS code page (CP437) and the UTF-16 of Windows names and of
// the console.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_CP437_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_CP437_H_

#include <string>
#include <string_view>

namespace yg {

// A host name or path as the door's bytes: CP437 wherever CP437 has the
// character. A UTF-16 unit it lacks (or a control character, which no
// Windows name holds) becomes byte 01h and four bytes 10h to 1Fh, one per
// hex digit of the unit: bytes no DOS name keeps, so the entry's DOS form is
// made from its other characters, and no wildcard or separator appears.
// WideFromHostBytes gives every such name back exactly.
std::string HostBytesFromWide(std::wstring_view wide);
std::wstring WideFromHostBytes(std::string_view bytes);

// A name or path in CP437 for the sysop to read: a character CP437 lacks
// shows as '?'.
std::string ShownBytesFromWide(std::wstring_view wide);

// Bytes as the screen shows them: every byte a glyph, control bytes too.
std::wstring GlyphsFromDosBytes(std::string_view bytes);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_CP437_H_
