// Detection. First, bytes that are no text (an image, an archive, UTF-16)
// are refused by what they look like. The layout: CSV and JSON show in their
// first bytes; the two record layouts are read with each reader, as check
// reads them, and the one that finds no error (or far fewer) is the file's.
// The code page, of a data file or a CSV: UTF-8 when the bytes above 0x7F
// form its sequences, which text in a single-byte code page does only by
// rare chance; otherwise the single-byte page in which they read as
// Hungarian letters. windows-1250 and iso-8859-2 agree from 0xC0 up, where
// all of those letters are, so a file of them reads alike in both and is
// taken as windows-1250; 0x80-0x9F are control codes in iso-8859-2, and
// most of cp852's letters stand below 0xC0, where the other two have symbols.

#include "detect.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "encoding.h"
#include "tables.h"

namespace targyak {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The bytes up to the last line feed, unless they are the whole file: a
// line cut short would read as a short record in either layout.
std::string_view wholeLines(std::string_view head, bool whole) {
    if (whole) return head;
    const std::size_t last = head.rfind('\n');
    return last == std::string_view::npos ? head : head.substr(0, last + 1);
}

// The lines the readers read: a Ctrl-Z (0x1A) where a line starts ends
// their input, so neither it nor the bytes after it are a line.
std::string_view beforeCtrlZ(std::string_view lines) {
    for (std::size_t at = lines.find('\x1A'); at != std::string_view::npos;
         at = lines.find('\x1A', at + 1))
        if (at == 0 || lines[at - 1] == '\n') return lines.substr(0, at);
    return lines;
}

std::string_view withoutMark(std::string_view s) {
    return s.substr(0, 3) == "\xEF\xBB\xBF" ? s.substr(3) : s;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// "[" then "{" and a key or "}", or "]": the start of a JSON array of
// objects (or an empty one).
bool jsonArray(std::string_view s) {
    std::size_t i = 0;
    auto skip = [&]() {
        while (i < s.size() && isBlank(s[i]))
            ++i;
    };
    skip();
    if (i == s.size() || s[i] != '[') return false;
    ++i;
    skip();
    if (i == s.size()) return false;
    if (s[i] == ']') return true;
    if (s[i] != '{') return false;
    ++i;
    skip();
    return i < s.size() && (s[i] == '"' || s[i] == '}');
}

// Whether a line, split at separator, names the four columns.
bool namesTheColumns(std::string_view line, char separator, Encoding encoding,
                     const std::array<std::string, 4>& headers) {
    bool named[4] = {};
    for (std::size_t from = 0; from <= line.size();) {
        const std::size_t to = std::min(line.find(separator, from), line.size());
        std::string_view cell = line.substr(from, to - from);
        while (!cell.empty() && (cell.front() == ' ' || cell.front() == '"'))
            cell.remove_prefix(1);
        while (!cell.empty() && (cell.back() == ' ' || cell.back() == '"'))
            cell.remove_suffix(1);
        if (const int field = headerNamed(foldedName(encoding, cell), headers); field >= 0)
            named[field] = true;
        from = to + 1;
    }
    return named[0] && named[1] && named[2] && named[3];
}

}  // namespace

int csvHeaderLine(std::string_view text, Encoding encoding, char& separator,
                  const std::array<std::string, 4>& headers) {
    std::size_t from = 0;
    for (int k = 0; k < 5 && from < text.size(); ++k) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (char c : {',', ';', '\t'}) {
            if (line.find(c) != std::string_view::npos &&
                namesTheColumns(line, c, encoding, headers)) {
                separator = c;
                return k;
            }
        }
        from = end + 1;
    }
    return -1;
}

