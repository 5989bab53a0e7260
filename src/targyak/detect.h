// Telling a data file's layout and code page from its first bytes, for a
// command line that leaves them out and for the web page, which has only the
// file.

#ifndef TARGYAK_DETECT_H
#define TARGYAK_DETECT_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// The layout of the bytes that begin a file (whole: they are all of it).
// The two layouts are told apart by reading the lines with each reader, as
// check does: the one that reads them without an error, or with far fewer.
// encoding is the kinds' code page, for the examination.
LayoutGuess detectLayout(std::string_view head, bool whole, Encoding encoding);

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
// are ASCII); or false, with line saying what the bytes do not decide and
// which option to give.
bool detectSettings(Source& source, bool layout, bool encoding, ExamineSettings& settings,
                    std::string& line);
// The same from the first bytes themselves (whole: they are all of the file).
bool detectSettings(std::string_view head, bool whole, bool layout, bool encoding,
                    ExamineSettings& settings, std::string& line);

}  // namespace targyak

#endif
