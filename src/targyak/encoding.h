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

// The name as the command line spells it: "windows-1250" and so on.
const char* encodingName(Encoding e);

}  // namespace targyak

#endif