namespace {

std::string count(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// What a code page makes of the bytes above 0x7F that a file holds.
struct Reading {
    Encoding encoding;
    bool defined = true;  // every byte is a character, none a control code
    long long hungarian = 0;
    long long letters = 0;  // Hungarian ones included
};

bool hungarianLetter(char32_t c) {
    static const char32_t letters[] = {0xE1, 0xE9, 0xED, 0xF3, 0xF6, 0x151, 0xFA, 0xFC, 0x171,
                                       0xC1, 0xC9, 0xCD, 0xD3, 0xD6, 0x150, 0xDA, 0xDC, 0x170};
    return std::find(std::begin(letters), std::end(letters), c) != std::end(letters);
}

// The accented Latin letters: Latin-1's and Latin Extended-A and -B's, but
// for the signs of multiplication and division.
bool letter(char32_t c) {
    return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

// The first word (bytes between blanks) of s that holds one of the bytes
// picked, as quoted in the code page.
template <typename Pick>
std::string example(std::string_view s, Encoding encoding, Pick picked) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!picked(static_cast<unsigned char>(s[i]))) continue;
        std::size_t b = i;
        while (b > 0 && !isBlank(s[b - 1]))
            --b;
        std::size_t e = i;
        while (e < s.size() && !isBlank(s[e]))
            ++e;
        // Not a word whose letters were lost: it is no example of the
        // code page.
        std::string_view lost;
        if (lostLetter(s.substr(b, e - b), lost) != std::string_view::npos) {
            i = e;
            continue;
        }
        return quoted(s.substr(b, e - b), encoding);
    }
    return "\"\"";
}

// The length of the well-formed UTF-8 sequence at s[i] (a byte above 0x7F),
// or 0.
std::size_t utf8Sequence(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
    return n > 0 && i + n <= s.size() && validUtf8(s.substr(i, n)) ? n : 0;
}

bool isHigh(unsigned char b) {
    return b >= 0x80;
}

// The bytes above 0x7F of a text: how many there are of each, and how many
// form UTF-8 sequences and how many do not.
struct HighBytes {
    std::array<long long, 256> counts{};
    long long high = 0;
    long long sequences = 0;
    long long strays = 0;
};

HighBytes highBytes(std::string_view text) {
    HighBytes h;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) continue;
        const std::size_t n = std::max<std::size_t>(utf8Sequence(text, i), 1);
        for (std::size_t k = 0; k < n; ++k)
            ++h.counts[static_cast<unsigned char>(text[i + k])];
        h.high += static_cast<long long>(n);
        ++(n > 1 ? h.sequences : h.strays);
        i += n - 1;
    }
    return h;
}

Reading reading(Encoding e, const HighBytes& h) {
    Reading r{e};
    for (int b = 0x80; b < 0x100; ++b) {
        if (h.counts[b] == 0) continue;
        const char32_t c = codePoint(e, static_cast<unsigned char>(b));
        if (c == 0xFFFF || c < 0xA0) r.defined = false;
        if (hungarianLetter(c)) r.hungarian += h.counts[b];
        if (letter(c)) r.letters += h.counts[b];
    }
    return r;
}

// Whether two code pages read the bytes present alike.
bool alike(Encoding a, Encoding b, const HighBytes& h) {
    for (int i = 0x80; i < 0x100; ++i)
        if (h.counts[i] > 0 && codePoint(a, static_cast<unsigned char>(i)) !=
                                   codePoint(b, static_cast<unsigned char>(i)))
            return false;
    return true;
}

// More Hungarian letters, or as many and more letters.
bool better(const Reading& a, const Reading& b) {
    return a.hungarian != b.hungarian ? a.hungarian > b.hungarian : a.letters > b.letters;
}

// The best reading, the best of those that read the bytes otherwise (null
// if none does), and the names of those that read them alike.
struct Choice {
    const Reading* best = nullptr;
    const Reading* second = nullptr;
    std::string same;
};

Choice choose(const std::vector<Reading>& readings, const HighBytes& h) {
    Choice c;
    for (const Reading& r : readings)
        if (!c.best || better(r, *c.best)) c.best = &r;
    for (const Reading& r : readings) {
        if (&r == c.best) continue;
        if (alike(r.encoding, c.best->encoding, h))
            c.same += std::string(c.same.empty() ? "" : " and ") + encodingName(r.encoding);
        else if (!c.second || better(r, *c.second))
            c.second = &r;
    }
    return c;
}

