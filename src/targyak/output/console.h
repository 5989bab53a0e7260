// Messages and reports are UTF-8 text. A Windows console shows the bytes in
// its own code page (852 or 1250 on a Hungarian Windows), so there the text
// goes through the console's wide-character output instead; files and pipes
// get the UTF-8 bytes everywhere.

#ifndef TARGYAK_CONSOLE_H
#define TARGYAK_CONSOLE_H

#include <cstdio>
#include <string>
#include <string_view>

namespace targyak {

// Whether f is a Windows console (never elsewhere).
bool isConsole(std::FILE* f);

// Writes text to the console f as wide characters. pending holds the bytes
// of a character cut off at the end of the last piece; they go with the
// next one. False when the console refused it.
bool writeConsole(std::FILE* f, std::string_view text, std::string& pending);

// A file name from the command line as UTF-8, for messages: on Windows the
// C runtime's argv is in the ANSI code page (1250 on a Hungarian Windows);
// elsewhere the name as it is.
std::string nameAsUtf8(const std::string& name);

// Writes a message, one line of UTF-8 with or without its line feed, to f:
// through writeConsole on a Windows console, as bytes everywhere else.
// Every message goes through here or through findingLine (check.h): what
// could act on a terminal (control characters, bytes that are not UTF-8) is
// escaped as shownText (encoding.h) escapes it.
void writeText(std::FILE* f, std::string_view text);

}  // namespace targyak

#endif
