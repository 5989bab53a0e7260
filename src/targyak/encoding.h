// Kinds' bytes, in the code page the data file was written in, as UTF-8.

#ifndef TARGYAK_ENCODING_H
#define TARGYAK_ENCODING_H

#include <cstddef>
#include <string>
#include <string_view>

#include "formats.h"

namespace targyak {

// The upper halves of the single-byte code pages (code_pages.cpp, generated):
// the code point of each byte 0x80-0xFF, 0xFFFF where the page defines none.
extern const char16_t windows1250High[128];
extern const char16_t iso88592High[128];
extern const char16_t cp852High[128];

// Appends text, written in the code page e, to out as UTF-8 and returns
// std::string_view::npos; or, when a byte is undefined in the code page (or,
// for utf-8, does not belong to a valid sequence), returns its offset in text
// and leaves out with only the bytes before it converted.
std::size_t appendUtf8(Encoding e, std::string_view text, std::string& out);

// The offset in text of the first byte that is undefined in the code page
// e (for utf-8: that does not belong to a valid sequence), or npos.
std::size_t firstUndefined(Encoding e, std::string_view text);

// Whether text, which has bytes above 0x7F, is valid UTF-8 throughout.
bool validUtf8(std::string_view text);

// The code point of byte b in the single-byte code page e; 0xFFFF where the
// page defines none. (Not for utf-8.)
char32_t codePoint(Encoding e, unsigned char b);

// Appends the code point c to out in UTF-8.
void appendCodePoint(char32_t c, std::string& out);

// The name as the command line spells it: "windows-1250" and so on.
const char* encodingName(Encoding e);

}  // namespace targyak

#endif