// The single-byte code page that reads the bytes as Hungarian letters, best
// of those that define every one of them as a character.
EncodingGuess singleByte(std::string_view text, const HighBytes& h) {
    // In the order preferred where they read alike.
    std::vector<Reading> readings;
    for (Encoding e : {Encoding::windows1250, Encoding::iso88592, Encoding::cp852})
        if (Reading r = reading(e, h); r.defined) readings.push_back(r);
    const Choice c = choose(readings, h);
    const Reading* best = c.best;
    const Reading* second = c.second;
    EncodingGuess g;
    g.needed = true;
    g.sureness = Sureness::undecided;
    if (!best || best->letters == 0) {
        g.reason =
            "the bytes above 0x7F read as letters in none of windows-1250, iso-8859-2 "
            "and cp852";
        return g;
    }
    g.encoding = best->encoding;
    if (second && !better(*best, *second)) {
        const Encoding a = best->encoding;
        const Encoding b = second->encoding;
        auto differs = [&](unsigned char c) {
            return isHigh(c) && codePoint(a, c) != codePoint(b, c);
        };
        g.reason = std::string("the bytes above 0x7F read as letters both in ") + encodingName(a) +
                   " (" + example(text, a, differs) + ") and in " + encodingName(b) + " (" +
                   example(text, b, differs) + ")";
        return g;
    }
    const bool allHungarian = best->hungarian == h.high;
    const bool allLetters = best->letters == h.high;
    g.sureness = allHungarian || (allLetters && (!second || second->letters < h.high))
                     ? Sureness::sure
                     : Sureness::likely;
    g.reason = std::string(allHungarian ? "the accented letters read as Hungarian in "
                                        : "the bytes above 0x7F read best as letters in ") +
               encodingName(best->encoding) + ": " + example(text, best->encoding, isHigh);
    if (!c.same.empty())
        g.reason += " (" + c.same +
                    (c.same.find(" and ") == std::string::npos ? " reads" : " read") +
                    " them alike)";
    return g;
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
    std::string s;
    for (const std::string& part : parts)
        s += (s.empty() ? "" : between) + part;
    return s;
}

// Text in UTF-16 without its byte-order mark: ASCII characters have a NUL
// as every other byte, and nearly all of them are ASCII.
bool utf16(std::string_view head) {
    const std::string_view s = head.substr(0, 4096);
    if (s.size() < 8) return false;
    std::size_t nuls[2] = {};
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\0') ++nuls[i % 2];
    const std::size_t half = s.size() / 2;
    return std::max(nuls[0], nuls[1]) * 10 >= half * 8 && std::min(nuls[0], nuls[1]) * 10 < half;
}

// Control bytes throughout: a quarter of the first bytes are neither text
// nor the line ends, tabs, form feeds and Ctrl-Z that text files hold. A
// data file with a NUL or control byte here and there is examined, its
// findings naming each.
bool binary(std::string_view head) {
    const std::string_view s = head.substr(0, 4096);
    if (s.size() < 16) return false;
    std::size_t control = 0;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1A) ||
            c == 0x7F)
            ++control;
    }
    return control * 4 >= s.size();
}

}  // namespace

const char* shapeName(Shape shape) {
    switch (shape) {
        case Shape::fixed:
            return "fixed";
        case Shape::spaced:
            return "spaced";
        case Shape::csv:
            return "csv";
        case Shape::json:
            return "json";
        case Shape::xlsx:
            return "xlsx";
    }
    return "";
}

const char* surenessName(Sureness s) {
    return s == Sureness::sure ? "sure" : s == Sureness::likely ? "likely" : "undecided";
}

std::optional<Layout> layoutOf(Shape shape) {
    switch (shape) {
        case Shape::fixed:
            return Layout::fixed;
        case Shape::spaced:
            return Layout::spaced;
        case Shape::csv:
            return Layout::csv;
        case Shape::json:
            return Layout::json;
        case Shape::xlsx:
            return Layout::xlsx;
    }
    return std::nullopt;
}

