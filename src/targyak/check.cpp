// The findings of check. Each record is read with the layout's own reader;
// the bytes it consumed are then examined field by field, as the reader
// split them, so that a finding always describes what the reader did.
//
// Errors are data that the readers take differently from what the file most
// likely means: a fixed-column line too short for a record, a record that
// runs on into the next line, a blank line, an empty field, text in a number
// field, a number beyond the 32-bit range, a tab, a control byte or a NUL
// byte. Warnings are bytes that are read as the file means them but that
// other programs may not: text after the cost, which the readers ignore, and
// Ctrl-Z (0x1A), after which a Windows program reading in text mode sees
// nothing.

#include "check.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ios>
#include <istream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <hello/records.h>

#include "source.h"

namespace targyak {

namespace {

constexpr char ctrlZ = 0x1A;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A field's bytes as a message quotes them: printable ASCII as it is, the
// rest escaped, long texts cut.
std::string quoted(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    constexpr std::size_t most = 40;
    std::string q = "\"";
    for (std::size_t i = 0; i < s.size() && i < most; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '\t') {
            q += "\\t";
        } else if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            q += "\\x";
            q += hex[c >> 4];
            q += hex[c & 15];
        } else {
            q += static_cast<char>(c);
        }
    }
    if (s.size() > most) q += "...";
    return q + "\"";
}

struct Finding {
    std::size_t offset;  // in the record's bytes
    bool error;
    std::string message;
};

// One record's bytes, as the reader consumed them, and what is found in them.
struct RecordCheck {
    std::string_view raw;
    std::vector<Finding> findings;

    void add(std::size_t offset, bool error, std::string message) {
        findings.push_back({offset, error, std::move(message)});
    }

    // NUL and Ctrl-Z anywhere in [from, to); other control bytes within the
    // kind, [kindFrom, kindTo).
    void scanBytes(std::size_t from, std::size_t to, std::size_t kindFrom, std::size_t kindTo) {
        for (std::size_t i = from; i < to; ++i) {
            auto c = static_cast<unsigned char>(raw[i]);
            if (c >= 0x20 && c != 0x7F) continue;
            if (c == 0) {
                add(i, true, "NUL byte (0x00); many programs take it for the end of the text");
            } else if (c == ctrlZ) {
                add(i, false,
                    "Ctrl-Z (0x1A); a Windows program reading this file as text stops here");
            } else if (i >= kindFrom && i < kindTo) {
                if (c == '\t') {
                    add(i, true, "tab in the kind; the reader keeps it as part of the kind");
                } else {
                    static const char hex[] = "0123456789ABCDEF";
                    std::string code = {'0', 'x', hex[c >> 4], hex[c & 15]};
                    add(i, true, "control byte " + code + " in the kind");
                }
            }
        }
    }

    // A number field, [b, e): digits with an optional sign; padded fields
    // (fixed columns) may have blanks around them. After the cost, text is
    // ignored by the reader: a warning. value is what the reader made of it.
    void number(std::size_t b, std::size_t e, const char* name, bool padded, bool cost, int value,
                const char* emptyMessage) {
        std::size_t i = b;
        if (padded)
            while (i < e && raw[i] == ' ')
                ++i;
        if (i == e) {
            add(b, true, emptyMessage);
            return;
        }
        auto notPlain = [&](std::size_t at) {
            add(at, true,
                std::string("the ") + name + " " + quoted(raw.substr(b, e - b)) +
                    " is not a plain number; it reads as " + std::to_string(value));
        };
        std::size_t first = i;
        bool negative = raw[i] == '-';
        if (raw[i] == '+' || raw[i] == '-') ++i;
        if (i == e || !isDigit(raw[i])) {
            notPlain(i == e ? first : i);
            return;
        }
        constexpr long long big = static_cast<long long>(INT_MAX) + 2;
        long long magnitude = 0;
        for (; i < e && isDigit(raw[i]); ++i)
            magnitude = std::min(magnitude * 10 + (raw[i] - '0'), big);
        if (magnitude > static_cast<long long>(INT_MAX) + (negative ? 1 : 0))
            add(first, true,
                std::string(raw.substr(first, i - first)) +
                    " is beyond the 32-bit range of a number; it reads as " +
                    std::to_string(value));
        if (padded || cost)
            while (i < e && (raw[i] == ' ' || (cost && raw[i] == '\t')))
                ++i;
        if (i == e) return;
        if (cost)
            add(i, false, "text after the cost is ignored: " + quoted(raw.substr(i, e - i)));
        else
            notPlain(i);
    }
};

