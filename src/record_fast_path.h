// The readers' two paths, internal to the record library: a fast path for
// the common record, which reads it straight from the stream buffer's get
// area, and the reference path, which reads any record however it is formed
// or split. fread and xread try the fast path first and fall to the
// reference path whenever it declines.

#ifndef HELLO_RECORD_FAST_PATH_H
#define HELLO_RECORD_FAST_PATH_H

#include <cstddef>
#include <cstdint>
#include <istream>

#include "hello/records.h"

namespace records_detail {

// The reference readers: what fread and xread do for every record.
void freadReference(std::istream& f, Statusz& sf, adat& df);
void xreadReference(std::istream& t, Statusz& st, adat& dt);

// Whether this build has the fast path (it needs SSE2); without it the fast
// path always declines.
bool fastPathBuilt();

// A record's fields as the fast path parses them; faj points into the input.
struct ParsedRecord {
    const char* faj = nullptr;
    std::size_t fajLength = 0;
    int darab = 0;
    int ertek = 0;
    int koltseg = 0;
    // Set only by the parse...Exact functions: each number is the whole of
    // its field, at most 9 digits (so within range), the kind is not empty
    // and nothing but the line end follows the cost.
    bool exact = false;
    // With exact: where each number's digits stand (darab, ertek, koltseg)
    // and how many there are; 0 for a fixed column of blanks alone.
    const char* digits[3] = {};
    int digitCount[3] = {};
    // With exact, of the kind's bytes, from the same classification: bit i
    // set for byte i above 0x7F; whether one is a control byte (below 0x20,
    // or DEL); whether all are blanks.
    std::uint32_t kindHigh = 0;
    bool kindControl = false;
    bool kindBlank = false;
};

// The bytes the fast path needs from a record's start on: it classifies 32
// at once and converts digits with 16-byte loads that start among them.
constexpr std::ptrdiff_t fastPathRoom = 64;

// Parse one common record at p, in the fixed-column or the space-separated
// layout, where at least fastPathRoom bytes from p on may be read. They
// return the bytes the record takes, its line feed included, with the fields
// in r; or 0, for any record they leave to the reference path.
std::size_t parseFixedRecord(const char* p, ParsedRecord& r);
std::size_t parseSpacedRecord(const char* p, ParsedRecord& r);
// The same, also telling whether the record is exact (see ParsedRecord).
std::size_t parseFixedRecordExact(const char* p, ParsedRecord& r);
std::size_t parseSpacedRecordExact(const char* p, ParsedRecord& r);

// The readers' fast path: reads one record as the reference path would,
// and returns true; or returns false touching nothing (not the stream, not
// the status, not the record).
bool freadFast(std::istream& f, Statusz& sf, adat& df);
bool xreadFast(std::istream& t, Statusz& st, adat& dt);

// What fread and xread run: the fast path, and the reference path where it
// declines.
void freadEitherPath(std::istream& f, Statusz& sf, adat& df);
void xreadEitherPath(std::istream& t, Statusz& st, adat& dt);

// Whether the eight bytes at p are all decimal digits: each has the high
// nibble 3, and adding 6 carries no low nibble above 9 into it. The bytes are
// gathered one by one, which the compilers make one load, so that the
// function can also run at compile time.
constexpr bool eightDigits(const char* p) {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i)
        w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0u;
    return ((w & high) | ((w + 0x0606060606060606u) & high)) == 0x3030303030303030u;
}

// The first byte in [p, e) that is no decimal digit, or e: sixteen or eight
// bytes a step, for the digits of a number that has reached its limit.
constexpr const char* skipDigits(const char* p, const char* e) {
    while (e - p >= 16 && eightDigits(p) && eightDigits(p + 8))
        p += 16;
    while (e - p >= 8 && eightDigits(p))
        p += 8;
    while (p != e && *p >= '0' && *p <= '9')
        ++p;
    return p;
}

}  // namespace records_detail

#endif