namespace {

// Whether an entry's local header in a head that starts as a ZIP archive's
// first entry names a workbook's part (xl/...): a header is PK 3 4, the name's length at 26 (two
// bytes, little-endian), the name at 30. The headers after the first are
// found by their mark, as the data between them is compressed. Bytes "xl/"
// elsewhere (in a text that starts with PK 3 4) name nothing.
bool namesWorkbookPart(std::string_view head) {
    const std::string_view mark("PK\x03\x04", 4);
    if (head.substr(0, 4) != mark) return false;
    for (std::size_t at = 0; at != npos && head.size() - at >= 33; at = head.find(mark, at + 1)) {
        const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(head[at + k]); };
        if ((byte(26) | byte(27) << 8) >= 3 && head.substr(at + 30, 3) == "xl/") return true;
    }
    return false;
}

// A ZIP archive (the first bytes are its first entry's header): a workbook
// when its parts are those of one (xl/...), named in the entries' headers
// that come first.
LayoutGuess zipShape(std::string_view head) {
    if (namesWorkbookPart(head))
        return {Shape::xlsx, Sureness::sure, "a ZIP archive of a workbook's parts (.xlsx)"};
    return {Shape::fixed, Sureness::undecided,
            "a ZIP archive that holds no workbook (no xl/workbook.xml)"};
}

}  // namespace

JsonForm jsonForm(std::string_view text) {
    std::size_t i = 0;
    auto skip = [&]() {
        while (i < text.size() && isBlank(text[i]))
            ++i;
    };
    skip();
    if (i == text.size()) return JsonForm::none;
    if (text[i] == '[') return JsonForm::array;
    if (text[i] != '{') return JsonForm::none;
    ++i;
    skip();
    if (i == text.size() || text[i] != '"') return JsonForm::none;
    const std::string_view key = text.substr(i);
    return key.substr(0, 8) == "\"schema\"" || key.substr(0, 6) == "\"data\"" ? JsonForm::table
                                                                              : JsonForm::lines;
}