// The common case, told quickly: a record with nothing to report. Each test
// here is one that the full examination below would pass; a record failing
// one goes there.

// Whether [p, e) holds a byte below 0x20 or 0x7F, eight bytes at a time
// (a byte below n shows in (x - n * ones) & ~x & highs, for n up to 0x80).
bool hasControlByte(const char* p, const char* e) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    for (; e - p >= 8; p += 8) {
        std::uint64_t x = 0;
        std::memcpy(&x, p, 8);
        std::uint64_t del = x ^ (0x7F * ones);
        if (((x - 0x20 * ones) & ~x & highs) | ((del - ones) & ~del & highs)) return true;
    }
    for (; p != e; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return true;
    return false;
}

// Blanks, an optional minus and digits filling [p, e); no more than nine
// digits, so that no range check is needed.
bool plainNumber(const char* p, const char* e, bool padded) {
    if (padded)
        while (p != e && *p == ' ')
            ++p;
    if (p != e && *p == '-') ++p;
    if (p == e || e - p > 9) return false;
    for (; p != e; ++p)
        if (!isDigit(*p)) return false;
    return true;
}

bool plainFixed(std::string_view raw) {
    const char* p = raw.data();
    const char* e = p + raw.size();
    if (e != p && e[-1] == '\n') --e;
    if (e != p && e[-1] == '\r') --e;
    return e - p > 16 && *p != ' ' && !hasControlByte(p, e) && plainNumber(p + 10, p + 12, true) &&
           plainNumber(p + 12, p + 16, true) && plainNumber(p + 16, e, false);
}

bool plainSpaced(std::string_view raw) {
    const char* p = raw.data();
    const char* e = p + raw.size();
    if (e != p && e[-1] == '\n') --e;
    if (e != p && e[-1] == '\r') --e;
    if (hasControlByte(p, e)) return false;
    const char* kindEnd =
        static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(e - p)));
    if (!kindEnd || kindEnd == p) return false;
    p = kindEnd + 1;
    for (int field = 0; field < 3; ++field) {
        const char* end =
            field < 2
                ? static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(e - p)))
                : e;
        if (!end || !plainNumber(p, end, false)) return false;
        p = end + 1;
    }
    return true;
}

// The fixed-column layout: one line a record. body is the line without its
// line end, as fread measures it.
void checkFixed(RecordCheck& c, const adat& d, bool shortLine) {
    std::string_view body = c.raw;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    std::size_t n = body.size();
    c.scanBytes(0, n, 0, std::min<std::size_t>(n, 10));
    if (shortLine) {
        c.add(
            n, true,
            (n == 0 ? std::string("empty line") : "line of " + std::to_string(n) + " characters") +
                "; a record needs at least 16: kind (10), pieces (2), value (4)");
        return;
    }
    if (body.substr(0, 10).find_first_not_of(' ') == std::string_view::npos)
        c.add(0, true, "the kind (columns 1-10) is blank");
    c.number(10, 12, "pieces field", true, false, d.darab,
             "the pieces field (columns 11-12) is blank; it reads as 0");
    c.number(12, 16, "value field", true, false, d.ertek,
             "the value field (columns 13-16) is blank; it reads as 0");
    c.number(16, n, "cost", true, true, d.koltseg, "no cost after column 16; it reads as 0");
}

// The space-separated layout: the fields as xread splits them, kind, pieces
// and value each ended by a space, the cost by a line feed.
struct SpacedFields {
    std::size_t begin[4] = {};
    std::size_t end[4] = {};
    int present = 0;     // how many the record reached
    bool ended = false;  // the input ended before the cost

