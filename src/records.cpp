// Opening item data files and reading their records.

#include "hello/records.h"

#include "get_area.h"
#include "record_fast_path.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

using namespace std;

static_assert(sizeof(Statusz) == sizeof(int), "callers store the status as an int");

namespace {

constexpr int endOfInput = char_traits<char>::eof();

// Ctrl-Z, the DOS end-of-file mark: editors of DOS and older Windows end a
// file with it, and Windows text mode stops reading there. Where a record
// would start the readers take it as the end of the input on every platform.
constexpr int dosEndOfFile = 0x1A;

// A number field's text, fed a run of bytes at a time, with atoi's syntax:
// leading white space, an optional sign, then decimal digits up to the first
// other character; no digit gives 0. Unlike atoi, a value beyond the int range
// saturates at INT_MIN or INT_MAX instead of being undefined.
struct Number {
    enum Phase { blanks, digits, done };
    Phase phase = blanks;
    bool negative = false;
    long long magnitude = 0;  // held at no more than INT_MAX + 1

    static constexpr long long limit = static_cast<long long>(INT_MAX) + 1;

    // Takes the field's bytes from p on, up to delim or e, and returns where
    // it stopped: at delim, or e when the field goes on past the run.
    constexpr const char* take(const char* p, const char* e, char delim) {
        if (phase == blanks) {
            while (p != e && *p != delim && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
                ++p;
            if (p == e || *p == delim) return p;
            phase = digits;
            if (*p == '+' || *p == '-') negative = *p++ == '-';
        }
        if (phase == digits) {
            for (; p != e && magnitude < limit && *p >= '0' && *p <= '9'; ++p) {
                magnitude = magnitude * 10 + (*p - '0');
                if (magnitude > limit) magnitude = limit;
            }
            // A value held at the limit stays there: skip its other digits.
            if (magnitude == limit) p = records_detail::skipDigits(p, e);
            if (p == e) return e;
            phase = done;
        }
        // The rest of the field does not count.
        const char* q = char_traits<char>::find(p, static_cast<size_t>(e - p), delim);
        return q ? q : e;
    }

    constexpr int value() const {
        if (negative) return magnitude == limit ? INT_MIN : -static_cast<int>(magnitude);
        return magnitude >= limit ? INT_MAX : static_cast<int>(magnitude);
    }
};

// The number in a column of a line, which holds no line feed.
constexpr int toInt(const char* b, const char* e) {
    Number n;
    n.take(b, e, '\n');
    return n.value();
}

// The compiler evaluates these and rejects any undefined behaviour on the way,
// such as negating INT_MIN, in every build, not only under the sanitizers.
constexpr int toInt(const char* text) {
    const char* e = text;
    while (*e)
        ++e;
    return toInt(text, e);
}
static_assert(toInt("-2147483648") == INT_MIN, "");
static_assert(toInt("-2147483647") == -INT_MAX, "");
static_assert(toInt("-99999999999") == INT_MIN, "");
static_assert(toInt("2147483647") == INT_MAX, "");
static_assert(toInt("2147483648") == INT_MAX, "");
static_assert(toInt(" \t-0") == 0, "");

using records_detail::GetAreaOf;
using records_detail::getAreaReachable;

// Hands the bytes of a field to take(first, last), a run of the get area at
// a time; take returns where in the run the field ends (its delimiter), or
// last when it goes on. Consumes the delimiter; false when the input ended
// first. Nothing is copied or kept, so memory stays the same however long
// the field.
template <class Buffer, class Take>
bool scanGetArea(Buffer& sb, Take take) {
    using GetArea = GetAreaOf<Buffer>;
    for (;;) {
        const char* p = GetArea::next(sb);
        const char* e = GetArea::end(sb);
        if (p == e) {
            if (sb.sgetc() == endOfInput) return false;  // refills the get area
            p = GetArea::next(sb);
            e = GetArea::end(sb);
            if (p == e) {  // a buffer without a get area hands out one byte a call
                char c = char_traits<char>::to_char_type(sb.sbumpc());
                if (take(&c, &c + 1) != &c + 1) return true;
                continue;
            }
        }
        if (e - p > INT_MAX) e = p + INT_MAX;  // gbump counts in int
        const char* q = take(p, e);
        if (q != e) {
            GetArea::skip(sb, q + 1 - p);
            return true;
        }
        GetArea::skip(sb, e - p);
    }
}

// The same as scanGetArea through the buffer's public interface alone, a
// byte a call.
template <class Take>
bool scanBytes(streambuf& sb, Take take) {
    for (int c = sb.sbumpc(); c != endOfInput; c = sb.sbumpc()) {
        char byte = char_traits<char>::to_char_type(c);
        if (take(&byte, &byte + 1) != &byte + 1) return true;
    }
    return false;
}

template <class Buffer, class Take>
bool scanField(Buffer& sb, Take take) {
    if constexpr (getAreaReachable<Buffer>)
        return scanGetArea(sb, take);
    else
        return scanBytes(sb, take);
}

// Converts the field up to delim; more becomes false when the input ended
// first.
int readNumber(streambuf& sb, char delim, bool& more) {
    Number n;
    more = scanField(sb, [&n, delim](const char* p, const char* e) { return n.take(p, e, delim); });
    return n.value();
}

// Runs read, which takes bytes from the stream's buffer, as the standard
// input functions do: an exception from it (the buffer's read error, or no
// memory for the kind) sets badbit, and passes on to the caller only when the
// stream's exception mask asks for badbit. False after such an exception.
template <class Read>
bool guarded(istream& in, Read read) {
    try {
        read();
        return true;
    } catch (...) {
        // setstate throws ios_base::failure when the mask asks for badbit;
        // the caller gets the buffer's own exception instead.
        try {
            in.setstate(ios::badbit);
        } catch (const ios_base::failure&) {
        }
        if (in.exceptions() & ios::badbit) throw;
        return false;
    }
}

// The next byte when the get area is empty: the buffer reads on, and may
// fail. endOfInput after a read error, the stream then bad.
int peekAfterRefill(istream& in) {
    int c = endOfInput;
    guarded(in, [&] { c = in.rdbuf()->sgetc(); });
    return c;
}

// The next byte, left in the buffer: straight from the get area where it
// holds one (and the get area can be reached), else through the buffer.
template <class Buffer>
int peekByte(istream& in, Buffer& sb) {
    if constexpr (getAreaReachable<Buffer>) {
        using GetArea = GetAreaOf<Buffer>;
        const char* p = GetArea::next(sb);
        if (p != GetArea::end(sb)) return char_traits<char>::to_int_type(*p);
    }
    return peekAfterRefill(in);
}

// Whether a call finds a record to read. A stream not in a good state gets
// its failure flag, as any extraction would; at the end of input, or at a DOS
// end-of-file mark, end-of-file and failure, as for a std::getline that finds
// nothing. The mark stays in the buffer. The caller has set its status to
// abnorm, so an exception that its mask asks for finds it so. Small, so that
// it sits inside each reader.
inline bool recordAhead(istream& in) {
    istream::sentry ok(in, true);  // also flushes a tied output stream
    if (!ok) return false;
    const int c = peekByte(in, *in.rdbuf());
    if (c != endOfInput && c != dosEndOfFile) return true;
    if (!in.bad()) in.setstate(ios::eofbit | ios::failbit);
    return false;
}

bool isFolder(const string& name) {
#ifdef _WIN32
    // Windows refuses to open a folder as a file, so the open has already
    // failed; a narrow name need not convert to a Windows path here either.
    (void)name;
    return false;
#else
    error_code ec;
    return filesystem::is_directory(name, ec);
#endif
}

}  // namespace

// The name is taken by value, as the routine has always been declared: callers'
// code is built against that signature.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void fajlopen(string fname, ifstream& f) {
    bool opened = false;
    try {
        f.open(fname, ios::in);
        // Opening a folder succeeds on POSIX systems and every read then
        // fails, which would pass for an empty data file. Refuse it like a
        // missing file.
        opened = !f.fail() && !isFolder(fname);
    } catch (const ios_base::failure&) {
        // The caller's exception mask asks for failbit: a failed open throws.
        // It is a failure to open like any other; the mask stays as set.
    }
    if (opened) return;