std::string notText(std::string_view head) {
    auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    if (starts("\xFF\xFE") || starts("\xFE\xFF") || utf16(head))
        return "saved as Unicode text (UTF-16): save it as CSV UTF-8";
    const char* what = nullptr;
    if (starts("PK\x03\x04") || starts("PK\x05\x06")) {
        const std::string_view first = head.substr(0, 4096);
        what = namesWorkbookPart(first) ? "an Excel workbook (.xlsx); save it as CSV UTF-8"
               : first.find("opendocument.spreadsheet") != npos
                   ? "an OpenDocument spreadsheet (.ods); save it as CSV UTF-8"
                   : "a ZIP archive";
    } else if (starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        what = "an old Office file (an Excel .xls?); save it as CSV UTF-8";
    } else {
        static const std::pair<std::string_view, const char*> magic[] = {
            {"\x89PNG\r\n\x1A\n", "a PNG image"},
            {"%PDF-", "a PDF document"},
            {"\x1F\x8B", "a gzip archive"},
            {"\xFF\xD8\xFF", "a JPEG image"},
            {"GIF87a", "a GIF image"},
            {"GIF89a", "a GIF image"},
            {"7z\xBC\xAF\x27\x1C", "a 7-Zip archive"},
            {"\x7F"
             "ELF",
             "a program (ELF)"},
            {"\xFD"
             "7zXZ",
             "an xz archive"},
            {"Rar!\x1A\x07", "a RAR archive"}};
        for (const auto& m : magic)
            if (starts(m.first)) what = m.second;
        if (starts("BZh") && head.size() >= 10 && head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59")
            what = "a bzip2 archive";
    }
    if (what) return std::string("not a data file: it looks like ") + what;
    if (binary(head))
        return "not a data file: it looks like binary data (control bytes throughout)";
    return {};
}

namespace {

// The forms that their first bytes tell: a ZIP archive (a workbook's, or
// not), JSON.
std::optional<LayoutGuess> startsAs(std::string_view head, std::string_view text) {
    if (head.substr(0, 4) == std::string_view("PK\x03\x04", 4)) return zipShape(head);
    if (jsonArray(text)) return LayoutGuess{Shape::json, Sureness::sure, "a JSON array of objects"};
    switch (jsonForm(text)) {
        case JsonForm::lines:
            return LayoutGuess{Shape::json, Sureness::sure, "JSON Lines, one object a line"};
        case JsonForm::table:
            return LayoutGuess{Shape::json, Sureness::sure,
                               "a JSON object with the records in \"data\" (as pandas writes "
                               "with orient=\"table\")"};
        case JsonForm::array:
        case JsonForm::none:
            break;
    }
    return std::nullopt;
}

// A file that is no text is refused (notText), unless it is a workbook
// that this build reads and no other layout was given; true with line set
// when refused.
bool refusedAsNotText(std::string_view head, bool layout, const ExamineSettings& settings,
                      std::string& line) {
    std::string why = notText(head);
    if (why.empty()) return false;
    const bool workbook = xlsxSupported() && zipShape(head).shape == Shape::xlsx;
    if (workbook && (layout || settings.layout == Layout::xlsx)) return false;
    line = workbook ? "not a data file: it looks like an Excel workbook (.xlsx); read it with "
                      "--layout xlsx"
                    : why;
    return true;
}

}  // namespace

LayoutGuess detectLayout(std::string_view head, bool whole, Encoding encoding,
                         const std::array<std::string, 4>& headers) {
    LayoutGuess g;
    const std::string_view text = withoutMark(head);
    if (std::optional<LayoutGuess> form = startsAs(head, text)) return *form;
    char separator = 0;
    if (const int line = csvHeaderLine(text, encoding, separator, headers); line >= 0) {
        const char* name = separator == ',' ? "','" : separator == ';' ? "';'" : "tabs";
        std::string reason =
            std::string("a CSV header of faj, darab, ertek and koltseg, separated by ") + name;
        if (line > 0) reason += ", on line " + std::to_string(line + 1);
        return {Shape::csv, Sureness::sure, reason};
    }
    const std::string_view lines = beforeCtrlZ(wholeLines(head, whole));
    if (lines.empty()) return {Shape::fixed, Sureness::sure, "the file is empty"};
    auto n = static_cast<long long>(std::count(lines.begin(), lines.end(), '\n'));
    if (lines.back() != '\n') ++n;
    const long long fixed = linesWithErrors(lines, Layout::fixed, encoding);
    const long long spaced = linesWithErrors(lines, Layout::spaced, encoding);
    const std::string all = n == 1 ? std::string(whole ? "the one line" : "the first line")
                                   : (whole ? "the " : "the first ") + count(n, "line");
    if (fixed == 0 && spaced == 0) {
        g.reason = "both layouts read " + all + " without an error";
        return g;
    }
    const bool isFixed = fixed < spaced;
    const long long best = std::min(fixed, spaced);
    const long long other = std::max(fixed, spaced);
    const char* bestName = isFixed ? "fixed columns" : "space-separated fields";
    const char* otherName = isFixed ? "space-separated fields" : "fixed columns";
    g.shape = isFixed ? Shape::fixed : Shape::spaced;
    if (best == 0) {
        g.sureness = Sureness::sure;
        g.reason = all + " read without an error as " + bestName + ", with errors on " +
                   count(other, "line") + " as " + otherName;
    } else if (2 * best <= other) {
        g.sureness = Sureness::likely;
        g.reason = "of " + all + ", fewer have errors as " + bestName + " (" +
                   std::to_string(best) + ") than as " + otherName + " (" + std::to_string(other) +
                   ")";
    } else {
        g.reason = "both layouts find errors in " + all + ": on " + std::to_string(fixed) +
                   " as fixed columns, on " + std::to_string(spaced) + " as space-separated fields";
    }
    return g;
}

EncodingGuess detectEncoding(std::string_view head, bool whole) {
    EncodingGuess g;
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        g.needed = true;
        g.encoding = Encoding::utf8;
        g.reason = "the file starts with a UTF-8 byte-order mark";
        return g;
    }
    const std::string_view text = wholeLines(head, whole);
    const HighBytes h = highBytes(text);
    if (h.high == 0) {
        g.reason = "only ASCII bytes";
        return g;
    }
    g.needed = true;
    if (h.sequences > 0 && h.strays * 9 <= h.sequences) {
        g.encoding = Encoding::utf8;
        if (h.strays == 0) {
            g.reason = "every byte above 0x7F is part of a UTF-8 sequence: " +
                       example(text, Encoding::utf8, isHigh);
        } else {
            g.sureness = Sureness::likely;
            g.reason = "most bytes above 0x7F form UTF-8 sequences (" +
                       std::to_string(h.sequences) + "), " + count(h.strays, "byte") +
                       " not: " + example(text, Encoding::utf8, isHigh);
        }
        return g;
    }
    return singleByte(text, h);
}

