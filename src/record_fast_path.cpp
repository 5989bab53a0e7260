// The readers' fast path for the common record: a whole line already in the
// stream buffer's get area, whose number fields are plain runs of digits
// (in the fixed columns, after any blanks).
// It finds every field boundary at once from bit masks of 32 bytes (line
// feeds, spaces, digits; SSE2) and converts each run of digits eight bytes
// at a time. Anything else it declines, touching nothing, and the reference
// path reads the record.

#include "record_fast_path.h"

#include "get_area.h"
#include "record_parse.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <streambuf>
#include <string>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace records_detail {

#ifdef __SSE2__

// The fast path is SSE2 by design; a build without it has only the
// reference path.
// NOLINTBEGIN(portability-simd-intrinsics)

namespace {

using parse::parseFixed;
using parse::parseSpaced;

// The kind into the record without the string's out-of-line members, which
// cost as much as a tenth of the read, and in steps that do not depend on the
// kind's length, so that varying kinds cost no mispredicted branch: a local
// string of a fixed 15 bytes (its constructor inlined, the copy a constant
// one) moved in, which copies a short string's 15 bytes into the record's
// own, then cut. A longer kind, which the string has room for, by assign.
FAST_PATH_INLINE void copyKindInline(std::string& faj, const char* p, std::size_t n) {
    if (n <= 15) {
        std::string kind(p, 15);
        faj = std::move(kind);
        faj.erase(n);  // inline, as clear is
    } else {
        faj.assign(p, n);
    }
}

// Out of line for the fixed-column layout, whose kinds all have 10 bytes:
// its common case copies in place and calls nothing. (Unused in a build
// whose fast path declines everything, see readFast.)
[[gnu::noinline, maybe_unused]] void copyKind(std::string& faj, const char* p, std::size_t n) {
    copyKindInline(faj, p, n);
}

// The common case of both readers: a good stream with no tied stream to
// flush, whose get area holds the record and room to spare. Nothing here
// throws: a kind that would need more memory than the record's string holds
// is left to the reference path, which handles running out of it. The
// record is stored, then the status, as the reference path does.
template <std::size_t (*parse)(const char*, ParsedRecord&), class Buffer>
FAST_PATH_INLINE bool readFromGetArea(std::istream& in, Statusz& st, adat& d) {
    using GetArea = GetAreaOf<Buffer>;
    if (!in.good() || in.tie() != nullptr) return false;
    Buffer& sb = *in.rdbuf();
    const char* p = GetArea::next(sb);
    if (GetArea::end(sb) - p < fastPathRoom) return false;
    ParsedRecord r;
    const std::size_t taken = parse(p, r);
    if (taken == 0 || (r.fajLength > 15 && r.fajLength > d.faj.capacity())) return false;
    d.darab = r.darab;
    d.ertek = r.ertek;
    d.koltseg = r.koltseg;
    GetArea::skip(sb, static_cast<std::ptrdiff_t>(taken));
    // A fixed-column kind as long as the last one (every one after the
    // first) is copied in place.
    if (parse == parseSpaced<false>)
        copyKindInline(d.faj, r.faj, r.fajLength);
    else if (r.fajLength != d.faj.size())
        copyKind(d.faj, r.faj, r.fajLength);
    else
        std::memcpy(d.faj.data(), r.faj, r.fajLength);
    st = norm;
    return true;
}

// The fast path reads the get area in place; where it cannot be reached (see
// get_area.h) it declines every record.
template <std::size_t (*parse)(const char*, ParsedRecord&)>
FAST_PATH_INLINE bool readFast(std::istream& in, Statusz& st, adat& d) {
    if constexpr (getAreaReachable<>)
        return readFromGetArea<parse, std::streambuf>(in, st, d);
    else
        return false;
}

}  // namespace

bool fastPathBuilt() {
    return getAreaReachable<>;
}

std::size_t parseFixedRecord(const char* p, ParsedRecord& r) {
    return parseFixed(p, r);
}

std::size_t parseSpacedRecord(const char* p, ParsedRecord& r) {
    return parseSpaced(p, r);
}

std::size_t parseFixedRecordExact(const char* p, ParsedRecord& r) {
    return parseFixed<true>(p, r);
}

std::size_t parseSpacedRecordExact(const char* p, ParsedRecord& r) {
    return parseSpaced<true>(p, r);
}

bool freadFast(std::istream& f, Statusz& sf, adat& df) {
    return readFast<parseFixed<false>>(f, sf, df);
}

bool xreadFast(std::istream& t, Statusz& st, adat& dt) {
    return readFast<parseSpaced<false>>(t, st, dt);
}

void freadEitherPath(std::istream& f, Statusz& sf, adat& df) {
    if (!readFast<parseFixed<false>>(f, sf, df)) freadReference(f, sf, df);
}

void xreadEitherPath(std::istream& t, Statusz& st, adat& dt) {
    if (!readFast<parseSpaced<false>>(t, st, dt)) xreadReference(t, st, dt);
}

// NOLINTEND(portability-simd-intrinsics)

#else

bool fastPathBuilt() {
    return false;
}

std::size_t parseFixedRecord(const char*, ParsedRecord&) {
    return 0;
}

std::size_t parseSpacedRecord(const char*, ParsedRecord&) {
    return 0;
}

std::size_t parseFixedRecordExact(const char*, ParsedRecord&) {
    return 0;
}

std::size_t parseSpacedRecordExact(const char*, ParsedRecord&) {
    return 0;
}

bool freadFast(std::istream&, Statusz&, adat&) {
    return false;
}

bool xreadFast(std::istream&, Statusz&, adat&) {
    return false;
}

void freadEitherPath(std::istream& f, Statusz& sf, adat& df) {
    freadReference(f, sf, df);
}

void xreadEitherPath(std::istream& t, Statusz& st, adat& dt) {
    xreadReference(t, st, dt);
}

#endif

}  // namespace records_detail