    explicit SpacedFields(std::string_view raw) {
        const std::size_t n = raw.size();
        for (std::size_t p = 0; present < 4; ++present) {
            std::size_t q = raw.find(present < 3 ? ' ' : '\n', p);
            begin[present] = p;
            end[present] = q == std::string_view::npos ? n : q;
            if (q == std::string_view::npos) {
                ended = present < 3;
                ++present;
                break;
            }
            p = q + 1;
        }
        if (ended) {
            // The last line's line end, where the input ends, belongs to no
            // field.
            std::size_t& e = end[present - 1];
            if (e > begin[present - 1] && raw[e - 1] == '\n') --e;
            if (e > begin[present - 1] && raw[e - 1] == '\r') --e;
        }
    }
    std::size_t last() const { return end[present - 1]; }
};

// A line feed before the cost: a blank line, whose line feed starts the
// kind, or a line short of fields, which runs on into the next one. The
// run-on is reported once, where it starts; the lines it swallows are part of
// this one record, and the next record starts on a line of its own again.
// Returns false after a run-on; lineBegin becomes the start of the line the
// kind is on.
bool lineFeedsBeforeCost(RecordCheck& c, const SpacedFields& f, std::size_t& lineBegin) {
    std::string_view raw = c.raw;
    std::size_t beforeCost = f.present == 4 ? f.end[2] : f.last();
    for (std::size_t k = raw.find('\n'); k < beforeCost; k = raw.find('\n', k + 1)) {
        std::size_t contentEnd = k;
        if (contentEnd > lineBegin && raw[contentEnd - 1] == '\r') --contentEnd;
        if (contentEnd == lineBegin) {
            c.add(lineBegin, true,
                  "blank line; the reader takes its line feed as the start of the next kind");
            lineBegin = k + 1;
            continue;
        }
        auto fields = 1 + std::count(raw.begin() + static_cast<std::ptrdiff_t>(lineBegin),
                                     raw.begin() + static_cast<std::ptrdiff_t>(k), ' ');
        c.add(contentEnd, true,
              "only " + std::to_string(fields) +
                  " of the 4 fields on this line; the record runs on into the next line, and "
                  "the reader takes both lines as one record");
        return false;
    }
    return true;
}

void checkSpaced(RecordCheck& c, const adat& d) {
    const SpacedFields f(c.raw);
    std::size_t lineBegin = 0;
    if (!lineFeedsBeforeCost(c, f, lineBegin)) return;
    if (lineBegin >= f.last() && f.present == 1) return;  // nothing but blank lines

    c.scanBytes(lineBegin, c.raw.size(), lineBegin, f.end[0]);
    if (f.end[0] == lineBegin && f.present > 1)
        c.add(lineBegin, true, "the kind is empty: the line starts with a space");
    static const char* const names[] = {"", "pieces field", "value field", "cost"};
    static const char* const empties[] = {
        "", "two spaces in a row: the pieces field between them is empty and reads as 0",
        "two spaces in a row: the value field between them is empty and reads as 0",
        "the line ends after a space: the cost is empty and reads as 0"};
    const int values[] = {0, d.darab, d.ertek, d.koltseg};
    for (int i = 1; i < f.present; ++i) {
        std::size_t e = f.end[i];
        if (i == 3 && e > f.begin[i] && c.raw[e - 1] == '\r') --e;  // a CR LF line end
        c.number(f.begin[i], e, names[i], false, i == 3, values[i], empties[i]);
    }
    if (f.ended)
        c.add(f.last(), true,
              "the file ends after " + std::to_string(f.present) +
                  " of the 4 fields; the fields missing read as 0");
}

std::string shownName(const std::string& name) {
    return name == "-" ? "(standard input)" : name;
}

