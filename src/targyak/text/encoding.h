// Kinds' bytes, in the code page the data file was written in, as UTF-8; and
// back, from UTF-8 or another code page into a data file's.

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

// The length of the well-formed UTF-8 sequence at text[i] (1 for ASCII), or
// 0 where none starts; and the code point of one of n bytes at p.
std::size_t utf8Length(std::string_view text, std::size_t i);
char32_t utf8CodePoint(const char* p, std::size_t n);

// Whether the character may not reach a terminal as it is: a C0 or C1
// control, DEL, or a bidi control (U+202A-U+202E, U+2066-U+2069), which
// would move the cursor, recolour or reorder what is shown after it.
bool controlCodePoint(char32_t c);

// Appends text, UTF-8 or any bytes (a file name may hold any), to out as a
// message shows it: a tab as \t, each other control character escaped (\x1B
// below 0x80, \u009B and \u202E above), each byte that belongs to no valid
// sequence as \xC2; everything else as it is. Backslashes stay as they are
// (Windows' file names), so the escape is for reading, not for reading back.
void appendShown(std::string_view text, std::string& out);
std::string shownText(std::string_view text);

// The offset in text, read in the code page e, of the first character above
// 0x7F that controlCodePoint names (a C1 or bidi control), c set to it; or
// npos. Bytes the code page leaves undefined are passed over.
std::size_t firstHighControl(Encoding e, std::string_view text, char32_t& c);
// Whether the code page has any such character (utf-8 and iso-8859-2 do).
bool hasHighControls(Encoding e);

// Such a character as a finding names it: "control character U+009B",
// "bidi control U+202E".
std::string controlName(char32_t c);

// Where recoding stopped: the offset of the character in the text, and what
// it is: the code point that the target code page has no byte for, or
// undefinedByte when the text's own code page leaves the byte undefined (for
// utf-8: it belongs to no valid sequence).
struct Unencodable {
    static constexpr char32_t undefinedByte = 0xFFFFFFFF;
    std::size_t offset = 0;
    char32_t codePoint = undefinedByte;
};

// Appends text, in the code page from, to out in the code page to (either
// may be utf-8) and returns true; or, at the first character that cannot be
// recoded, says which in *stop and returns false, out holding the characters
// before it.
bool appendRecoded(Encoding from, Encoding to, std::string_view text, std::string& out,
                   Unencodable& stop);

// A column's name as a header row is matched: read in the code page e,
// blanks around it dropped, in lower case, the accents off the Hungarian
// vowels ("KÖLTSÉG" and " Költség " are "koltseg"), in UTF-8. A byte the
// code page leaves undefined becomes U+FFFD.
std::string foldedName(Encoding e, std::string_view name);

// The name as the command line spells it: "windows-1250" and so on.
const char* encodingName(Encoding e);

}  // namespace targyak

#endif