std::string withSheet(const std::string& detected, const std::string& sheet) {
    if (sheet.empty()) return detected;
    if (detected.empty()) return sheet;
    const std::size_t layout = detected.find("layout xlsx");
    if (layout == std::string::npos) return detected + ", " + sheet;
    return std::string(detected).insert(layout + 11, ", " + sheet);
}

std::vector<std::string> unusedOnWorkbook(bool encoding, bool excel) {
    std::vector<std::string> said;
    if (encoding) said.emplace_back("-e has no effect: a workbook's text is Unicode");
    if (excel)
        said.emplace_back("--excel has no effect: a workbook is read cell by cell, not as CSV");
    return said;
}

bool detectSettings(Source& source, bool layout, bool encoding, ExamineSettings& settings,
                    std::string& line) {
    bool whole = false;
    const std::string_view head = source.head(detectionBytes, whole);
    return detectSettings(head, whole, layout, encoding, settings, line);
}

bool detectSettings(std::string_view head, bool whole, bool layout, bool encoding,
                    ExamineSettings& settings, std::string& line) {
    if (refusedAsNotText(head, layout, settings, line)) return false;
    std::vector<std::string> detected;
    std::vector<std::string> reasons;
    std::vector<std::string> refused;
    const EncodingGuess e = encoding ? detectEncoding(head, whole) : EncodingGuess{};
    // The code page given (or the default): a CSV's is the one it is saved in.
    Encoding codePage = settings.layout == Layout::csv ? settings.saved : settings.encoding;
    const Encoding examineIn =
        encoding && e.sureness != Sureness::undecided && e.needed ? e.encoding : codePage;
    if (layout) {
        const LayoutGuess g = detectLayout(head, whole, examineIn, settings.headers);
        const std::optional<Layout> l = layoutOf(g.shape);
        if (g.sureness == Sureness::undecided) {
            refused.push_back("cannot tell the layout: " + g.reason +
                              "; give --layout fixed, spaced, csv or json");
        } else if (!l) {
            refused.push_back("the file is in neither record layout: " + g.reason +
                              "; targyak reads the fixed and spaced layouts");
        } else {
            settings.layout = *l;
            detected.push_back(std::string("layout ") + shapeName(g.shape));
            reasons.push_back(g.reason);
        }
    }
    // JSON is UTF-8 whatever its bytes suggest; a CSV is in the code page it
    // was saved in, as a data file is.
    if (settings.layout == Layout::json || settings.layout == Layout::xlsx) {
        codePage = Encoding::utf8;
    } else if (encoding && e.sureness == Sureness::undecided) {
        refused.insert(refused.begin(),
                       "cannot tell the code page: " + e.reason +
                           "; give --encoding windows-1250, iso-8859-2, cp852 or utf-8");
    } else if (encoding && e.needed) {
        codePage = e.encoding;
        // UTF-8 is what a CSV is taken for: only another code page is said.
        if (settings.layout != Layout::csv || e.encoding != Encoding::utf8) {
            detected.push_back(std::string("code page ") + encodingName(e.encoding));
            reasons.push_back(e.reason);
        }
    } else if (encoding && layout && !detected.empty()) {
        detected.emplace_back("no code page needed");
        reasons.emplace_back("only ASCII bytes");
    }
    // The tables' readers give the kinds in UTF-8.
    if (settings.layout == Layout::csv) settings.saved = codePage;
    settings.encoding = isDataFile(settings.layout) ? codePage : Encoding::utf8;
    if (!refused.empty()) {
        line = joined(refused, "; ");
        return false;
    }
    line = joined(detected, ", ");
    if (!reasons.empty()) line += " (detected: " + joined(reasons, "; ") + ")";
    return true;
}

}  // namespace targyak