// The findings of one record, in the order of the file, one at a place.
void report(RecordCheck& c, const std::string& name, long long line, long long column, Output& out,
            CheckCounts& counts) {
    std::stable_sort(c.findings.begin(), c.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    std::size_t last = std::string_view::npos;
    for (const Finding& f : c.findings) {
        if (f.offset == last) continue;
        last = f.offset;
        long long l = line;
        long long col = column + static_cast<long long>(f.offset);
        for (std::size_t i = 0; i < f.offset && i < c.raw.size(); ++i) {
            if (c.raw[i] == '\n') {
                ++l;
                col = static_cast<long long>(f.offset - i);
            }
        }
        std::string& t = out.text();
        t += name;
        t += ':';
        t += std::to_string(l);
        t += ':';
        t += std::to_string(col);
        t += f.error ? ": error: " : ": warning: ";
        t += f.message;
        t += '\n';
        ++(f.error ? counts.errors : counts.warnings);
    }
    out.written();
    c.findings.clear();
}

std::string plural(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

namespace {

std::string readErrorReason(Source& source) {
    int e = source.readError() != 0 ? source.readError() : EIO;
    return "read error at line " + std::to_string(source.recordLine()) + ": " + std::strerror(e);
}

// Ctrl-Z where a record would start: the readers stop there. Reads the rest
// of the input to say how much of it they leave; false on a read error.
bool reportCtrlZ(Source& source, std::istream& in, RecordCheck& c, const std::string& shown,
                 Output& out, CheckCounts& counts) {
    in.ignore(1);
    in.ignore(std::numeric_limits<std::streamsize>::max());
    if (in.bad() || source.readError() != 0) return false;
    std::streamsize rest = in.gcount();
    c.raw = {};
    c.add(0, false,
          rest == 0 ? "Ctrl-Z (0x1A), an old end-of-file mark; the readers stop here"
                    : "Ctrl-Z (0x1A) ends the records here; the " + plural(rest, "byte") +
                          " after it are not read");
    report(c, shown, source.recordLine(), source.recordColumn(), out, counts);
    return true;
}

}  // namespace

Outcome checkStream(std::FILE* file, const std::string& name, Layout layout, Output& out,
                    CheckCounts& counts, std::string& reason) {
    const std::string shown = shownName(name);
    Source source(file);
    std::istream in(&source);
    adat d;
    RecordCheck c;
    for (;;) {
        Read r = readRecord(source, in, layout, d);
        if (r == Read::end) break;
        if (r == Read::error ||
            (r == Read::ctrlZ && !reportCtrlZ(source, in, c, shown, out, counts))) {
            reason = readErrorReason(source);
            return Outcome::trouble;
        }
        if (r == Read::ctrlZ) break;
        ++counts.records;
        c.raw = source.record();
        if (layout == Layout::fixed) {
            if (r == Read::shortLine || !plainFixed(c.raw)) checkFixed(c, d, r == Read::shortLine);
        } else {
            if (!plainSpaced(c.raw)) checkSpaced(c, d);
        }
        if (!c.findings.empty())
            report(c, shown, source.recordLine(), source.recordColumn(), out, counts);
    }
    return counts.errors + counts.warnings > 0 ? Outcome::findings : Outcome::clean;
}

Outcome check(const std::vector<std::string>& files, Layout layout, Output& out, std::FILE* err) {
    Outcome worst = Outcome::clean;
    for (const std::string& name : files) {
        std::string reason;
        File file = openData(name, reason);
        Outcome o = Outcome::trouble;
        CheckCounts counts;
        if (file) o = checkStream(file.get(), name, layout, out, counts, reason);
        file.reset();
        if (o == Outcome::trouble) {
            out.flush();  // the findings before the trouble come first
            std::fputs(("targyak: " + shownName(name) + ": " + reason + "\n").c_str(), err);
        } else {
            std::string& t = out.text();
            t += shownName(name) + ": " + plural(counts.records, "record");
            if (o == Outcome::clean)
                t += ", no problems\n";
            else
                t += ", " + plural(counts.errors, "error") + ", " +
                     plural(counts.warnings, "warning") + "\n";
            out.written();
        }
        worst = worse(worst, o);
    }
    return worst;
}

}  // namespace targyak
