// Reading a workbook: minizip finds the parts in the ZIP, expat parses them.
// The worksheet is streamed, a block of its XML at a time, and each row
// becomes a record as its </row> arrives; what is held whole is the
// workbook's list of sheets, its number formats and its shared strings
// (bounded: stringsMost). expat holds at most a few elements and a short
// token (Parser), and no DTD is read. A regular file is read in place; a
// pipe is copied to a temporary file first, since a ZIP's directory is at
// its end.
//
// Cells: shared and inline strings (rich text runs joined), numbers, a
// formula's saved value (a warning when there is none), booleans, errors
// and dates (a number in a date format), which no field holds.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ios>
#include <map>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <expat.h>
#include <unzip.h>

#include "detect.h"
#include "encoding.h"
#include "replace.h"
#include "tables.h"
#include "xlsx.h"

namespace targyak {

bool xlsxSupported() {
    return true;
}

namespace {

// Whether s starts with start. (Not compare(0, n, start): where s is
// shorter and a beginning of start, libstdc++ subtracts the sizes as
// unsigned numbers, which the integer sanitizer reports.)
bool startsWith(std::string_view s, std::string_view start) {
    return s.substr(0, start.size()) == start;
}

// An element's or attribute's name without its namespace (expat gives
// "namespace|name").
std::string_view local(const XML_Char* name) {
    const char* bar = std::strrchr(name, '|');
    return bar ? bar + 1 : name;
}

const char* attribute(const XML_Char** attributes, std::string_view name) {
    for (; *attributes; attributes += 2)
        if (local(attributes[0]) == name) return attributes[1];
    return nullptr;
}

long long wholeNumber(const char* s, long long otherwise) {
    long long n = 0;
    if (!s) return otherwise;
    const char* end = s + std::strlen(s);
    const auto [p, ec] = std::from_chars(s, end, n);
    return ec == std::errc() && p == end ? n : otherwise;
}

// "A", ..., "Z", "AA", ...: column n (from 1).
std::string columnLetters(long long n) {
    std::string s;
    for (; n > 0; n = (n - 1) / 26)
        s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    return s;
}

// A sheet's last column, XFD: a cell said to be past it is read as in it,
// so that a row shown as text (ExamineSettings::rows) stays this many tabs
// wide at most.
constexpr long long columnsMost = 16384;
// And its last row: one said to be past it is read as in it, and the rows
// after it counted on from there, as far from overflow as they can be.
constexpr long long rowsMost = 1048576;

// The column of a reference such as "C7"; 0 when it has none.
long long columnOf(const char* ref) {
    long long n = 0;
    for (; ref && *ref >= 'A' && *ref <= 'Z' && n < columnsMost; ++ref)
        n = n * 26 + (*ref - 'A' + 1);
    return std::min(n, columnsMost);
}

// The code of an _xHHHH_ escape at s[i], or -1.
long escapeAt(const std::string& s, std::size_t i) {
    unsigned code = 0;
    if (s.compare(i, 2, "_x") == 0 && i + 7 <= s.size() && s[i + 6] == '_' &&
        std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16).ptr == s.data() + i + 6)
        return static_cast<long>(code);
    return -1;
}

// Characters that XML cannot hold are written _xHHHH_ in a workbook's text
// (and a literal "_x" as _x005F_x), in UTF-16: a character past U+FFFF as
// its two halves. Half of a pair alone is no character: it stays the three
// bytes of UTF-8's form for it, which no valid UTF-8 has, for the kind's
// check to find (and escapeOf to name).
void unescape(std::string& s) {
    if (s.find("_x") == std::string::npos) return;
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        long code = escapeAt(s, i);
        if (code < 0) {
            out += s[i];
            continue;
        }
        i += 6;
        const long low = code >= 0xD800 && code <= 0xDBFF ? escapeAt(s, i + 1) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 7;
        }
        appendCodePoint(static_cast<char32_t>(code), out);
    }
    s = std::move(out);
}

// The _xHHHH_ escape that unescape turned into these bytes (a surrogate's
// three).
std::string escapeOf(std::string_view bytes) {
    const auto b = [&bytes](std::size_t k) {
        return k < bytes.size() ? static_cast<unsigned>(static_cast<unsigned char>(bytes[k])) : 0U;
    };
    const unsigned code = (b(0) & 0x0FU) << 12 | (b(1) & 0x3FU) << 6 | (b(2) & 0x3FU);
    static const char hex[] = "0123456789ABCDEF";
    std::string e = "_x";
    for (int shift = 12; shift >= 0; shift -= 4)
        e += hex[(code >> shift) & 15U];
    return e + "_";
}

// A number format that shows a number as a date or a time: the built-in
// ones, and any whose code has a day, month, year, hour or second outside
// quoted text, escapes and [colour] or [$currency] brackets.
bool dateFormat(int id, const std::string& code) {
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
    if (code.empty()) return false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            i = code.find('"', i + 1);
            if (i == std::string::npos) return false;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i);
            if (close == std::string::npos) return false;
            // [h], [mm], [ss]: elapsed time.
            const char first = static_cast<char>(std::tolower(code[i + 1]));
            if (first == 'h' || first == 'm' || first == 's') return true;
            i = close;
        } else if (std::strchr("dmyhsDMYHS", c) != nullptr) {
            return true;
        }
    }
    return false;
}

// A date's serial number as YYYY-MM-DD, as spreadsheets show it: in the
// 1900 date system, or in the 1904 one (date1904), whose day 0 is
// 1904-01-01. Counting from 1900, spreadsheets take 1900 for a leap year (as
// Lotus 1-2-3 did): serial 60 is a 29 February 1900 that never was, and the
// serials before it are a day later than the count of days says.
std::string dateText(double serial, bool date1904) {
    long long days = static_cast<long long>(std::floor(serial));
    if (!date1904 && days == 60) return "1900-02-29";
    if (!date1904 && days < 60) ++days;
    // Days from 1970-01-01, which is serial 25569, or 24107 from 1904.
    const long long epoch = date1904 ? 24107 : 25569;
    const long long z = days - epoch + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    auto two = [](long long n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return std::to_string(year) + "-" + two(month) + "-" + two(day);
}

// Whether a number cell's value is a decimal number as a workbook writes
// one: a minus, digits with a point, an exponent ("-1.5E-3"). strtod takes
// more (0x10, inf, nan, blanks before), none of which a workbook holds.
bool decimalNumber(std::string_view v) {
    std::size_t i = v.substr(0, 1) == "-" ? 1 : 0;
    const auto digits = [&v, &i]() {
        const std::size_t from = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9')
            ++i;
        return i - from;
    };
    std::size_t n = digits();
    if (i < v.size() && v[i] == '.') {
        ++i;
        n += digits();
    }
    if (n == 0) return false;
    if (i < v.size() && (v[i] == 'E' || v[i] == 'e')) {
        ++i;
        if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
        if (digits() == 0) return false;
    }
    return i == v.size();
}

// ---- the ZIP

// minizip reads the C stream handed to it as the "file name"; the stream
// stays the caller's.
extern "C" {
voidpf openStream(voidpf /*opaque*/, const void* file, int /*mode*/) {
    return const_cast<void*>(file);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}
uLong readStream(voidpf /*opaque*/, voidpf stream, void* buf, uLong size) {
    return static_cast<uLong>(std::fread(buf, 1, size, static_cast<std::FILE*>(stream)));
}
uLong writeStream(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buf*/, uLong /*size*/) {
    return 0;
}
ZPOS64_T tellStream(voidpf /*opaque*/, voidpf stream) {
#ifdef _WIN32
    return static_cast<ZPOS64_T>(_ftelli64(static_cast<std::FILE*>(stream)));
#else
    return static_cast<ZPOS64_T>(ftello(static_cast<std::FILE*>(stream)));
#endif
}
long seekStream(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
    const int whence = origin == ZLIB_FILEFUNC_SEEK_SET   ? SEEK_SET
                       : origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR
                                                          : SEEK_END;
#ifdef _WIN32
    return _fseeki64(static_cast<std::FILE*>(stream), static_cast<long long>(offset), whence);
#else
    return fseeko(static_cast<std::FILE*>(stream), static_cast<off_t>(offset), whence);
#endif
}
int closeStream(voidpf /*opaque*/, voidpf /*stream*/) {
    return 0;
}
int streamError(voidpf /*opaque*/, voidpf stream) {
    return std::ferror(static_cast<std::FILE*>(stream));
}
}

class Zip {
public:
    Zip() = default;
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;
    Zip(Zip&&) = delete;
    Zip& operator=(Zip&&) = delete;
    ~Zip() {
        if (zip_) unzClose(zip_);
    }

    bool open(std::FILE* file) {
        zlib_filefunc64_def io{};
        io.zopen64_file = openStream;
        io.zread_file = readStream;
        io.zwrite_file = writeStream;
        io.ztell64_file = tellStream;
        io.zseek64_file = seekStream;
        io.zclose_file = closeStream;
        io.zerror_file = streamError;
        zip_ = unzOpen2_64(file, &io);
        return zip_ != nullptr;
    }
    bool has(const std::string& name) { return unzLocateFile(zip_, name.c_str(), 1) == UNZ_OK; }
    // Opens the entry to read; false when it is not there or cannot be read.
    bool start(const std::string& name) { return has(name) && unzOpenCurrentFile(zip_) == UNZ_OK; }
    // The next bytes of the open entry: their count, 0 at its end, negative
    // on an error.
    int read(char* buffer, unsigned size) { return unzReadCurrentFile(zip_, buffer, size); }
    // Closes the entry; false when its bytes were not what its checksum says.
    bool stop() { return unzCloseCurrentFile(zip_) == UNZ_OK; }
    // The open entry's size unpacked.
    unsigned long long size() {
        unz_file_info64 info{};
        return unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK
                   ? info.uncompressed_size
                   : 0;
    }

private:
    unzFile zip_ = nullptr;
};

// ---- XML

class XmlHandler {
public:
    XmlHandler() = default;
    XmlHandler(const XmlHandler&) = delete;
    XmlHandler& operator=(const XmlHandler&) = delete;
    XmlHandler(XmlHandler&&) = delete;
    XmlHandler& operator=(XmlHandler&&) = delete;
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view name, const XML_Char** attributes) = 0;
    virtual void end(std::string_view name) = 0;
    virtual void text(std::string_view /*s*/) {}
    // Why the part is refused, as "its part ... [refusal]" ends; empty while
    // it is not. A handler sets it to stop the parse.
    const std::string& refusal() const { return refusal_; }

protected:
    void refuse(std::string why) { refusal_ = std::move(why); }

private:
    std::string refusal_;
};

