// Bytes of the DOS code page (CP437) and the UTF-16 of Windows names and of
// the console.
#ifndef YEARGATE_PLATFORM_WIN32_WIN32_CP437_H_
#define YEARGATE_PLATFORM_WIN32_WIN32_CP437_H_

#include <string>
#include <string_view>

namespace yg {

// A host name as DOS bytes. A character that CP437 lacks becomes '?', which
// no DOS name may hold, so such a name is only reached by its short name.
std::string DosBytesFromWide(std::wstring_view wide);

// DOS bytes as UTF-16, for the name of an entry that is to be made.
std::wstring WideFromDosBytes(std::string_view bytes);

// Bytes as the screen shows them: every byte a glyph, control bytes too.
std::wstring GlyphsFromDosBytes(std::string_view bytes);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_WIN32_WIN32_CP437_H_
