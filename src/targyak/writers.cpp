// Writing records. The layouts are written as the readers read them, numbers
// right-aligned in their columns, so that reading the output gives the same
// records; CSV is RFC 4180 (CR LF line ends, a field quoted when it holds a
// comma, a quote, CR or LF); JSON is one array, one object a line.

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

// Writes n in decimal at p and returns the end; p has room for 11 bytes.
char* formatNumber(char* p, int n) {
    // The magnitude in unsigned arithmetic, where INT_MIN's has room.
    unsigned u = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    char digits[10];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0) *p++ = '-';
    while (k > 0)
        *p++ = digits[--k];
    return p;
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

// A kind that would start with Ctrl-Z would end the input for the readers.
bool startsWithCtrlZ(const std::string& faj) {
    return !faj.empty() && faj[0] == 0x1A;
}

// Appends the kind in UTF-8 to out; or appends nothing and says why not.
bool appendKind(const WriteSettings& w, const adat& d, std::string& out, std::string& why) {
    const std::size_t start = out.size();
    std::size_t bad = appendUtf8(w.encoding, d.faj, out);
    if (bad == std::string_view::npos) return true;
    out.resize(start);
    static const char hex[] = "0123456789ABCDEF";
    auto b = static_cast<unsigned char>(d.faj[bad]);
    const std::string byte = {'0', 'x', hex[b >> 4], hex[b & 15]};
    why = "the kind's byte " + byte + " (byte " + std::to_string(bad + 1) + ")" +
          (w.encoding == Encoding::utf8
               ? " is not part of a valid UTF-8 sequence"
               : std::string(" is not defined in ") + encodingName(w.encoding));
    return false;
}

// Whether the 8 bytes at p hold one that CSV must quote (comma, quote, CR,
// LF) or that needs converting (above 0x7F), tested all at once: a byte
// equal to c shows as a zero byte of x ^ (c * ones).
bool needsCare(const char* p) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::uint64_t x = 0;
    std::memcpy(&x, p, 8);
    auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    return ((x & highs) | hasZero(x ^ (',' * ones)) | hasZero(x ^ ('"' * ones)) |
            hasZero(x ^ ('\r' * ones)) | hasZero(x ^ ('\n' * ones))) != 0;
}

bool writeFixed(const WriteSettings& w, const adat& d, std::string& out, std::string& why) {
    // The kind's trailing blanks are the column's padding.
    const bool piecesFit = d.darab >= -9 && d.darab <= 99;
    const bool valueFits = d.ertek >= -999 && d.ertek <= 9999;
    if (d.faj.size() > 10)
        why = "its kind is longer than 10 bytes";
    else if (d.faj.find('\n') != std::string::npos)
        why = "its kind holds a line feed";
    else if (startsWithCtrlZ(d.faj))
        why = "its kind starts with Ctrl-Z (0x1A)";
    else if (!piecesFit)
        why = "its pieces, " + std::to_string(d.darab) + ", do not fit in 2 columns";
    else if (!valueFits)
        why = "its value, " + std::to_string(d.ertek) + ", does not fit in 4 columns";
    else
        why.clear();
    if (!why.empty()) return false;
    out += d.faj;
    out.append(10 - d.faj.size(), ' ');
    appendColumn(d.darab, 2, out);
    appendColumn(d.ertek, 4, out);
    appendNumber(d.koltseg, out);
    lineEnd(w, out);
    return true;
}

bool writeSpaced(const WriteSettings& w, const adat& d, std::string& out, std::string& why) {
    if (d.faj.find_first_of(" \n") != std::string::npos || startsWithCtrlZ(d.faj)) {
        why = startsWithCtrlZ(d.faj)                 ? "its kind starts with Ctrl-Z (0x1A)"
              : d.faj.find(' ') != std::string::npos ? "its kind holds a space"
                                                     : "its kind holds a line feed";
        return false;
    }
    out += d.faj;
    out += ' ';
    appendNumber(d.darab, out);
    out += ' ';
    appendNumber(d.ertek, out);
    out += ' ';
    appendNumber(d.koltseg, out);
    lineEnd(w, out);
    return true;
}

bool writeCsv(const WriteSettings& w, const adat& d, std::string& out, std::string& why) {
    // The usual kind, short ASCII with nothing to quote, goes with
    // the numbers into one piece appended at once.
    char line[96];  // a kind of 16, three numbers of 11, separators
    char* p = line;
    char kind[16] = {};
    bool plain = d.faj.size() <= sizeof kind;
    if (plain) {
        std::copy(d.faj.begin(), d.faj.end(), kind);
        plain = !needsCare(kind) && !needsCare(kind + 8);
    }
    if (plain) {
        std::copy(kind, kind + sizeof kind, p);
        p += d.faj.size();
    } else {
        const std::size_t start = out.size();
        if (!appendKind(w, d, out, why)) return false;
        bool quote = false;
        for (std::size_t i = start; i < out.size() && !quote; ++i)
            quote = out[i] == ',' || out[i] == '"' || out[i] == '\r' || out[i] == '\n';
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
    }
    *p++ = ',';
    p = formatNumber(p, d.darab);
    *p++ = ',';
    p = formatNumber(p, d.ertek);
    *p++ = ',';
    p = formatNumber(p, d.koltseg);
    *p++ = '\r';
    *p++ = '\n';
    out.append(line, static_cast<std::size_t>(p - line));
    return true;
}

bool writeJson(const WriteSettings& w, const adat& d, bool first, std::string& out,
               std::string& why) {
    std::string kind;
    if (!appendKind(w, d, kind, why)) return false;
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

void writeHead(const WriteSettings& w, std::string& out) {
    if (w.to == Format::csv) out += "faj,darab,ertek,koltseg\r\n";
    if (w.to == Format::json) out += "[";
}

bool writeRecord(const WriteSettings& w, const adat& d, bool first, std::string& out,
                 std::string& why) {
    switch (w.to) {
        case Format::fixed:
            return writeFixed(w, d, out, why);
        case Format::spaced:
            return writeSpaced(w, d, out, why);
        case Format::csv:
            return writeCsv(w, d, out, why);
        case Format::json:
            return writeJson(w, d, first, out, why);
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