// What no workbook's XML comes near, so that a hostile part cannot make
// expat hold without bound: elements open at once (expat keeps each; a
// run of rich text in a cell is 7 deep: worksheet, sheetData, row, c, is,
// r, t), and the bytes of one token
// (a tag with its attributes, a comment), which expat holds whole until it
// ends. Text between tags comes in pieces, and is no token.
constexpr int depthMost = 64;
constexpr long long tokenMost = 1 << 20;

extern "C" {
void startElement(void* parser, const XML_Char* name, const XML_Char** attributes);
void endElement(void* parser, const XML_Char* name);
void characters(void* parser, const XML_Char* s, int length);
void doctype(void* parser, const XML_Char* /*name*/, const XML_Char* /*system*/,
             const XML_Char* /*public*/, int /*internal*/);
void comment(void* parser, const XML_Char* /*text*/);
void instruction(void* parser, const XML_Char* /*target*/, const XML_Char* /*data*/);
}

class Parser {
public:
    explicit Parser(XmlHandler& handler)
        : handler_(handler), parser_(XML_ParserCreateNS(nullptr, '|')) {
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, startElement, endElement);
        XML_SetCharacterDataHandler(parser_, characters);
        XML_SetStartDoctypeDeclHandler(parser_, doctype);
        XML_SetCommentHandler(parser_, comment);
        XML_SetProcessingInstructionHandler(parser_, instruction);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    Parser(Parser&&) = delete;
    Parser& operator=(Parser&&) = delete;
    ~Parser() { XML_ParserFree(parser_); }

    // Parses the next bytes (last: the end of the part); false, with reason
    // set, when the XML is broken or refused (refused()).
    bool feed(const char* bytes, int n, bool last, std::string& reason) {
        fed_ += n;
        return parsed(XML_Parse(parser_, bytes, n, last ? 1 : 0), reason);
    }
    // From a handler: the parse stops after it, until resume() parses the
    // rest of the bytes fed last, which stay where they were.
    void pause() {
        XML_ParsingStatus status{};
        XML_GetParsingStatus(parser_, &status);
        if (status.parsing == XML_PARSING) XML_StopParser(parser_, XML_TRUE);
    }
    bool paused() const { return paused_; }
    bool resume(std::string& reason) { return parsed(XML_ResumeParser(parser_), reason); }
    // Whether the XML was refused for what no workbook holds (a DTD, a
    // bound passed, a handler's refusal); the reason then says what, as
    // "its part ... [reason]" ends.
    bool refused() const { return !refusal_.empty(); }

    // expat's events, to the handler while the part is not refused.
    void started(const XML_Char* name, const XML_Char** attributes) {
        if (!event()) return;
        if (++depth_ > depthMost) {
            refuse("has elements nested more than " + std::to_string(depthMost) +
                   " deep; a workbook's parts nest fewer than 10");
            return;
        }
        handler_.start(local(name), attributes);
        handled();
    }
    void ended(const XML_Char* name) {
        if (!event()) return;
        --depth_;
        handler_.end(local(name));
        handled();
    }
    void text(std::string_view s) {
        if (!event()) return;
        handler_.text(s);
        handled();
    }
    // A DTD is where entities are declared, which expand: no workbook's
    // part has one, and one is refused before it is read.
    void dtd() { refuse("has a DTD (<!DOCTYPE ...>), which no workbook's XML has"); }
    bool event() {
        if (refused()) return false;
        lastEvent_ = static_cast<long long>(XML_GetCurrentByteIndex(parser_));
        return true;
    }

private:
    XmlHandler& handler_;
    XML_Parser parser_;
    bool paused_ = false;
    int depth_ = 0;
    long long fed_ = 0;        // the part's bytes given to expat
    long long lastEvent_ = 0;  // where its last event began
    std::string refusal_;

    void refuse(std::string why) {
        if (refused()) return;
        refusal_ = std::move(why);
        XML_StopParser(parser_, XML_FALSE);
    }
    void handled() {
        if (!handler_.refusal().empty()) refuse(handler_.refusal());
    }

    bool parsed(XML_Status status, std::string& reason) {
        paused_ = status == XML_STATUS_SUSPENDED;
        // Bytes past the last event that are not yet one: a token that
        // expat holds until it ends.
        if (status != XML_STATUS_ERROR && fed_ - lastEvent_ > tokenMost + blockBytes)
            refuse("has a tag or a comment longer than " + grouped(tokenMost) +
                   " bytes; a workbook's are short");
        if (refused()) {
            reason = refusal_;
            return false;
        }
        if (status != XML_STATUS_ERROR) return true;
        reason = std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " at line " +
                 std::to_string(XML_GetCurrentLineNumber(parser_));
        return false;
    }
    static constexpr long long blockBytes = 1 << 16;
};

extern "C" {
void startElement(void* parser, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Parser*>(parser)->started(name, attributes);
}
void endElement(void* parser, const XML_Char* name) {
    static_cast<Parser*>(parser)->ended(name);
}
void characters(void* parser, const XML_Char* s, int length) {
    static_cast<Parser*>(parser)->text(std::string_view(s, static_cast<std::size_t>(length)));
}
void doctype(void* parser, const XML_Char* /*name*/, const XML_Char* /*system*/,
             const XML_Char* /*public*/, int /*internal*/) {
    static_cast<Parser*>(parser)->dtd();
}
void comment(void* parser, const XML_Char* /*text*/) {
    static_cast<Parser*>(parser)->event();
}
void instruction(void* parser, const XML_Char* /*target*/, const XML_Char* /*data*/) {
    static_cast<Parser*>(parser)->event();
}
}

constexpr unsigned blockSize = 1 << 16;
// A cell holds at most 32,767 characters, as a spreadsheet's does (and as
// convert -t xlsx writes them): of a longer one, the first ones are read
// and the others counted, not held, so that a shared string referenced by
// every row is never copied whole for each. Held before the _xHHHH_
// escapes are undone: the bytes that many characters take at most, seven
// a character written as an escape (a control, _x005F_ before a literal
// _xHHHH_), four for a character of UTF-8.
constexpr std::size_t cellCharactersMost = 32767;
constexpr std::size_t cellBytesMost = 7 * cellCharactersMost;
// The shared strings are held whole, up to what a worksheet's four
// columns can use, a string for each cell of its 1,048,576 rows, and up to
// 64 MiB of text; a workbook with more is refused.
constexpr std::size_t stringsMost = std::size_t{4} << 20;
constexpr std::size_t stringsBytesMost = std::size_t{64} << 20;
// A value (a number's digits, a shared string's index) is short: one longer
// is held this far, and is no number.
constexpr std::size_t valueMost = 1024;

// Parses the entry name of zip whole; false, with reason set, when it
// cannot be read or parsed.
bool parsePart(Zip& zip, const std::string& name, XmlHandler& handler, std::string& reason) {
    if (!zip.start(name)) {
        reason = "cannot read its part " + name;
        return false;
    }
    Parser parser(handler);
    std::vector<char> block(blockSize);
    for (;;) {
        const int n = zip.read(block.data(), blockSize);
        if (n < 0) {
            zip.stop();
            reason = "cannot read its part " + name;
            return false;
        }
        if (!parser.feed(block.data(), n, n == 0, reason)) {
            zip.stop();
            reason.insert(0, "its part " + name + (parser.refused() ? " " : " is not XML: "));
            return false;
        }
        if (n == 0) break;
    }
    if (!zip.stop()) {
        reason = "its part " + name + " is damaged (its checksum does not match)";
        return false;
    }
    return true;
}

struct Sheet {
    std::string name;
    std::string id;       // its relationship's
    bool hidden = false;  // state="hidden" or "veryHidden"
    bool chart = false;   // a chart sheet, no worksheet
    std::string part;
};

class WorkbookPart final : public XmlHandler {
public:
    std::vector<Sheet>& sheets() { return sheets_; }
    // Whether its dates count from 1904 (Excel for the Mac once saved so).
    bool date1904() const { return date1904_; }
    // Whether it asks to be recalculated when opened (fullCalcOnLoad): a
    // program that does not calculate (XlsxWriter, openpyxl) saves so, its
    // formulas' values placeholders.
    bool recalculated() const { return recalculated_; }
    void start(std::string_view name, const XML_Char** attributes) override {
        if (name == "workbookPr") date1904_ = yes(attribute(attributes, "date1904"));
        if (name == "calcPr") recalculated_ = yes(attribute(attributes, "fullCalcOnLoad"));
        if (name != "sheet") return;
        const char* sheetName = attribute(attributes, "name");
        const char* id = attribute(attributes, "id");
        const char* state = attribute(attributes, "state");
        Sheet sheet;
        sheet.name = sheetName ? sheetName : "";
        sheet.id = id ? id : "";
        sheet.hidden = state && std::strcmp(state, "visible") != 0;
        sheets_.push_back(std::move(sheet));
    }
    void end(std::string_view /*name*/) override {}

private:
    std::vector<Sheet> sheets_;
    bool date1904_ = false;
    bool recalculated_ = false;

    static bool yes(const char* value) {
        return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0);
    }
};

struct Relationship {
    std::string target;
    std::string type;
};