    cerr << "Nincs ilyen f\xE1jl " << endl;
    char ch = 0;
    try {
        cin >> ch;  // the user answers with any non-blank character and Enter
    } catch (const ios_base::failure&) {
        // Standard input ended or failed under the caller's exception mask:
        // the wait is over all the same.
    }
    exit(2);
}

// Both readers set their status to abnorm first and to norm only once the
// record is stored, and set the stream's flags last: whatever the caller's
// exception mask makes throw finds the status and the record final. A read
// error leaves the record as the caller had it.

void fread(istream& f, Statusz& sf, adat& df) {
    records_detail::freadEitherPath(f, sf, df);  // the fast path first
}

void records_detail::freadReference(istream& f, Statusz& sf, adat& df) {
    sf = abnorm;
    if (!recordAhead(f)) return;

    // The columns before offset 16 are kept; the cost field, unbounded, is
    // converted as it goes by.
    constexpr size_t costAt = 16;
    char head[costAt];
    size_t len = 0;
    bool longLine = false;
    Number cost;
    bool lineFeed = false;
    if (!guarded(f, [&] {
            lineFeed = scanField(*f.rdbuf(), [&](const char* p, const char* e) {
                while (p != e && *p != '\n' && len < costAt)
                    head[len++] = *p++;
                if (p == e || *p == '\n') return p;
                longLine = true;
                return cost.take(p, e, '\n');
            });
        }))
        return;
    // A CR LF line end (files from DOS and Windows) leaves a CR before the
    // line feed. It is no part of the record. In a line longer than 16 it is
    // in the cost text, where the conversion has stopped before it anyway.
    if (!longLine && len > 0 && head[len - 1] == '\r') --len;

    // A short line stores each field whose offset lies within it; the first
    // that does not fails below, as taking a substring there would.
    df.faj.assign(head, len < 10 ? len : 10);
    if (len >= 10) df.darab = toInt(head + 10, head + (len < 12 ? len : 12));
    if (len >= 12) df.ertek = toInt(head + 12, head + len);
    if (len >= costAt) df.koltseg = cost.value();
    sf = norm;
    if (!lineFeed) f.setstate(ios::eofbit);
    if (len < costAt) {
        const size_t offset = len < 10 ? 10 : len < 12 ? 12 : costAt;
        throw out_of_range("fread: the line has " + to_string(len) +
                           " characters, a field starts at offset " + to_string(offset));
    }
}

