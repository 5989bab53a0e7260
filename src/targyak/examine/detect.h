// Telling a data file's layout and code page from its first bytes, for a
// command line that leaves them out and for the web page, which has only the
// file.

#ifndef TARGYAK_DETECT_H
#define TARGYAK_DETECT_H

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "examine.h"
#include "formats.h"
#include "source.h"

namespace targyak {

// How much of a file detection looks at.
constexpr std::size_t detectionBytes = std::size_t{256} << 10;

// How far the bytes decide: sure, likely (the best of the choices by a clear
// margin, though not without doubt), or not at all.
enum class Sureness { sure, likely, undecided };

// What the bytes hold: records in one of the two layouts, CSV or JSON text
// of the records' four fields, or an .xlsx workbook.
enum class Shape { fixed, spaced, csv, json, xlsx };

struct LayoutGuess {
    Shape shape = Shape::fixed;
    Sureness sureness = Sureness::undecided;
    std::string reason;  // one line, no file name
};

struct EncodingGuess {
    bool needed = false;  // false: only ASCII bytes, which every code page reads alike
    Encoding encoding = Encoding::windows1250;
    Sureness sureness = Sureness::sure;
    std::string reason;  // one line, no file name
};

// Which of the first lines of a CSV text is its header row: the first of
// five that names the four columns, among others or not, in any order, with
// the names matched as foldedName matches them (kinds' code page encoding);
// -1 when none does. separator is that line's: ',', ';' or a tab.
// The header names as people write them (headerNamed), with headers the
// names given by --column.
int csvHeaderLine(std::string_view text, Encoding encoding, char& separator,
                  const std::array<std::string, 4>& headers = {});

// The form of a JSON text, from its first bytes (after any byte-order
// mark): an array of objects; JSON Lines, one object a line; an object with
// the records in its "data" array, as pandas writes with orient="table"
// (its first key "schema" or "data"); or none of them.
enum class JsonForm { array, lines, table, none };
JsonForm jsonForm(std::string_view text);

// Why the first bytes of a file are no text of records, in a line that
// names what they look like ("not a data file: it looks like a PNG
// image"), or UTF-16, which the tool does not read ("saved as Unicode text
// (UTF-16): save it as CSV UTF-8"); empty when they may be one.
std::string notText(std::string_view head);

// The layout of the bytes that begin a file (whole: they are all of it).
// The two layouts are told apart by reading the lines with each reader, as
// check does: the one that reads them without an error, or with far fewer.
// encoding is the kinds' code page, for the examination.
LayoutGuess detectLayout(std::string_view head, bool whole, Encoding encoding,
                         const std::array<std::string, 4>& headers = {});

// The code page of the bytes above 0x7F: UTF-8 when they form its
// sequences; otherwise the single-byte page that reads them as Hungarian
// letters.
EncodingGuess detectEncoding(std::string_view head, bool whole);

// The layout the tool reads a shape in.
std::optional<Layout> layoutOf(Shape shape);
const char* shapeName(Shape shape);
const char* surenessName(Sureness s);

// For a command line that left the layout (layout) or the code page
// (encoding) out: detects them from the first bytes of source, before any
// record is read, and sets them in settings. Returns true, with line saying
// what was detected and why ("layout fixed, code page windows-1250
// (detected: ...)"; empty when only the code page was left out and the bytes
// are ASCII, or a CSV's are UTF-8); or false, with line saying what the
// bytes do not decide and which option to give, or that they are no text
// (notText). A CSV's code page goes to settings.saved, and its kinds come
// out of the reader in UTF-8 (settings.encoding).
bool detectSettings(Source& source, bool layout, bool encoding, ExamineSettings& settings,
                    std::string& line);
// The same from the first bytes themselves (whole: they are all of the file).
bool detectSettings(std::string_view head, bool whole, bool layout, bool encoding,
                    ExamineSettings& settings, std::string& line);

// A workbook's detection line with the sheet chosen in it (see
// ExamineSettings::sheetChosen): "layout xlsx, sheet Lap1 (detected: ...)",
// or the sheet alone when nothing was detected; detected as it is when no
// sheet was chosen.
std::string withSheet(const std::string& detected, const std::string& sheet);
// The options given that do nothing to a workbook detection found, each
// said on a line after its detection line (with --layout xlsx the command
// line says so once): -e (encoding), --excel (excel).
std::vector<std::string> unusedOnWorkbook(bool encoding, bool excel);

}  // namespace targyak

#endif