class RelationshipsPart final : public XmlHandler {
public:
    std::map<std::string, Relationship>& byId() { return byId_; }
    void start(std::string_view name, const XML_Char** attributes) override {
        if (name != "Relationship") return;
        const char* id = attribute(attributes, "Id");
        const char* target = attribute(attributes, "Target");
        const char* type = attribute(attributes, "Type");
        if (id && target) byId_[id] = {target, type ? type : ""};
    }
    void end(std::string_view /*name*/) override {}

private:
    std::map<std::string, Relationship> byId_;
};

// The row of a reference such as "C7" or "$C$7"; 0 when it has none.
long long rowOf(std::string_view ref) {
    std::size_t i = 0;
    while (i < ref.size() && (ref[i] == '$' || (ref[i] >= 'A' && ref[i] <= 'Z')))
        ++i;
    long long n = 0;
    const auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), n);
    return ec == std::errc() && p == ref.data() + ref.size() ? n : 0;
}

// A table (Insert > Table, XlsxWriter's add_table) on the worksheet: its
// name and the rows of its total row at its foot, if it shows one.
struct Table {
    std::string name;
    long long totalsFrom = 0;  // 0: no total row
    long long totalsTo = 0;
};

class TablePart final : public XmlHandler {
public:
    Table& table() { return table_; }
    void start(std::string_view name, const XML_Char** attributes) override {
        if (name != "table") return;
        const char* shown = attribute(attributes, "displayName");
        const char* plain = attribute(attributes, "name");
        table_.name = shown ? shown : plain ? plain : "";
        const char* ref = attribute(attributes, "ref");
        const std::string_view r = ref ? ref : "";
        const std::size_t colon = r.find(':');
        const long long last = colon == std::string_view::npos ? 0 : rowOf(r.substr(colon + 1));
        const long long totals = wholeNumber(attribute(attributes, "totalsRowCount"), 0);
        if (last > 0 && totals > 0 && totals < last) {
            table_.totalsFrom = last - totals + 1;
            table_.totalsTo = last;
        }
    }
    void end(std::string_view /*name*/) override {}

private:
    Table table_;
};

// The part a relationship of the part from names: its target is relative to
// from's folder ("../tables/table1.xml" from xl/worksheets/sheet1.xml), or
// absolute.
std::string relatedPart(const std::string& from, const std::string& target) {
    if (!target.empty() && target[0] == '/') return target.substr(1);
    std::string folder = from.substr(0, from.rfind('/') + 1);
    std::string_view rest = target;
    while (startsWith(rest, "../")) {
        rest.remove_prefix(3);
        if (!folder.empty()) folder.erase(folder.rfind('/', folder.size() - 2) + 1);
    }
    return folder + std::string(rest);
}

// The relationships part of a part: xl/worksheets/_rels/sheet1.xml.rels.
std::string relationshipsOf(const std::string& part) {
    const std::size_t slash = part.rfind('/') + 1;
    return part.substr(0, slash) + "_rels/" + part.substr(slash) + ".rels";
}

// Which cell styles show their number as a date or a time.
class StylesPart final : public XmlHandler {
public:
    std::vector<bool>& dates() { return dates_; }  // by style index
    void start(std::string_view name, const XML_Char** attributes) override {
        if (name == "numFmt") {
            const char* code = attribute(attributes, "formatCode");
            formats_[wholeNumber(attribute(attributes, "numFmtId"), -1)] = code ? code : "";
        } else if (name == "cellXfs") {
            inCellXfs_ = true;
        } else if (name == "xf" && inCellXfs_) {
            const long long id = wholeNumber(attribute(attributes, "numFmtId"), 0);
            const auto f = formats_.find(id);
            dates_.push_back(
                dateFormat(static_cast<int>(id), f == formats_.end() ? "" : f->second));
        }
    }
    void end(std::string_view name) override {
        if (name == "cellXfs") inCellXfs_ = false;
    }

private:
    std::vector<bool> dates_;
    std::map<long long, std::string> formats_;
    bool inCellXfs_ = false;
};

// The number of UTF-8 characters in s: its bytes that start one.
std::size_t characters(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

// A cell's text once its escapes are undone: its first cellCharactersMost
// characters, the count of the others added to cut.
void keepCellCharacters(std::string& text, long long& cut) {
    if (text.size() <= cellCharactersMost) return;
    std::size_t at = 0;
    std::size_t n = 0;
    for (; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && n++ == cellCharactersMost)
            break;
    if (at == text.size()) return;
    cut += static_cast<long long>(characters(std::string_view(text).substr(at)));
    text.resize(at);
}

// The shared strings, one after another in one text.
struct SharedStrings {
    std::string text;
    std::vector<std::size_t> ends;         // where each ends in text
    std::map<std::size_t, long long> cut;  // the characters not held, by index
    std::size_t size() const { return ends.size(); }
    std::string_view at(std::size_t i) const {
        const std::size_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(from, ends[i] - from);
    }
};

// The shared strings: each <si>'s text, its runs joined, without the
// phonetic guide (<rPh>); of one longer than a cell holds, its first
// cellCharactersMost characters, the others counted.
class SharedStringsPart final : public XmlHandler {
public:
    SharedStrings& strings() { return strings_; }
    void start(std::string_view name, const XML_Char** /*attributes*/) override {
        if (name == "si") {
            if (strings_.size() == stringsMost) {
                refuse("holds more than " + grouped(static_cast<long long>(stringsMost)) +
                       " shared strings, more than a worksheet's four columns can use");
                return;
            }
            held_.clear();
            cut_ = 0;
            inString_ = true;
        } else if (name == "rPh") {
            inPhonetic_ = true;
        } else if (name == "t" && inString_ && !inPhonetic_) {
            inText_ = true;
        }
    }
    void end(std::string_view name) override {
        if (name == "si") {
            unescape(held_);
            keepCellCharacters(held_, cut_);
            if (strings_.text.size() + held_.size() > stringsBytesMost) {
                refuse("holds more than " + grouped(static_cast<long long>(stringsBytesMost)) +
                       " bytes of shared strings");
                return;
            }
            strings_.text += held_;
            strings_.ends.push_back(strings_.text.size());
            if (cut_ > 0) strings_.cut[strings_.size() - 1] = cut_;
            inString_ = false;
        } else if (name == "rPh") {
            inPhonetic_ = false;
        } else if (name == "t") {
            inText_ = false;
        }
    }
    void text(std::string_view s) override {
        if (!inText_) return;
        const std::size_t room = cellBytesMost - std::min(cellBytesMost, held_.size());
        held_.append(s.substr(0, room));
        if (s.size() > room) cut_ += static_cast<long long>(characters(s.substr(room)));
    }

private:
    SharedStrings strings_;
    std::string held_;  // of the string being read
    long long cut_ = 0;
    bool inString_ = false;
    bool inPhonetic_ = false;
    bool inText_ = false;
};

// A part's name in the ZIP from a relationship's target, which is relative
// to the folder of the part that has the relationship (or absolute): its
// "." and ".." resolved as in a URL, a ".." at the top staying there, so
// that "../xl/worksheets/sheet1.xml" from xl/ names xl/worksheets/sheet1.xml
// and no target names anything outside the archive.
std::string partName(const std::string& folder, const std::string& target) {
    const std::string path = !target.empty() && target[0] == '/' ? target : folder + target;
    std::vector<std::string_view> names;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
    }
    std::string name;
    for (const std::string_view n : names)
        name.append(name.empty() ? "" : "/").append(n);
    return name;
}

struct Parts {
    std::string sheet;
    std::string strings = "xl/sharedStrings.xml";
    std::string styles = "xl/styles.xml";
};

bool endsWith(const std::string& s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The parts of the worksheet whose relationship is sheetId, and of the
// shared strings and the styles, from the workbook's relationships.
Parts partsOf(RelationshipsPart& relationships, const std::string& sheetId) {
    Parts parts;
    for (const auto& [id, r] : relationships.byId()) {
        const std::string name = partName("xl/", r.target);
        if (id == sheetId) parts.sheet = name;
        if (endsWith(r.type, "/sharedStrings")) parts.strings = name;
        if (endsWith(r.type, "/styles")) parts.styles = name;
    }
    return parts;
}

// The sheets' names for a message: a few named, the others counted, since
// a workbook may have many.
std::string sheetNames(const std::vector<Sheet>& sheets) {
    constexpr std::size_t namedMost = 10;
    std::string names;
    for (std::size_t k = 0; k < sheets.size() && k < namedMost; ++k)
        names.append(k == 0 ? "" : ", ").append(sheets[k].name);
    if (sheets.size() > namedMost)
        names += " and " + grouped(static_cast<long long>(sheets.size() - namedMost)) + " others";
    return names;
}

// A sheet's name as a reference writes it: quoted when it is more than
// letters, digits and underscores.
std::string sheetReference(const std::string& name) {
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
    });
    if (plain) return name;
    std::string quoted = "'";
    for (char c : name)
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// ---- choosing the worksheet

// The header row is looked for among the first rows of a sheet.
constexpr long long headerRowsMost = 20;
// A worksheet's merged cells are looked for in one of at most this many
// bytes (some 6,000 rows), as people edit by hand: the scan costs a tenth
// of the read, which a machine's large sheet need not pay.
constexpr unsigned long long mergedSheetMost = 1ULL << 20;

