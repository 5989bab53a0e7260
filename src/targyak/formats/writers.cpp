// Writing records. The layouts are written as the readers read them, numbers
// right-aligned in their columns, so that reading the output gives the same
// records, each kind in the data file's code page; CSV is RFC 4180 (CR LF
// line ends, a field quoted when it holds the delimiter, a quote, CR or LF),
// with a byte-order mark and the spreadsheets' guard where asked; JSON is one
// array, one object a line.

#include "writers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bytes.h"
#include "encoding.h"

namespace targyak {

namespace {

// The decimal digits of 0-99, two by two.
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number of decimal digits of u, by comparisons from the shortest.
int decimalLength(unsigned u) {
    if (u < 10) return 1;
    if (u < 100) return 2;
    if (u < 1000) return 3;
    if (u < 10000) return 4;
    if (u < 100000) return 5;
    if (u < 1000000) return 6;
    if (u < 10000000) return 7;
    if (u < 100000000) return 8;
    return u < 1000000000 ? 9 : 10;
}

// Writes n in decimal at p and returns the end; p has room for 11 bytes. The
// length is known first, and the digits are written from the end two at a
// time.
inline char* formatNumber(char* p, int n) {
    // The magnitude in unsigned arithmetic, where INT_MIN's has room.
    unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    if (n < 0) *p++ = '-';
    char* end = p + decimalLength(u);
    char* q = end;
    while (u >= 100) {
        unsigned pair = u % 100;
        u /= 100;
        q -= 2;
        std::memcpy(q, digitPairs + std::size_t{2} * pair, 2);
    }
    if (u >= 10)
        std::memcpy(q - 2, digitPairs + std::size_t{2} * u, 2);
    else
        q[-1] = static_cast<char>('0' + u);
    return end;
}

void appendNumber(int n, std::string& out) {
    char digits[12];
    out.append(digits, formatNumber(digits, n));
}

// n right-aligned in width columns; the caller has made sure it fits.
void appendColumn(int n, int width, std::string& out) {
    char digits[12];
    char* end = formatNumber(digits, n);
    auto len = static_cast<int>(end - digits);
    if (len < width) out.append(static_cast<std::size_t>(width - len), ' ');
    out.append(digits, end);
}

void lineEnd(const WriteSettings& w, std::string& out) {
    if (w.crlf) out += '\r';
    out += '\n';
}

// The kind in the data file's code page, in buffer when it had to be
// recoded; or false, with why set, when a character has no byte there.
bool dataKind(const WriteSettings& w, std::string_view& faj, std::string& buffer,
              std::string& why) {
    if (w.encoding == w.target) return true;
    // ASCII is the same bytes in every code page.
    if (std::all_of(faj.begin(), faj.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    Unencodable stop;
    if (appendRecoded(w.encoding, w.target, faj, buffer, stop)) {
        faj = buffer;
        return true;
    }
    if (stop.codePoint == Unencodable::undefinedByte) {
        static const char hex[] = "0123456789ABCDEF";
        auto b = static_cast<unsigned char>(faj[stop.offset]);
        why = std::string("the kind's byte 0x") + hex[b >> 4] + hex[b & 15] + " (byte " +
              std::to_string(stop.offset + 1) + ")" +
              (w.encoding == Encoding::utf8
                   ? " is not part of a valid UTF-8 sequence"
                   : std::string(" is not defined in ") + encodingName(w.encoding));
        return false;
    }
    std::string letter;
    appendCodePoint(stop.codePoint, letter);
    std::string code = "U+";
    for (int shift = stop.codePoint > 0xFFFF ? 16 : 12; shift >= 0; shift -= 4)
        code += "0123456789ABCDEF"[(stop.codePoint >> shift) & 15];
    why = "its kind holds \"" + letter + "\" (" + code + "), which " + encodingName(w.target) +
          " has no character for";
    return false;
}

// A kind that would start with Ctrl-Z would end the input for the readers.
bool startsWithCtrlZ(std::string_view faj) {
    return !faj.empty() && faj[0] == 0x1A;
}

// The text of each byte of a kind in a CSV or JSON line, for one code page:
// up to three bytes of UTF-8 (or of an escape) and their number in the
// fourth; 0 for a byte the line writer leaves to writeRecord (one to quote
// in CSV, a control byte in JSON, a byte the code page does not define).
// Written four bytes at once, the length then says how many count.
struct ByteTexts {
    std::uint32_t text[256];
};

ByteTexts makeTexts(Encoding e, bool json) {
    ByteTexts t{};
    for (unsigned b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        // A UTF-8 kind's bytes stand as they are (the examination checked
        // the sequences); a code page's are its characters in UTF-8.
        const bool high = b >= 0x80;
        const bool asItIs = high   ? e == Encoding::utf8
                            : json ? b >= 0x20 && c != '"' && c != '\\'
                                   : c != ',' && c != '"' && c != '\r' && c != '\n';
        std::string u;
        if (asItIs) {
            u = std::string(1, c);
        } else if (high) {
            const char32_t point = codePoint(e, static_cast<unsigned char>(b));
            if (point != 0xFFFF) appendCodePoint(point, u);
        } else if (json && (c == '"' || c == '\\')) {
            u = {'\\', c};
        }
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < u.size(); ++i)
            v |= std::uint32_t{static_cast<unsigned char>(u[i])} << (8 * i);
        t.text[b] = v | static_cast<std::uint32_t>(u.size()) << 24;
    }
    return t;
}

const ByteTexts& textsFor(Encoding e, bool json) {
    static const ByteTexts tables[2][4] = {
        {makeTexts(Encoding::windows1250, false), makeTexts(Encoding::iso88592, false),
         makeTexts(Encoding::cp852, false), makeTexts(Encoding::utf8, false)},
        {makeTexts(Encoding::windows1250, true), makeTexts(Encoding::iso88592, true),
         makeTexts(Encoding::cp852, true), makeTexts(Encoding::utf8, true)}};
    return tables[json ? 1 : 0][static_cast<int>(e)];
}

// Writes the kind's text at p and returns its end, or nullptr when a byte
// has none. Each byte's text is stored whole (four bytes, the next store
// overwriting what is past it), with no branch on what the byte is.
char* writeKindText(const ByteTexts& t, std::string_view faj, char* p) {
    std::uint32_t missing = 0;
    for (char c : faj) {
        const std::uint32_t v = t.text[static_cast<unsigned char>(c)];
        std::memcpy(p, &v, 4);
        const std::uint32_t n = v >> 24;
        missing |= static_cast<std::uint32_t>(n == 0);
        p += n;
    }
    return missing != 0 ? nullptr : p;
}

bool writeFixed(const WriteSettings& w, std::string_view faj, const adat& d, std::string& out,
                std::string& why) {
    std::string recoded;
    if (!dataKind(w, faj, recoded, why)) return false;
    // The kind's trailing blanks are the column's padding; its 10 columns
    // are bytes in the file's code page.
    const bool piecesFit = d.darab >= -9 && d.darab <= 99;
    const bool valueFits = d.ertek >= -999 && d.ertek <= 9999;
    if (faj.size() > 10)
        why = std::string("its kind is longer than 10 bytes") +
              (faj.data() == recoded.data() ? std::string(" in ") + encodingName(w.target) : "");
    else if (faj.find('\n') != std::string::npos)
        why = "its kind holds a line feed";
    else if (startsWithCtrlZ(faj))
        why = "its kind starts with Ctrl-Z (0x1A)";
    else if (!piecesFit)
        why = "its pieces, " + std::to_string(d.darab) + ", do not fit in 2 columns";
    else if (!valueFits)
        why = "its value, " + std::to_string(d.ertek) + ", does not fit in 4 columns";
    else
        why.clear();
    if (!why.empty()) return false;
    out += faj;
    out.append(10 - faj.size(), ' ');
    appendColumn(d.darab, 2, out);
    appendColumn(d.ertek, 4, out);
    appendNumber(d.koltseg, out);
    lineEnd(w, out);
    return true;
}

bool writeSpaced(const WriteSettings& w, std::string_view faj, const adat& d, std::string& out,
                 std::string& why) {
    std::string recoded;
    if (!dataKind(w, faj, recoded, why)) return false;
    if (faj.find_first_of(" \n") != std::string::npos || startsWithCtrlZ(faj)) {
        why = startsWithCtrlZ(faj)                 ? "its kind starts with Ctrl-Z (0x1A)"
              : faj.find(' ') != std::string::npos ? "its kind holds a space"
                                                   : "its kind holds a line feed";
        return false;
    }
    out += faj;
    out += ' ';
    appendNumber(d.darab, out);
    out += ' ';
    appendNumber(d.ertek, out);
    out += ' ';
    appendNumber(d.koltseg, out);
    lineEnd(w, out);
    return true;
}

bool writeCsv(const WriteSettings& w, std::string_view faj, const adat& d, std::string& out,
              std::string& why) {
    const std::size_t start = out.size();
    if (w.excel && formulaLike(faj)) out += '\'';
    if (!appendKind(w, faj, out, why)) {
        out.resize(start);
        return false;
    }
    bool quote = false;
    for (std::size_t i = start; i < out.size() && !quote; ++i)
        quote = out[i] == w.delimiter || out[i] == '"' || out[i] == '\r' || out[i] == '\n';
    if (quote) {
        std::string text = out.substr(start);
        out.resize(start);
        out += '"';
        for (char c : text) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    for (int n : {d.darab, d.ertek, d.koltseg}) {
        out += w.delimiter;
        appendNumber(n, out);
    }
    out += "\r\n";
    return true;
}

bool writeJson(const WriteSettings& w, std::string_view faj, const adat& d, bool first,
               std::string& out, std::string& why) {
    std::string kind;
    if (!appendKind(w, faj, kind, why)) return false;
    // The object's frame is fixed; nlohmann-json writes the kind's
    // string with its escapes. (A whole ordered_json object a record
    // costs ten times the time for the same text.)
    if (!first) out += ',';
    lineEnd(w, out);
    out += "{\"faj\":";
    out += nlohmann::json(std::move(kind)).dump();
    out += ",\"darab\":";
    appendNumber(d.darab, out);
    out += ",\"ertek\":";
    appendNumber(d.ertek, out);
    out += ",\"koltseg\":";
    appendNumber(d.koltseg, out);
    out += '}';
    return true;
}

}  // namespace

bool appendKind(const WriteSettings& w, std::string_view faj, std::string& out, std::string& why) {
    const std::size_t start = out.size();
    std::size_t bad = appendUtf8(w.encoding, faj, out);
    if (bad == std::string_view::npos) return true;
    out.resize(start);
    static const char hex[] = "0123456789ABCDEF";
    auto b = static_cast<unsigned char>(faj[bad]);
    const std::string byte = {'0', 'x', hex[b >> 4], hex[b & 15]};
    why = "the kind's byte " + byte + " (byte " + std::to_string(bad + 1) + ")" +
          (w.encoding == Encoding::utf8
               ? " is not part of a valid UTF-8 sequence"
               : std::string(" is not defined in ") + encodingName(w.encoding));
    return false;
}

namespace {

// Whether the word holds the byte c.
constexpr bool holds(std::uint64_t x, char c) {
    return bytes::zeroBytes(x ^ (static_cast<unsigned char>(c) * bytes::ones)) != 0;
}

// A kind of 1 to 16 plain ASCII bytes, with more readable after it, copied
// as two words that cover it (overlapping where n is not 16); false, having
// written nothing that counts, when a byte needs more than a copy: above
// 0x7F, or, in CSV, a comma or quote, in JSON a quote or backslash.
bool copyPlainKind(std::string_view faj, bool json, char* p) {
    const std::size_t n = faj.size();
    if (n == 0 || n > 16) return false;
    // The bytes after the kind, in the first word, become 'A'.
    const std::uint64_t keep = n >= 8 ? ~std::uint64_t{0} : ~std::uint64_t{0} >> (8 * (8 - n));
    const std::uint64_t a = (bytes::load(faj.data()) & keep) | (0x41 * bytes::ones & ~keep);
    const std::uint64_t b = n > 8 ? bytes::load(faj.data() + n - 8) : a;
    const std::uint64_t x = a | b;
    if (bytes::anyHigh(x) || holds(a, '"') || holds(b, '"') ||
        (json ? holds(a, '\\') || holds(b, '\\') : holds(a, ',') || holds(b, ',')))
        return false;
    std::memcpy(p, faj.data(), 8);
    if (n > 8) std::memcpy(p + n - 8, faj.data() + n - 8, 8);
    return true;
}

// The number n: its digits as the input has them, when they are its text
// (no sign, no leading zero), copied as 16 bytes of which count; otherwise
// formatted.
inline char* number(const RecordText* text, int i, int n, char* p) {
    if (text) {
        const int count = text->count[i];
        const char* digits = text->digits[i];
        if (count > 0 && (count == 1 || digits[0] != '0')) {
            std::memcpy(p, digits, 16);
            return p + count;
        }
    }
    return formatNumber(p, n);
}

}  // namespace

char* writeLine(const WriteSettings& w, std::string_view faj, const adat& d, const RecordText* text,
                bool first, char* p) {
    if (faj.size() > lineKindMost) return nullptr;
    const bool json = w.to == Format::json;
    auto put = [&p](std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    };
    if (json) {
        if (!first) *p++ = ',';
        if (w.crlf) *p++ = '\r';
        put("\n{\"faj\":\"");
    }
    if (text && copyPlainKind(faj, json, p)) {
        p += faj.size();
    } else {
        p = writeKindText(textsFor(w.encoding, json), faj, p);
        if (!p) return nullptr;
    }
    if (json) {
        put("\",\"darab\":");
        p = number(text, 0, d.darab, p);
        put(",\"ertek\":");
        p = number(text, 1, d.ertek, p);
        put(",\"koltseg\":");
        p = number(text, 2, d.koltseg, p);
        *p++ = '}';
        return p;
    }
    *p++ = ',';
    p = number(text, 0, d.darab, p);
    *p++ = ',';
    p = number(text, 1, d.ertek, p);
    *p++ = ',';
    p = number(text, 2, d.koltseg, p);
    put("\r\n");
    return p;
}

bool formulaLike(std::string_view faj) {
    const std::size_t first = faj.find_first_not_of('\'');
    if (first == std::string_view::npos) return false;
    const char c = faj[first];
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

void writeHead(const WriteSettings& w, std::string& out) {
    if (w.to == Format::csv) {
        if (w.bom) out += "\xEF\xBB\xBF";
        for (const char* name : {"faj", "darab", "ertek", "koltseg"}) {
            if (name[0] != 'f') out += w.delimiter;
            out += name;
        }
        out += "\r\n";
    }
    if (w.to == Format::json) out += "[";
}

bool writeRecord(const WriteSettings& w, std::string_view faj, const adat& d, bool first,
                 std::string& out, std::string& why) {
    switch (w.to) {
        case Format::fixed:
            return writeFixed(w, faj, d, out, why);
        case Format::spaced:
            return writeSpaced(w, faj, d, out, why);
        case Format::csv:
            return writeCsv(w, faj, d, out, why);
        case Format::json:
            return writeJson(w, faj, d, first, out, why);
        case Format::xlsx:
            break;  // a workbook's rows are the Workbook's
    }
    return false;
}

void writeTail(const WriteSettings& w, bool any, std::string& out) {
    if (w.to != Format::json) return;
    if (any) lineEnd(w, out);
    out += "]";
    lineEnd(w, out);
}

}  // namespace targyak
