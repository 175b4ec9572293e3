// The DOS code page, 437: the character each byte stands for, and how it is
// written as UTF-8 (the terminal's screen, yeargate-check's JSON).
#ifndef YEARGATE_PLATFORM_CP437_H_
#define YEARGATE_PLATFORM_CP437_H_

#include <cstdint>
#include <string>

namespace yg {

// The character of `byte` as the PC draws it: the glyphs of the control
// bytes 00h to 1Fh and 7Fh included.
char16_t Cp437Glyph(uint8_t byte);

// Appends `c`, a character of the Basic Multilingual Plane, as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace yg

#endif  // YEARGATE_PLATFORM_CP437_H_