// A sheet's name as spreadsheets compare names, regardless of case: in
// lower case, ASCII's letters and the accented ones of Latin-1 and Latin
// Extended-A (Ő, Ű).
std::string lowerName(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = std::max<std::size_t>(utf8Length(name, i), 1);
        char32_t c =
            n > 1 ? utf8CodePoint(name.data() + i, n) : static_cast<unsigned char>(name[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
            c += 0x20;
        else if (c >= 0x100 && c <= 0x17F && c % 2 == 0 && (c < 0x138 || c > 0x148))
            c += 1;
        if (n > 1 || c != static_cast<unsigned char>(name[i]))
            appendCodePoint(c, out);
        else
            out += name[i];
        i += n;
    }
    return out;
}

// The first rows of a sheet, read for its header row: how well they name
// the four columns (2: a row names them all; 1: one at least; 0: none).
class SheetProbe final : public XmlHandler {
public:
    SheetProbe(const SharedStrings& strings, const std::array<std::string, 4>& headers)
        : strings_(strings), headers_(headers) {}
    int rank() const { return rank_; }
    bool done() const { return done_; }

    void start(std::string_view name, const XML_Char** attributes) override {
        if (done_) return;
        if (name == "row") {
            const long long number = wholeNumber(attribute(attributes, "r"), 0);
            row_ = number > row_ ? number : row_ + 1;
            if (row_ > headerRowsMost) done_ = true;
            cells_.clear();
        } else if (name == "c") {
            const char* t = attribute(attributes, "t");
            type_ = t ? t : "n";
            text_.clear();
        } else if (name == "v" || (name == "t" && type_ == "inlineStr")) {
            inText_ = true;
        }
    }
    void end(std::string_view name) override {
        if (done_) return;
        if (name == "v" || name == "t") {
            inText_ = false;
        } else if (name == "c") {
            if (type_ == "s") {
                const long long i = wholeNumber(text_.c_str(), -1);
                text_ = i >= 0 && static_cast<std::size_t>(i) < strings_.size()
                            ? std::string(strings_.at(static_cast<std::size_t>(i)))
                            : std::string();
            }
            if (!text_.empty() && cells_.size() < cellsMost) cells_.push_back(text_);
        } else if (name == "row") {
            endRow();
        }
    }
    void text(std::string_view s) override {
        if (inText_ && text_.size() < valueMost)
            text_.append(s.substr(0, valueMost - text_.size()));
    }

private:
    const SharedStrings& strings_;
    const std::array<std::string, 4>& headers_;
    int rank_ = 0;
    bool done_ = false;
    long long row_ = 0;
    std::string type_;
    std::string text_;
    bool inText_ = false;
    std::vector<std::string> cells_;

    void endRow() {
        bool named[4] = {};
        for (const std::string& c : cells_)
            if (const int field = headerNamed(foldedName(Encoding::utf8, c), headers_); field >= 0)
                named[field] = true;
        const int count = named[0] + named[1] + named[2] + named[3];
        if (count > 0) rank_ = std::max(rank_, count == 4 ? 2 : 1);
        if (rank_ == 2) done_ = true;
    }
};

// ---- the worksheet

// Whether formula (without its '=') adds up the cells above row in its
// column: SUM(D2:D5), SUM($D$2:D5), SUBTOTAL(9,D2:D5), AGGREGATE(9,4,D2:D5),
// or a table's SUBTOTAL(109,[koltseg]) (or Table1[koltseg]).
bool sumAbove(const std::string& formula, long long column, long long row) {
    std::string f;
    for (char c : formula)
        if (c != '$' && c != ' ')
            f += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (startsWith(f, "_XLFN.")) f.erase(0, 6);
    const std::size_t open = f.find('(');
    if (open == std::string::npos || f.back() != ')') return false;
    const std::string name = f.substr(0, open);
    if (name != "SUM" && name != "SUBTOTAL" && name != "AGGREGATE") return false;
    std::string range = f.substr(open + 1, f.size() - open - 2);
    // SUBTOTAL's and AGGREGATE's function numbers before the range.
    const std::size_t comma = range.rfind(',');
    if (name != "SUM") {
        if (comma == std::string::npos) return false;
        range.erase(0, comma + 1);
    }
    if (range.find('[') != std::string::npos) return true;
    const std::size_t colon = range.find(':');
    if (colon == std::string::npos) return false;
    const std::string from = range.substr(0, colon);
    const std::string to = range.substr(colon + 1);
    const long long last = rowOf(to);
    return columnOf(from.c_str()) == column && columnOf(to.c_str()) == column && last > 0 &&
           last < row && rowOf(from) <= last;
}

// Findings in the order of the sheet: by row, then by column.
void inOrder(std::vector<Finding>& findings) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
}

enum class CellType { number, text, boolean, error, date, formulaWithoutValue };

struct Cell {
    long long column = 0;
    CellType type = CellType::number;
    std::string text;  // a number's digits, a text, TRUE or FALSE, an error's name
    double number = 0;
    long long cut = 0;       // the characters of its text not held (of a value, the bytes)
    bool isFormula = false;  // its Formula is the row's
};

// A formula cell's formula without the '=' (as far as valueMost), and for
// one of a shared formula's cells after its first, that cell, which holds
// the formula's text. A row's are kept apart from its cells, which stay
// small to move.
struct Formula {
    long long column = 0;
    std::string text;
    std::string from;
};

// A formula as the findings quote it: "the formula =B2*C2", or one copied
// down, "the formula =B2*C2 (copied down from D2)".
std::string formulaWords(const Formula* f) {
    if (!f || f->text.empty()) return "a formula";
    return "the formula =" + f->text +
           (f->from.empty() ? "" : " (copied down from " + f->from + ")");
}

// What a cell holds that is not text, in words.
std::string cellWords(const Cell& c) {
    switch (c.type) {
        case CellType::number:
            return "the number " + c.text;
        case CellType::boolean:
            return "the boolean " + c.text;
        case CellType::error:
            return "the error value " + quoted(c.text, Encoding::utf8);
        case CellType::date:
            // dateText's day that never was.
            if (startsWith(c.text, "1900-02-29"))
                return "a date or time (" + c.text +
                       ", the fictitious 29 February 1900 that spreadsheets count)";
            return "a date or time (" + c.text + ")";
        case CellType::text:
        case CellType::formulaWithoutValue:
            break;
    }
    return quoted(c.text, Encoding::utf8);
}

// A record of a row, with its findings, until next() hands it out.
struct RowRecord {
    long long row = 0;
    adat d;
    std::vector<Finding> findings;
};

// About the memory a record waiting takes.
std::size_t bytesOf(const RowRecord& r) {
    std::size_t n = sizeof r + r.d.faj.size();
    for (const Finding& f : r.findings)
        n += sizeof f + f.message.size();
    return n;
}

class XlsxReader final : public RecordReader, private XmlHandler {
public:
    XlsxReader(Source& source, const ExamineSettings& settings, FindingSink sink)
        : source_(source),
          settings_(settings),
          sink_(std::move(sink)),
          folds_(settings.maxFindings) {}

    Read next(adat& d) override;
    bool hasError() const override { return error_; }
    bool hasWarning() const override { return warning_; }
    void add(std::size_t /*offset*/, Severity severity, const char* code,
             std::string message) override {
        Finding f;
        place(f, row_, 1);
        f.severity = severity;
        f.code = code;
        f.message += message;
        send(f);
    }
    // The findings folded (--max-findings), one line a code.
    void finish() override {
        for (const Finding& f : folds_.lines())
            sink_(f);
    }
    const Summary& summary() const override { return summary_; }
    const std::string& reason() const override { return reason_; }
    std::string_view record() const override { return {}; }
    std::string_view kind(const adat& d) const override { return d.faj; }
    bool endMark() const override { return false; }

private:
    bool open();
    bool openWorkbook();
    bool openSheet(Zip& zip);
    const Sheet* chooseSheet(Zip& zip, std::vector<Sheet>& sheets);
    const Sheet* named(const std::vector<Sheet>& sheets);
    const Sheet* withHeader(Zip& zip, const std::vector<Sheet>& sheets);
    int probe(Zip& zip, const Sheet& sheet);
    void readTables(Zip& zip, const std::string& sheetPart);
    bool feed();
    void start(std::string_view name, const XML_Char** attributes) override;
    void end(std::string_view name) override;
    void text(std::string_view s) override;
    void endCell();
    void sharedFormula();
    bool namesAColumn() const;
    int fieldOf(const Cell& c) const;
    std::string rowWords() const;
    std::string noHeader() const;
    std::string headerInOneCell(char& separator) const;
    void sharedString(Cell& c) const;
    void numberOrDate(Cell& c) const;
    void endRow();
    void showRow();
    void header();
    void columns(std::vector<Finding>& findings);
    void record();
    void kindCell(const Cell& c, RowRecord& r);
    void blanksAround(const Cell& c, RowRecord& r);
    bool totalsRow(RowRecord& r);
    std::string emptyKind() const;
    void readMerged(Zip& zip, const std::string& sheetPart);
    void mergedRange(std::string_view tag);
    const Formula* formulaOf(long long column) const {
        for (const Formula& f : formulas_)
            if (f.column == column) return &f;
        return nullptr;
    }
    bool formulaValue(const Cell& c, RowRecord& r);
    void numberCell(const Cell& c, int field, RowRecord& r);

    void place(Finding& f, long long row, long long column) const {
        f.line = row;
        f.column = column;
        f.message = sheetName_ + "!" + columnLetters(column) + std::to_string(row) + ": ";
    }
    void found(std::vector<Finding>& to, long long row, long long column, Severity severity,
               const char* code, const std::string& message) const {
        Finding f;
        place(f, row, column);
        f.severity = severity;
        f.code = code;
        f.message += message;
        to.push_back(std::move(f));
    }
    void send(const Finding& f) {
        (f.severity == Severity::error ? error_ : warning_) = true;
        ++(f.severity == Severity::error ? summary_.errors : summary_.warnings);
        if (folds_.keep(f.code, f.severity, 0))
            sink_(f);
        else
            folds_.placed({}, f.line, f.column);
    }

    Source& source_;
    ExamineSettings settings_;
    FindingSink sink_;
    Folds folds_;
    Summary summary_;
    std::string reason_;
    bool error_ = false;
    bool warning_ = false;

