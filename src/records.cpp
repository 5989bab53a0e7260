// Opening item data files and reading their records.

#include "hello/records.h"

#include "get_area.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

using namespace std;

static_assert(sizeof(Statusz) == sizeof(int), "callers store the status as an int");

namespace {

constexpr int endOfInput = char_traits<char>::eof();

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
    const char* take(const char* p, const char* e, char delim) {
        if (phase == blanks) {
            while (p != e && *p != delim && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
                ++p;
            if (p == e || *p == delim) return p;
            phase = digits;
            if (*p == '+' || *p == '-') negative = *p++ == '-';
        }
        if (phase == digits) {
            for (; p != e && *p >= '0' && *p <= '9'; ++p) {
                magnitude = magnitude * 10 + (*p - '0');
                if (magnitude > limit) magnitude = limit;
            }
            if (p == e) return e;
            phase = done;
        }
        while (p != e && *p != delim)  // the rest of the field does not count
            ++p;
        return p;
    }

    int value() const {
        if (negative) return magnitude == limit ? INT_MIN : -static_cast<int>(magnitude);
        return magnitude >= limit ? INT_MAX : static_cast<int>(magnitude);
    }
};

// The number in a column of a line, which holds no line feed.
int toInt(const char* b, const char* e) {
    Number n;
    n.take(b, e, '\n');
    return n.value();
}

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

// Whether a call finds a record to read. A stream not in a good state gets
// its failure flag, as any extraction would; at the end of input, end-of-file
// and failure, as for a std::getline that finds nothing.
bool recordAhead(istream& in) {
    istream::sentry ok(in, true);  // also flushes a tied output stream
    if (!ok) return false;
    if (in.rdbuf()->sgetc() != endOfInput) return true;
    in.setstate(ios::eofbit | ios::failbit);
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
    f.open(fname, ios::in);
    // Opening a folder succeeds on POSIX systems and every read then fails,
    // which would pass for an empty data file. Refuse it like a missing file.
    if (!f.fail() && !isFolder(fname)) return;

    cerr << "Nincs ilyen f\xE1jl " << endl;
    char ch = 0;
    cin >> ch;  // the user answers with any non-blank character and Enter
    exit(2);
}

void fread(istream& f, Statusz& sf, adat& df) {
    if (!recordAhead(f)) {
        sf = abnorm;
        return;
    }

    // The columns before offset 16 are kept; the cost field, unbounded, is
    // converted as it goes by.
    constexpr size_t costAt = 16;
    char head[costAt];
    size_t len = 0;
    bool longLine = false;
    Number cost;
    bool lineFeed = scanField(*f.rdbuf(), [&](const char* p, const char* e) {
        while (p != e && *p != '\n' && len < costAt)
            head[len++] = *p++;
        if (p == e || *p == '\n') return p;
        longLine = true;
        return cost.take(p, e, '\n');
    });
    if (!lineFeed) f.setstate(ios::eofbit);
    // A CR LF line end (files from DOS and Windows) leaves a CR before the
    // line feed. It is no part of the record. In a line longer than 16 it is
    // in the cost text, where the conversion has stopped before it anyway.
    if (!longLine && len > 0 && head[len - 1] == '\r') --len;
    sf = norm;

    // A short line stores each field whose offset lies within it, then fails
    // on the first that does not, as taking a substring there would.
    auto require = [len](size_t offset) {
        if (offset > len)
            throw out_of_range("fread: the line has " + to_string(len) +
                               " characters, a field starts at offset " + to_string(offset));
    };
    df.faj.assign(head, len < 10 ? len : 10);
    require(10);
    df.darab = toInt(head + 10, head + (len < 12 ? len : 12));
    require(12);
    df.ertek = toInt(head + 12, head + len);
    require(costAt);
    df.koltseg = cost.value();
}

void xread(istream& t, Statusz& st, adat& dt) {
    if (!recordAhead(t)) {
        st = abnorm;
        return;
    }

    // Only a single space ends the first three fields and only a line feed the
    // last: two spaces enclose an empty field, and a record short of a field
    // runs on into the next line. Fields the input ends before become 0.
    streambuf& sb = *t.rdbuf();
    dt.faj.clear();
    bool more = scanField(sb, [&dt](const char* p, const char* e) {
        const void* q = memchr(p, ' ', static_cast<size_t>(e - p));
        const char* end = q ? static_cast<const char*>(q) : e;
        dt.faj.append(p, static_cast<size_t>(end - p));
        return end;
    });
    dt.darab = more ? readNumber(sb, ' ', more) : 0;
    dt.ertek = more ? readNumber(sb, ' ', more) : 0;
    dt.koltseg = more ? readNumber(sb, '\n', more) : 0;
    if (!more) t.setstate(ios::eofbit);
    st = norm;
}
