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

// Appends the kind in UTF-8 to out; or appends nothing and says why not.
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

// Whether the word x may hold a byte that CSV must quote (comma, quote, CR,
// LF) or that needs converting (above 0x7F). One test for all: each of them
// is below 0x2D or has its high bit set; so are a few plain bytes (the blank,
// '!' and the like), whose kinds then take the general path, which writes
// them the same. A byte below 0x2D has no high bit after adding 0x80 - 0x2D
// to its low seven bits (no carry crosses into the next byte).
bool needsCare(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;
    return (~((x & lows) + (0x80 - 0x2D) * ones) | x) & ~lows;
}

// Copies the n bytes at s (n at most 16) to p and tells whether one of them
// needs care. The bytes are moved as two pieces that together cover them,
// overlapping where n is not their sum (as a short memcpy does, without its
// call), and the same pieces are tested: the test then never waits for the
// bytes just stored.
template <typename Piece>
bool movePieces(const char* s, std::size_t n, char* p) {
    Piece first;
    Piece last;
    std::memcpy(&first, s, sizeof first);
    std::memcpy(&last, s + n - sizeof last, sizeof last);
    std::memcpy(p, &first, sizeof first);
    std::memcpy(p + n - sizeof last, &last, sizeof last);
    if (sizeof(Piece) == 8) return needsCare(first) || needsCare(last);
    return needsCare(first | std::uint64_t{last} << 32);
}

bool copyKind(const char* s, std::size_t n, char* p) {
    if (n >= 8) return movePieces<std::uint64_t>(s, n, p) != 0;
    if (n >= 4) return movePieces<std::uint32_t>(s, n, p) != 0;
    if (n == 0) return false;
    // One to three bytes: the first, the middle and the last cover them; the
    // rest of the word tested is a harmless 'a'.
    const char bytes[8] = {s[0], s[n / 2], s[n - 1], 'a', 'a', 'a', 'a', 'a'};
    p[0] = bytes[0];
    p[n / 2] = bytes[1];
    p[n - 1] = bytes[2];
    std::uint64_t x = 0;
    std::memcpy(&x, bytes, 8);
    return needsCare(x);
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

// A CSV line after its kind: the numbers, each after a delimiter, and CR LF.
char* csvNumbers(const adat& d, char* p, char delimiter = ',') {
    *p++ = delimiter;
    p = formatNumber(p, d.darab);
    *p++ = delimiter;
    p = formatNumber(p, d.ertek);
    *p++ = delimiter;
    p = formatNumber(p, d.koltseg);
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

bool writeCsv(const WriteSettings& w, std::string_view faj, const adat& d, std::string& out,
              std::string& why) {
    char line[plainCsvRoom];
    if (char* end = plainCsv(w) ? writePlainCsv(faj, d, line) : nullptr) {
        out.append(line, static_cast<std::size_t>(end - line));
        return true;
    }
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
    char numbers[plainCsvRoom];
    out.append(numbers, static_cast<std::size_t>(csvNumbers(d, numbers, w.delimiter) - numbers));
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

bool formulaLike(std::string_view faj) {
    const std::size_t first = faj.find_first_not_of('\'');
    if (first == std::string_view::npos) return false;
    const char c = faj[first];
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

char* writePlainCsv(std::string_view faj, const adat& d, char* p) {
    if (faj.size() > 16 || copyKind(faj.data(), faj.size(), p)) return nullptr;
    return csvNumbers(d, p + faj.size());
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