    File copy_;  // a pipe's bytes, in a temporary file
    std::unique_ptr<Zip> zip_;
    std::unique_ptr<Parser> parser_;
    std::vector<char> block_;
    SharedStrings strings_;
    std::vector<bool> dates_;
    bool date1904_ = false;
    bool recalculated_ = false;  // the formulas' values are placeholders
    std::vector<Table> tables_;
    // The cells merged over the rows below their first, but for that one.
    struct Merged {
        std::string ref;
        long long fromColumn = 0, toColumn = 0, fromRow = 0, toRow = 0;
    };
    std::vector<Merged> merged_;
    std::vector<std::string> looked_;  // the sheets whose first rows were read
    bool told_ = false;                // settings.sheetChosen
    std::string firstRowWords_;        // what the first row that is not blank holds
    std::string oneCell_;              // a CSV's header row in one cell, above the header
    char oneCellSeparator_ = 0;
    long long oneCellRow_ = 0;
    std::string sheetName_;  // as a reference writes it
    std::string sheetTitle_;
    bool opened_ = false;
    bool lastBlock_ = false;  // the worksheet's XML is all fed
    bool ended_ = false;      // ... and parsed
    bool stopped_ = false;    // no record after this: the header row is wrong
    bool broken_ = false;     // ... and that is the input's error

    // The parse of the worksheet.
    enum class Text { none, value, inlineText, formula };
    Text text_ = Text::none;
    bool inInline_ = false;
    bool inPhonetic_ = false;
    bool formula_ = false;
    std::string sharedId_;  // of a shared formula's cell: its si
    // Each shared formula's first cell and text, by si.
    std::map<std::string, std::pair<std::string, std::string>> sharedFormulas_;
    bool hasValue_ = false;
    std::string type_;
    long long style_ = 0;
    Cell cell_;
    Formula parsed_;                 // the cell's formula, when it has one
    std::vector<Formula> formulas_;  // the row's
    std::vector<Cell> cells_;        // the first cellsMost
    long long cellsPast_ = 0;        // the cells after them, counted
    long long pastAt_ = 0;           // ... the first one's column
    // The row's first cell longer than a cell holds, in characters.
    struct Cut {
        long long column = 0;
        long long held = 0;
        long long past = 0;  // 0: none
    } cut_;
    long long rowNumber_ = 0;  // of the row being parsed
    long long lastColumn_ = 0;

    // The rows so far.
    bool headerRead_ = false;
    long long fields_[4] = {};          // each field's column
    std::map<long long, int> columns_;  // the field of each named column
    long long lastRecordRow_ = 0;       // the header's, then the last record's
    long long row_ = 0;                 // of the record handed out
    std::vector<long long> titles_;     // rows above the header row
    long long firstRow_ = 0;            // the first that is not blank
    bool unnamedSaid_ = false;
    std::deque<RowRecord> ready_;
    std::size_t readyBytes_ = 0;  // what ready_ holds (bytesOf)
};

// The most of a workbook read from a pipe, copied to a temporary file
// first (a ZIP archive is read from its end): /dev/zero must not fill the
// disk. A workbook saved as a file has no such limit.
constexpr long long pipeMost = 256LL << 20;

bool XlsxReader::openWorkbook() {
    std::FILE* file = source_.file();
    struct stat st {};
    if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        // A pipe (or bytes in memory): copied out, from what the source
        // holds on.
        std::string folder;
        copy_.reset(temporaryFile(folder));
        if (!copy_) {
            reason_ = "cannot copy the workbook to a temporary file in " + folder + ": " +
                      std::strerror(errno);
            return false;
        }
        std::vector<char> block(blockSize);
        std::streamsize n = 0;
        long long copied = 0;
        int written = 0;  // errno of a failed write
        try {
            while ((n = source_.sgetn(block.data(), blockSize)) > 0) {
                copied += n;
                if (copied > pipeMost) {
                    reason_ =
                        "a workbook read from a pipe may have at most 256 MiB; save it to "
                        "a file and give its name";
                    return false;
                }
                errno = 0;
                if (std::fwrite(block.data(), 1, static_cast<std::size_t>(n), copy_.get()) !=
                    static_cast<std::size_t>(n)) {
                    written = errno != 0 ? errno : EIO;
                    throw std::ios_base::failure("write");
                }
            }
            if (std::fflush(copy_.get()) != 0) {
                written = errno != 0 ? errno : EIO;
                throw std::ios_base::failure("write");
            }
        } catch (const std::ios_base::failure&) {
            // A full disk says so, not "Input/output error".
            const int e = written != 0               ? written
                          : source_.readError() != 0 ? source_.readError()
                                                     : EIO;
            reason_ = std::string("cannot copy the workbook to a temporary file in ") + folder +
                      ": " + std::strerror(e);
            return false;
        }
        file = copy_.get();
    }
    zip_ = std::make_unique<Zip>();
    if (!zip_->open(file)) {
        reason_ = "not an .xlsx workbook: not a ZIP archive, or a damaged one";
        return false;
    }
    if (!zip_->has("xl/workbook.xml")) {
        reason_ = "not an .xlsx workbook: a ZIP archive without xl/workbook.xml";
        return false;
    }
    return openSheet(*zip_);
}

// Opens the workbook; when it cannot be, the detection line waiting for the
// sheet is said without one.
bool XlsxReader::open() {
    if (openWorkbook()) return true;
    if (!told_ && settings_.sheetChosen) settings_.sheetChosen("", false);
    return false;
}

bool XlsxReader::openSheet(Zip& zip) {
    std::string why;
    WorkbookPart workbook;
    RelationshipsPart relationships;
    if (!parsePart(zip, "xl/workbook.xml", workbook, why) ||
        !parsePart(zip, "xl/_rels/workbook.xml.rels", relationships, why)) {
        reason_ = "the workbook cannot be read: " + why;
        return false;
    }
    if (workbook.sheets().empty()) {
        reason_ = "the workbook has no worksheet";
        return false;
    }
    // The shared strings first: the sheets' first rows are read with them
    // to choose one.
    const Parts shared = partsOf(relationships, "");
    if (zip.has(shared.strings)) {
        SharedStringsPart strings;
        if (!parsePart(zip, shared.strings, strings, why)) {
            reason_ = "the workbook cannot be read: " + why;
            return false;
        }
        strings_ = std::move(strings.strings());
    }
    for (Sheet& s : workbook.sheets()) {
        const auto r = relationships.byId().find(s.id);
        if (r == relationships.byId().end()) continue;
        s.part = partName("xl/", r->second.target);
        s.chart = !endsWith(r->second.type, "/worksheet");
    }
    const Sheet* sheet = chooseSheet(zip, workbook.sheets());
    if (!sheet) return false;
    sheetName_ = sheetReference(sheet->name);
    sheetTitle_ = sheet->name;
    date1904_ = workbook.date1904();
    recalculated_ = workbook.recalculated();
    const Parts parts = partsOf(relationships, sheet->id);
    const std::string& sheetPart = parts.sheet;
    const std::string& stylesPart = parts.styles;
    if (sheetPart.empty() || !zip.has(sheetPart)) {
        reason_ = "the workbook cannot be read: the worksheet " +
                  quoted(sheet->name, Encoding::utf8) + " has no part";
        return false;
    }
    readTables(zip, sheetPart);
    readMerged(zip, sheetPart);
    if (zip.has(stylesPart)) {
        StylesPart styles;
        if (!parsePart(zip, stylesPart, styles, why)) {
            reason_ = "the workbook cannot be read: " + why;
            return false;
        }
        dates_ = std::move(styles.dates());
    }
    if (!zip.start(sheetPart)) {
        reason_ = "the workbook cannot be read: cannot read its part " + sheetPart;
        return false;
    }
    parser_ = std::make_unique<Parser>(static_cast<XmlHandler&>(*this));
    block_.resize(blockSize);
    return true;
}

// "sheet Tételek (of Borító, Tételek; Régi is hidden)", or "sheet Lap1" when
// it is the only one.
std::string sheetWords(const Sheet& sheet, const std::vector<Sheet>& sheets) {
    std::string words = "sheet " + sheet.name;
    if (sheets.size() < 2) return words + (sheet.hidden ? " (hidden)" : "");
    std::string shown;
    std::vector<std::string> hidden;
    for (const Sheet& s : sheets)
        if (s.hidden)
            hidden.push_back(s.name);
        else
            shown.append(shown.empty() ? "" : ", ").append(s.name);
    words += " (";
    if (!shown.empty()) words += "of " + shown + (hidden.empty() ? "" : "; ");
    for (std::size_t i = 0; i < hidden.size(); ++i)
        words += (i == 0 ? "" : i + 1 == hidden.size() ? " and " : ", ") + hidden[i];
    if (!hidden.empty()) words += hidden.size() == 1 ? " is hidden" : " are hidden";
    return words + ")";
}

// The sheet to read: --sheet's, its name in any case; or the first visible
// worksheet whose first rows hold the header row (or, if none does, a row
// naming one of the columns at least; or else the first visible one). Chart
// sheets are no worksheets, and hidden sheets are read only by name. Null,
// with reason set, when there is none; the sheet chosen is told
// (settings.sheetChosen).
const Sheet* XlsxReader::chooseSheet(Zip& zip, std::vector<Sheet>& sheets) {
    const Sheet* sheet = settings_.sheet.empty() ? withHeader(zip, sheets) : named(sheets);
    if (!sheet) return nullptr;
    told_ = true;
    if (settings_.sheetChosen) settings_.sheetChosen(sheetWords(*sheet, sheets), sheets.size() > 1);
    return sheet;
}

// --sheet's sheet; null, with reason set, when there is none.
const Sheet* XlsxReader::named(const std::vector<Sheet>& sheets) {
    const std::string wanted = lowerName(settings_.sheet);
    const auto sheet = std::find_if(sheets.begin(), sheets.end(),
                                    [&](const Sheet& s) { return lowerName(s.name) == wanted; });
    if (sheet == sheets.end()) {
        reason_ = "the workbook has no worksheet named " + quoted(settings_.sheet, Encoding::utf8) +
                  "; its worksheets: " + sheetNames(sheets);
        return nullptr;
    }
    if (sheet->chart) {
        reason_ = "the sheet " + quoted(sheet->name, Encoding::utf8) +
                  " is a chart sheet, not a worksheet";
        return nullptr;
    }
    return &*sheet;
}

