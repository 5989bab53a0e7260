// Opening item data files and reading their records.

#include "records.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

using namespace std;

namespace {

constexpr int endOfInput = char_traits<char>::eof();

// A number field's text, fed one character at a time, with atoi's syntax:
// leading white space, an optional sign, then decimal digits up to the first
// other character; no digit gives 0. Unlike atoi, a value beyond the int range
// saturates at INT_MIN or INT_MAX instead of being undefined.
struct Number {
    enum Phase { blanks, sign, digits, done };
    Phase phase = blanks;
    bool negative = false;
    long long magnitude = 0;  // held at no more than INT_MAX + 1

    void take(char c) {
        bool digit = c >= '0' && c <= '9';
        switch (phase) {
            case blanks:
                if (c == ' ' || (c >= '\t' && c <= '\r')) return;
                if (c == '+' || c == '-') {
                    negative = c == '-';
                    phase = sign;
                    return;
                }
                [[fallthrough]];
            case sign:
            case digits:
                if (!digit) {
                    phase = done;
                    return;
                }
                phase = digits;
                magnitude = magnitude * 10 + (c - '0');
                if (magnitude > limit) magnitude = limit;
                return;
            case done:
                return;
        }
    }

    int value() const {
        if (negative) return magnitude == limit ? INT_MIN : -static_cast<int>(magnitude);
        return magnitude >= limit ? INT_MAX : static_cast<int>(magnitude);
    }

    static constexpr long long limit = static_cast<long long>(INT_MAX) + 1;
};

int toInt(const char* b, const char* e) {
    Number n;
    for (; b != e && n.phase != Number::done; ++b)
        n.take(*b);
    return n.value();
}

// Moves the kind up to the next space into faj; false when the input ended
// first.
bool readKind(streambuf& sb, string& faj) {
    faj.clear();
    for (int c = sb.sbumpc(); c != endOfInput; c = sb.sbumpc()) {
        if (c == ' ') return true;
        faj.push_back(static_cast<char>(c));
    }
    return false;
}

// Converts the field up to delim; more becomes false when the input ended
// first.
int readNumber(streambuf& sb, char delim, bool& more) {
    Number n;
    for (int c = sb.sbumpc(); c != endOfInput; c = sb.sbumpc()) {
        if (c == static_cast<unsigned char>(delim)) return n.value();
        n.take(static_cast<char>(c));
    }
    more = false;
    return n.value();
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

void fajlopen(string fname, ifstream& f) {
    f.open(fname, ios::in);
    // Opening a folder succeeds on POSIX systems and every read then fails,
    // which would pass for an empty data file. Refuse it like a missing file.
    if (!f.fail() && !isFolder(fname)) return;

    cerr << "Nincs ilyen f\xE1jl " << endl;
    char ch;
    cin >> ch;  // the user answers with any non-blank character and Enter
    exit(2);
}

// The readers work on the stream's buffer one character at a time: no working
// string, so memory per call does not grow with the line, and a whole record
// costs one pass over its bytes.

void fread(istream& f, Statusz& sf, adat& df) {
    istream::sentry ok(f, true);  // sets failbit on a stream not in a good state
    if (!ok) {
        sf = abnorm;
        return;
    }
    streambuf& sb = *f.rdbuf();
    if (sb.sgetc() == endOfInput) {
        f.setstate(ios::eofbit | ios::failbit);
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
    int c;
    while ((c = sb.sbumpc()) != endOfInput && c != '\n') {
        if (len < costAt) {
            head[len++] = static_cast<char>(c);
        } else {
            longLine = true;
            cost.take(static_cast<char>(c));
        }
    }
    if (c == endOfInput) f.setstate(ios::eofbit);
    // A CR LF line end (files from DOS and Windows) leaves a CR before the
    // line feed. It is no part of the record. In a line longer than 16 it is
    // in the cost text, where the conversion stops before it anyway.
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
    istream::sentry ok(t, true);
    if (!ok) {
        st = abnorm;
        return;
    }
    streambuf& sb = *t.rdbuf();
    if (sb.sgetc() == endOfInput) {
        t.setstate(ios::eofbit | ios::failbit);
        st = abnorm;
        return;
    }

    // Only a single space ends the first three fields and only a line feed the
    // last: two spaces enclose an empty field, and a record short of a field
    // runs on into the next line. Fields the input ends before become 0.
    bool more = readKind(sb, dt.faj);
    dt.darab = more ? readNumber(sb, ' ', more) : 0;
    dt.ertek = more ? readNumber(sb, ' ', more) : 0;
    dt.koltseg = more ? readNumber(sb, '\n', more) : 0;
    if (!more) t.setstate(ios::eofbit);
    st = norm;
}