void xread(istream& t, Statusz& st, adat& dt) {
    records_detail::xreadEitherPath(t, st, dt);  // the fast path first
}

void records_detail::xreadReference(istream& t, Statusz& st, adat& dt) {
    st = abnorm;
    if (!recordAhead(t)) return;

    // Only a single space ends the first three fields and only a line feed the
    // last: two spaces enclose an empty field, and a record short of a field
    // runs on into the next line. Fields the input ends before become 0. The
    // fields are gathered apart and stored once the record is whole.
    streambuf& sb = *t.rdbuf();
    string faj;  // a short kind stays in the string's own bytes
    int darab = 0;
    int ertek = 0;
    int koltseg = 0;
    bool more = false;
    if (!guarded(t, [&] {
            more = scanField(sb, [&faj](const char* p, const char* e) {
                const void* q = memchr(p, ' ', static_cast<size_t>(e - p));
                const char* end = q ? static_cast<const char*>(q) : e;
                faj.append(p, static_cast<size_t>(end - p));
                return end;
            });
            if (more) darab = readNumber(sb, ' ', more);
            if (more) ertek = readNumber(sb, ' ', more);
            if (more) koltseg = readNumber(sb, '\n', more);
        }))
        return;
    dt.faj = std::move(faj);
    dt.darab = darab;
    dt.ertek = ertek;
    dt.koltseg = koltseg;
    st = norm;
    if (!more) t.setstate(ios::eofbit);
}