// The first visible worksheet with the header row, or the best of them;
// with none visible, the first hidden one (said to be hidden). Null, with
// reason set, when there are chart sheets alone.
const Sheet* XlsxReader::withHeader(Zip& zip, const std::vector<Sheet>& sheets) {
    const Sheet* sheet = nullptr;
    int best = -1;
    for (const Sheet& s : sheets) {
        if (s.hidden || s.chart) continue;
        looked_.push_back(s.name);
        const int rank = probe(zip, s);
        if (rank > best) {
            best = rank;
            sheet = &s;
        }
        if (rank == 2) break;
    }
    for (const Sheet& s : sheets)
        if (!sheet && !s.chart) sheet = &s;
    if (!sheet) reason_ = "the workbook has no worksheet (only chart sheets)";
    return sheet;
}

// How well the first rows of the sheet name the columns (SheetProbe).
int XlsxReader::probe(Zip& zip, const Sheet& sheet) {
    if (sheet.part.empty() || !zip.start(sheet.part)) return 0;
    SheetProbe rows(strings_, settings_.headers);
    Parser parser(rows);
    std::vector<char> block(blockSize);
    std::string why;
    for (int n = 1; n > 0 && !rows.done();) {
        n = zip.read(block.data(), blockSize);
        if (n < 0 || !parser.feed(block.data(), n, n == 0, why)) break;
    }
    zip.stop();
    return rows.rank();
}

// The tables on the worksheet, from its relationships; one that cannot be
// read is passed over (its rows are read as the sheet's).
void XlsxReader::readTables(Zip& zip, const std::string& sheetPart) {
    const std::string rels = relationshipsOf(sheetPart);
    RelationshipsPart relationships;
    std::string why;
    if (!zip.has(rels) || !parsePart(zip, rels, relationships, why)) return;
    for (const auto& [id, r] : relationships.byId()) {
        if (!endsWith(r.type, "/table") || tables_.size() >= cellsMost) continue;
        TablePart table;
        if (parsePart(zip, relatedPart(sheetPart, r.target), table, why))
            tables_.push_back(table.table());
    }
}

// Parses the next block of the worksheet; false, with reason set, on
// trouble.
bool XlsxReader::feed() {
    std::string why;
    bool parsed = true;
    if (parser_->paused()) {
        // The rest of the block whose rows waited to be handed out.
        parsed = parser_->resume(why);
    } else {
        const int n = zip_->read(block_.data(), blockSize);
        if (n < 0) {
            reason_ = "the worksheet cannot be read: the ZIP archive is damaged";
            return false;
        }
        lastBlock_ = n == 0;
        parsed = parser_->feed(block_.data(), n, lastBlock_, why);
    }
    if (!parsed) {
        reason_ = std::string("the worksheet cannot be read: ") +
                  (parser_->refused() ? "it " : "its XML is broken: ") + why;
        return false;
    }
    if (lastBlock_ && !parser_->paused()) {
        ended_ = true;
        if (!zip_->stop()) {
            reason_ = "the worksheet cannot be read: it is damaged (its checksum does not match)";
            return false;
        }
    }
    return true;
}

Read XlsxReader::next(adat& d) {
    error_ = false;
    warning_ = false;
    if (!opened_) {
        opened_ = true;
        if (!open()) return Read::error;
    }
    while (ready_.empty() && !ended_ && (!stopped_ || settings_.rows))
        if (!feed()) return Read::error;
    if (ready_.empty()) {
        if (!headerRead_ && !stopped_) {
            stopped_ = true;
            Finding f;
            place(f, 1, 1);
            f.code = "no-header";
            f.message += firstRow_ != 0 ? noHeader()
                                        : std::string(
                                              "the worksheet is empty; it must start with "
                                              "the header row ") +
                                              theColumns;
            send(f);
            broken_ = true;
        }
        error_ = broken_;
        return Read::end;
    }
    RowRecord& r = ready_.front();
    row_ = r.row;
    readyBytes_ -= bytesOf(r);
    std::swap(d.faj, r.d.faj);
    d.darab = r.d.darab;
    d.ertek = r.d.ertek;
    d.koltseg = r.d.koltseg;
    for (const Finding& f : r.findings)
        send(f);
    // Blank rows before it and a column passed over are no record's
    // findings: they do not make it one with a warning (--strict).
    error_ = false;
    warning_ = false;
    for (const Finding& f : r.findings)
        if (f.code != std::string_view("blank-row") && f.code != std::string_view("extra-column"))
            (f.severity == Severity::error ? error_ : warning_) = true;
    ready_.pop_front();
    ++summary_.records;
    return Read::record;
}

void XlsxReader::start(std::string_view name, const XML_Char** attributes) {
    if (name == "c") {
        const long long column = columnOf(attribute(attributes, "r"));
        cell_ = Cell{};
        cell_.column = column > 0 ? column : std::min(lastColumn_ + 1, columnsMost);
        lastColumn_ = cell_.column;
        const char* t = attribute(attributes, "t");
        type_ = t ? t : "n";
        style_ = wholeNumber(attribute(attributes, "s"), 0);
        formula_ = false;
        hasValue_ = false;
    } else if (name == "v") {
        text_ = Text::value;
        hasValue_ = true;
    } else if (name == "f") {
        formula_ = true;
        text_ = Text::formula;
        parsed_ = Formula{};
        const char* kind = attribute(attributes, "t");
        const char* si = attribute(attributes, "si");
        sharedId_ = kind && std::strcmp(kind, "shared") == 0 && si ? si : "";
    } else if (name == "is") {
        inInline_ = true;
        hasValue_ = true;
    } else if (name == "rPh") {
        inPhonetic_ = true;
    } else if (name == "t" && inInline_ && !inPhonetic_) {
        text_ = Text::inlineText;
    } else if (name == "row") {
        const long long number = std::min(wholeNumber(attribute(attributes, "r"), 0), rowsMost);
        // Rows stand in the sheet in rising order; one numbered 0, or at or
        // below the one before it (a hostile or broken file), is the next
        // row, so that findings stay in the file's order.
        rowNumber_ = number > rowNumber_ ? number : rowNumber_ + 1;
        cells_.clear();
        formulas_.clear();
        cellsPast_ = 0;
        cut_ = Cut{};
        lastColumn_ = 0;
    }
}

void XlsxReader::end(std::string_view name) {
    if (name == "v" || name == "t") {
        text_ = Text::none;
    } else if (name == "f") {
        text_ = Text::none;
        sharedFormula();
    } else if (name == "is") {
        inInline_ = false;
    } else if (name == "rPh") {
        inPhonetic_ = false;
    } else if (name == "c") {
        endCell();
    } else if (name == "row") {
        endRow();
    }
}

void XlsxReader::text(std::string_view s) {
    if (text_ == Text::none) return;
    if (text_ == Text::formula) {
        const std::size_t room = valueMost - std::min(valueMost, parsed_.text.size());
        parsed_.text.append(s.substr(0, room));
        return;
    }
    // A text holds a cell's characters at most, a value is short.
    const bool isText = text_ == Text::inlineText || type_ == "str";
    const std::size_t most = isText ? cellBytesMost : valueMost;
    const std::size_t room = most - std::min(most, cell_.text.size());
    cell_.text.append(s.substr(0, room));
    if (s.size() > room)
        cell_.cut += static_cast<long long>(isText ? characters(s.substr(room)) : s.size() - room);
}

// A shared formula's text is in its first cell alone: the others name it by
// its si.
void XlsxReader::sharedFormula() {
    if (sharedId_.empty()) return;
    if (!parsed_.text.empty()) {
        if (sharedFormulas_.size() < cellsMost * cellsMost)
            sharedFormulas_[sharedId_] = {columnLetters(cell_.column) + std::to_string(rowNumber_),
                                          parsed_.text};
        return;
    }
    const auto first = sharedFormulas_.find(sharedId_);
    if (first == sharedFormulas_.end()) return;
    parsed_.from = first->second.first;
    parsed_.text = first->second.second;
}

// What the cell just parsed holds.
void XlsxReader::endCell() {
    Cell& c = cell_;
    c.isFormula = formula_;
    if (!hasValue_ || (formula_ && c.text.empty() && type_ != "str")) {
        if (!formula_) return;  // a cell with a style alone is empty
        c.type = CellType::formulaWithoutValue;
    } else if (type_ == "s") {
        sharedString(c);
    } else if (type_ == "inlineStr" || type_ == "str") {
        c.type = CellType::text;
        unescape(c.text);
        keepCellCharacters(c.text, c.cut);
    } else if (type_ == "b") {
        c.type = CellType::boolean;
        c.text = c.text == "1" ? "TRUE" : "FALSE";
    } else if (type_ == "e") {
        c.type = CellType::error;
    } else if (type_ == "d") {
        c.type = CellType::date;
    } else {
        numberOrDate(c);
    }
    // An empty text: an empty cell.
    if (c.type == CellType::text && c.text.empty() && c.cut == 0) return;
    if (cells_.size() >= cellsMost) {
        if (cellsPast_++ == 0) pastAt_ = c.column;
        return;
    }
    if (c.type == CellType::text) {
        if (c.cut > 0 && cut_.past == 0)
            cut_ = {c.column, static_cast<long long>(characters(c.text)), c.cut};
    }
    if (c.isFormula) {
        parsed_.column = c.column;
        formulas_.push_back(std::move(parsed_));
    }
    cells_.push_back(std::move(c));
}

// A shared string's cell: the string its value numbers, as far as a cell
// holds it (none for an index out of range).
void XlsxReader::sharedString(Cell& c) const {
    c.type = CellType::text;
    const long long i = wholeNumber(c.text.c_str(), -1);
    c.text.clear();
    c.cut = 0;
    if (i < 0 || static_cast<std::size_t>(i) >= strings_.size()) return;
    const auto at = static_cast<std::size_t>(i);
    c.text.assign(strings_.at(at));
    const auto cut = strings_.cut.find(at);
    c.cut = cut != strings_.cut.end() ? cut->second : 0;
}

// A number cell: a number, or a date when its style shows it as one.
void XlsxReader::numberOrDate(Cell& c) const {
    // strtod, not from_chars: libc++ has no floating-point from_chars. The
    // program keeps the C locale, whose decimal mark is the file's '.'.
    const char* begin = c.text.c_str();
    char* end = nullptr;
    c.number = std::strtod(begin, &end);
    if (!decimalNumber(c.text) || c.cut > 0 || end != begin + c.text.size()) {
        c.type = CellType::error;
        return;
    }
    const bool date = style_ >= 0 && static_cast<std::size_t>(style_) < dates_.size() &&
                      dates_[static_cast<std::size_t>(style_)];
    c.type = date ? CellType::date : CellType::number;
    // A serial far past any calendar's (a spreadsheet shows #####) keeps
    // its digits: no whole number of days holds it.
    if (date && std::fabs(c.number) < 1e9) c.text = dateText(c.number, date1904_);
}

void XlsxReader::endRow() {
    if (settings_.rows) showRow();
    if (stopped_) return;
    if (!headerRead_) {
        if (cells_.empty()) return;
        // Rows above the header row among the first ones (a title): each
        // skipped with a warning, once the header row shows.
        if (oneCell_.empty()) {
            oneCell_ = headerInOneCell(oneCellSeparator_);
            oneCellRow_ = rowNumber_;
        }
        if (!namesAColumn() && rowNumber_ < headerRowsMost) {
            if (firstRow_ == 0) {
                firstRow_ = rowNumber_;
                firstRowWords_ = rowWords();
            }
            titles_.push_back(rowNumber_);
            return;
        }
        header();
        return;
    }
    if (cells_.empty()) return;  // blank: a warning if a record follows
    record();
    // The rows wait to be handed out with their kinds, which the shared
    // strings can make long, and their findings: past a block's worth, the
    // parse waits too, so that a block of many small rows is not held
    // whole either.
    readyBytes_ += bytesOf(ready_.back());
    if (readyBytes_ >= blockSize) parser_->pause();
}

// The row just parsed as text, to settings_.rows: each cell's text as the
// findings quote it (a number's digits, TRUE, a date), tabs and line breaks
// in it shown as spaces, so that a row stays one line of cells.
void XlsxReader::showRow() {
    std::string line;
    long long column = 1;
    for (const Cell& c : cells_) {
        for (; column < c.column; ++column)
            line += '\t';
        std::string text = c.text;
        std::replace_if(
            text.begin(), text.end(),
            [](char ch) { return ch == '\t' || ch == '\n' || ch == '\r'; }, ' ');
        line += text;
    }
    settings_.rows(rowNumber_, line);
}

// The field a header cell names, or -1.
int XlsxReader::fieldOf(const Cell& c) const {
    return c.type == CellType::text
               ? headerNamed(foldedName(Encoding::utf8, c.text), settings_.headers)
               : -1;
}

// Whether a cell of the row just parsed names one of the four columns.
bool XlsxReader::namesAColumn() const {
    return std::any_of(cells_.begin(), cells_.end(),
                       [this](const Cell& c) { return fieldOf(c) >= 0; });
}

// What the row just parsed holds, for a message: its first cells.
std::string XlsxReader::rowWords() const {
    std::string words;
    for (std::size_t i = 0; i < cells_.size() && i < 8; ++i)
        words.append(i > 0 ? ", " : "").append(shownText(cells_[i].text.substr(0, 100)));
    return words + (cells_.size() > 8 ? ", ..." : "");
}

// A cell of the row just parsed that holds a whole CSV header row
// ("faj;darab;ertek;koltseg": a CSV opened with the wrong separator), and
// its separator; none: empty.
std::string XlsxReader::headerInOneCell(char& separator) const {
    for (const Cell& c : cells_)
        if (c.type == CellType::text && c.text.find_first_of(",;\t") != std::string::npos &&
            csvHeaderLine(c.text, Encoding::utf8, separator, settings_.headers) == 0)
            return c.text;
    return {};
}

// No header row among the first rows: what they were, and which sheets the
// header row was looked for on.
std::string XlsxReader::noHeader() const {
    if (!oneCell_.empty())
        return "row " + std::to_string(oneCellRow_) + " holds the header row in one cell, " +
               quoted(oneCell_, Encoding::utf8) +
               ": a CSV opened with another separator than its " +
               (oneCellSeparator_ == '\t' ? std::string("tab")
                                          : "'" + std::string(1, oneCellSeparator_) + "'") +
               "; open it again with that separator, or read the CSV itself";
    std::string message = "no row among the first " + std::to_string(headerRowsMost) +
                          " of sheet " + sheetTitle_ + " names " + theColumns + "; row " +
                          std::to_string(firstRow_) + " holds: " + firstRowWords_;
    if (looked_.size() > 1) {
        message += "; the sheets looked at: ";
        for (std::size_t i = 0; i < looked_.size(); ++i)
            message.append(i > 0 ? ", " : "").append(looked_[i]);
    }
    return message;
}

// The header row: which field each column holds, its names matched as a
// CSV's are (case, blanks and accents aside). Columns besides the four are
// passed over with one warning. Wrong, it is the input's error, and no row
// after it is read.
void XlsxReader::header() {
    headerRead_ = true;
    lastRecordRow_ = rowNumber_;
    std::vector<Finding> findings;
    if (!namesAColumn()) {
        if (firstRow_ == 0) {
            firstRow_ = rowNumber_;
            firstRowWords_ = rowWords();
        }
        found(findings, firstRow_, 1, Severity::error, "no-header", noHeader());
    } else {
        for (long long row : titles_)
            found(findings, row, 1, Severity::warning, "title-row",
                  "a row before the header row (a title?); it is skipped");
        columns(findings);
        if (cellsPast_ > 0)
            found(
                findings, rowNumber_, pastAt_, Severity::error, "unknown-column",
                pastCellsMost("the header row", static_cast<long long>(cells_.size()) + cellsPast_,
                              "columns", "the columns are"));
        inOrder(findings);
    }
    titles_.clear();
    for (const Finding& f : findings) {
        send(f);
        if (f.severity == Severity::error) stopped_ = broken_ = true;
    }
}

// Which field each column of the header row names; findings for the
// columns repeated or missing, a warning for the others.
void XlsxReader::columns(std::vector<Finding>& findings) {
    std::string others;
    long long othersAt = 0;
    for (const Cell& c : cells_) {
        const int field = fieldOf(c);
        if (field < 0) {
            others.append(others.empty() ? "" : ", ").append(quoted(c.text, Encoding::utf8));
            if (othersAt == 0) othersAt = c.column;
            columns_[c.column] = -1;
        } else if (fields_[field] != 0) {
            found(findings, rowNumber_, c.column, Severity::error, "repeated-column",
                  std::string("column \"") + columnNames[field] + "\" again; it is column " +
                      columnLetters(fields_[field]) + " already");
        } else {
            fields_[field] = c.column;
            columns_[c.column] = field;
        }
    }
    if (othersAt != 0)
        found(findings, rowNumber_, othersAt, Severity::warning, "extra-column",
              std::string(others.find(", ") == std::string::npos ? "a column besides "
                                                                 : "columns besides ") +
                  theColumns + ", passed over (not written): " + others);
    for (int field = 0; field < 4; ++field)
        if (fields_[field] == 0)
            found(findings, rowNumber_, cells_.back().column + 1, Severity::error, "missing-column",
                  std::string("no column \"") + columnNames[field] +
                      "\"; the header row must name " + theColumns);
}

void XlsxReader::record() {
    ready_.emplace_back();
    RowRecord& r = ready_.back();
    r.row = rowNumber_;
    if (rowNumber_ > lastRecordRow_ + 1) {
        const long long from = lastRecordRow_ + 1;
        const long long to = rowNumber_ - 1;
        found(r.findings, from, 1, Severity::warning, "blank-row",
              from == to ? std::string("a blank row; it is skipped")
                         : "rows " + std::to_string(from) + " to " + std::to_string(to) +
                               " are blank; they are skipped");
    }
    lastRecordRow_ = rowNumber_;
    if (cut_.past > 0)
        found(r.findings, rowNumber_, cut_.column, Severity::error, "long-cell",
              "a cell of " + grouped(cut_.held + cut_.past) + " characters; a cell holds at most " +
                  grouped(static_cast<long long>(cellCharactersMost)) +
                  ", as a spreadsheet's, so only its first " + grouped(cut_.held) + " are read");
    if (cellsPast_ > 0)
        found(r.findings, rowNumber_, pastAt_, Severity::error, "too-many-fields",
              pastCellsMost("the row", static_cast<long long>(cells_.size()) + cellsPast_, "cells",
                            "the columns are"));
    // In order of column, as a sheet has them, mostly: sorted only if not.
    const auto byColumn = [](const Cell& a, const Cell& b) { return a.column < b.column; };
    if (!std::is_sorted(cells_.begin(), cells_.end(), byColumn))
        std::sort(cells_.begin(), cells_.end(), byColumn);
    if (totalsRow(r)) return;
    bool seen[4] = {};
    for (const Cell& c : cells_) {
        const auto named = columns_.find(c.column);
        if (named == columns_.end() || named->second < 0) {
            // Passed over: a column named otherwise, or (said once) one
            // without a name.
            if (named == columns_.end() && !unnamedSaid_) {
                unnamedSaid_ = true;
                found(r.findings, rowNumber_, c.column, Severity::warning, "extra-column",
                      "column " + columnLetters(c.column) + " has no name but holds " +
                          cellWords(c) + "; it is passed over (not written)");
            }
            continue;
        }
        const int field = named->second;
        seen[field] = true;
        if (field == 0)
            kindCell(c, r);
        else if (!formulaValue(c, r))
            numberCell(c, field, r);
    }
    for (int field = 0; field < 4; ++field) {
        if (seen[field]) continue;
        found(r.findings, rowNumber_, fields_[field], Severity::error,
              field == 0 ? "empty-kind" : "empty-field",
              field == 0 ? emptyKind() : fieldName(field) + " is empty");
    }
    inOrder(r.findings);
}

// The kind cell of the row is empty: said so, or that it is a part of a
// merged cell but its first (a kind merged over the rows of its items).
std::string XlsxReader::emptyKind() const {
    const long long column = fields_[0];
    for (const Merged& m : merged_)
        if (column >= m.fromColumn && column <= m.toColumn && rowNumber_ >= m.fromRow &&
            rowNumber_ <= m.toRow)
            return columnLetters(column) + std::to_string(rowNumber_) +
                   " is part of the merged cell " + m.ref +
                   ", whose kind is its first cell's; unmerge it and fill in the kind";
    return "the kind (faj) is empty";
}

// The merged cells of a worksheet part of at most mergedSheetMost bytes:
// they stand after its rows, and a scan of its text for them (no parse)
// costs less than its rows' parse. A cell merged over others is a
// range whose first cell alone holds the value.
void XlsxReader::readMerged(Zip& zip, const std::string& sheetPart) {
    if (!zip.start(sheetPart)) return;
    if (zip.size() > mergedSheetMost) {
        zip.stop();
        return;
    }
    std::vector<char> block(blockSize);
    std::string tail;  // a tag cut by the block's end
    for (int n = zip.read(block.data(), blockSize); n > 0 && merged_.size() < cellsMost;
         n = zip.read(block.data(), blockSize)) {
        std::string text = tail;
        text.append(block.data(), static_cast<std::size_t>(n));
        std::size_t at = 0;
        for (std::size_t m = text.find("<mergeCell "); m != std::string::npos;
             m = text.find("<mergeCell ", at)) {
            const std::size_t close = text.find('>', m);
            if (close == std::string::npos) break;
            mergedRange(text.substr(m, close - m));
            at = close;
        }
        const std::size_t keep = std::min<std::size_t>(text.size() - at, 256);
        tail = text.substr(text.size() - keep);
    }
    zip.stop();
}

// A <mergeCell ref="A2:A3" tag's range.
void XlsxReader::mergedRange(std::string_view tag) {
    const std::size_t ref = tag.find("ref=\"");
    if (ref == std::string_view::npos) return;
    const std::size_t end = tag.find('"', ref + 5);
    if (end == std::string_view::npos) return;
    const std::string range(tag.substr(ref + 5, end - ref - 5));
    const std::size_t colon = range.find(':');
    if (colon == std::string::npos) return;
    Merged m;
    m.ref = range;
    m.fromColumn = columnOf(range.c_str());
    m.fromRow = rowOf(std::string_view(range).substr(0, colon));
    m.toColumn = columnOf(range.c_str() + colon + 1);
    m.toRow = rowOf(std::string_view(range).substr(colon + 1));
    // Its first cell holds the value: the others are the merged part.
    if (m.fromRow == m.toRow) return;
    m.fromRow += 1;
    merged_.push_back(std::move(m));
}

// Whether the row is no item but a table's total row, or a row of sums of
// the cells above it (a row "Összesen" of =SUM(D2:D5)): an error at its
// first such cell, the row's other findings left out.
bool XlsxReader::totalsRow(RowRecord& r) {
    const Table* table = nullptr;
    for (const Table& t : tables_)
        if (rowNumber_ >= t.totalsFrom && rowNumber_ <= t.totalsTo) table = &t;
    const Formula* sum = nullptr;
    for (const Formula& f : formulas_) {
        const auto named = columns_.find(f.column);
        if (named != columns_.end() && named->second > 0 &&
            sumAbove(f.text, f.column, rowNumber_)) {
            sum = &f;
            break;
        }
    }
    if (!table && !sum) return false;
    const std::string row = std::to_string(rowNumber_);
    std::string what =
        sum ? " (" + columnLetters(sum->column) + row + " = " + sum->text + ")" : std::string();
    std::string message =
        table ? "row " + row + " is the total row of the table " + table->name + what
              : "row " + row + " is a totals row" + what;
    r.findings.clear();
    found(r.findings, rowNumber_, sum ? sum->column : 1, Severity::error, "totals-row",
          message + ", not an item");
    return true;
}

// A number field's formula whose value cannot be taken: the file holds
// none, or the workbook asks to be recalculated when opened, so that what
// it holds is a placeholder (XlsxWriter saves 0). True, with the error,
// when so.
bool XlsxReader::formulaValue(const Cell& c, RowRecord& r) {
    if (!c.isFormula || (c.type != CellType::formulaWithoutValue && !recalculated_)) return false;
    found(r.findings, rowNumber_, c.column, Severity::error, "no-saved-value",
          "the cell holds " + formulaWords(formulaOf(c.column)) +
              ", whose saved value is not reliable: " +
              (c.type == CellType::formulaWithoutValue
                   ? "the file holds none"
                   : "the workbook asks to be recalculated when opened") +
              "; open and save it in the spreadsheet program");
    return true;
}

// What to do of a kind cell that holds no text, in words that fit it.
std::string notTextEnding(CellType type) {
    const char* const again = "; format the column as Text and type the kind again";
    switch (type) {
        case CellType::date:
            return std::string(
                       "the spreadsheet took what was typed for a date (1/2 becomes a "
                       "day of January)") +
                   again;
        case CellType::boolean:
            return std::string(
                       "the spreadsheet took what was typed for a truth value (true "
                       "becomes TRUE)") +
                   again;
        case CellType::error:
            return "the cell shows an error where a kind should be; type the kind in it as text";
        case CellType::number:
        case CellType::text:
        case CellType::formulaWithoutValue:
            break;
    }
    return std::string("the spreadsheet may have changed it (0012 becomes 12)") + again;
}

// Blanks at the start or the end of a kind (a space, a no-break space),
// which a sheet does not show: a warning, since a fixed file drops those at
// its end and a user sees no reason for a kind that does not match.
void XlsxReader::blanksAround(const Cell& c, RowRecord& r) {
    const std::string_view k = c.text;
    const auto blankAt = [&](std::size_t i) -> std::size_t {
        if (i < k.size() && k[i] == ' ') return 1;
        return startsWith(k.substr(i), "\xC2\xA0") ? 2 : 0;
    };
    const bool before = blankAt(0) > 0;
    const bool after = (!k.empty() && k.back() == ' ') ||
                       (k.size() >= 2 && k.compare(k.size() - 2, 2, "\xC2\xA0") == 0);
    if (!before && !after) return;
    found(r.findings, rowNumber_, c.column, Severity::warning, "blank-around-kind",
          "the kind " + quoted(k, Encoding::utf8) +
              (before && after ? " starts and ends with a blank"
               : before        ? " starts with a blank"
                               : " ends with a blank") +
              ", which the sheet does not show" + (after ? " and a fixed file drops" : "") +
              "; delete it in the cell if it is not the kind's");
}

void XlsxReader::kindCell(const Cell& c, RowRecord& r) {
    if (c.isFormula && (c.type != CellType::text || recalculated_)) {
        found(r.findings, rowNumber_, c.column, Severity::error, "not-text",
              "the kind (faj) is " + formulaWords(formulaOf(c.column)) +
                  ", not text: the spreadsheet took what was typed for a formula; format the "
                  "column as Text and type the kind again");
        return;
    }
    if (c.type != CellType::text) {
        found(r.findings, rowNumber_, c.column, Severity::error, "not-text",
              "the kind (faj) is " + cellWords(c) + ", not text: " + notTextEnding(c.type));
        return;
    }
    blanksAround(c, r);
    // As a CSV's and a JSON's kinds are; and the text's UTF-8 is expat's,
    // but for an escape of half a UTF-16 pair (unescape).
    std::string message;
    if (const char* code = kindControl(c.text, message)) {
        found(r.findings, rowNumber_, c.column, Severity::error, code, message);
    } else if (const std::size_t bad = firstUndefined(Encoding::utf8, c.text);
               bad != std::string::npos) {
        const std::size_t n = std::min<std::size_t>(3, c.text.size() - bad);
        found(r.findings, rowNumber_, c.column, Severity::error, "invalid-utf8",
              "the kind holds " + escapeOf(c.text.substr(bad, n)) +
                  ", half of a UTF-16 surrogate pair, which is no character");
    }
    std::string_view word;
    if (lostLetter(c.text, word) != std::string_view::npos)
        found(r.findings, rowNumber_, c.column, Severity::warning, "lost-letter",
              lostLetterMessage(word, Encoding::utf8));
    r.d.faj = c.text;
}

void XlsxReader::numberCell(const Cell& c, int field, RowRecord& r) {
    auto name = [field]() { return fieldName(field); };
    int value = 0;
    if (c.type == CellType::text) {
        std::string message;
        if (const char* code = textNumber(c.text, field, value, message))
            found(r.findings, rowNumber_, c.column, Severity::error, code, message);
    } else if (c.type != CellType::number) {
        found(r.findings, rowNumber_, c.column, Severity::error, "not-a-number",
              name() + " is " + cellWords(c) + ", not a number");
    } else if (c.number != std::floor(c.number)) {
        found(r.findings, rowNumber_, c.column, Severity::error, "not-a-number",
              name() + " " + c.text + " is not a whole number");
    } else if (c.number < -2147483648.0 || c.number > 2147483647.0) {
        found(r.findings, rowNumber_, c.column, Severity::error, "out-of-range",
              name() + " " + c.text + " is beyond the 32-bit range of a number");
    } else {
        value = static_cast<int>(c.number);
    }
    (field == 1 ? r.d.darab : field == 2 ? r.d.ertek : r.d.koltseg) = value;
}

}  // namespace

std::unique_ptr<RecordReader> openXlsxReader(Source& source, const ExamineSettings& settings,
                                             FindingSink sink) {
    return std::make_unique<XlsxReader>(source, settings, std::move(sink));
}

}  // namespace targyak
