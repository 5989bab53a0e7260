// The readers' fast parse of a common record, inline: the readers' fast
// path (record_fast_path.cpp) and the tool's examination of each record
// both call it once a record, so the parsed fields stay in registers.
// Internal to the record library and the tool; SSE2 builds only.

#ifndef HELLO_RECORD_PARSE_H
#define HELLO_RECORD_PARSE_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record_fast_path.h"

#ifdef __SSE2__
#include <emmintrin.h>

// The parsers are inlined into their callers; they are reached through
// parseFixedRecordExact and the others on their own by the tests too.
#define FAST_PATH_INLINE inline __attribute__((always_inline))

namespace records_detail::parse {

// The fast path is SSE2 by design; a build without it has only the
// reference path.
// NOLINTBEGIN(portability-simd-intrinsics)

// Eight bytes as one word (on the little-endian x86 of the fast path, the
// first byte the lowest).
inline std::uint64_t load8(const char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    return w;
}

constexpr std::uint64_t eachByte(unsigned char c) {
    return 0x0101010101010101u * c;
}

// A DOS end-of-file mark where a record would start ends the input: the
// reference path handles it.
constexpr char endOfFileMark = '\x1A';

// Which of 32 bytes are line feeds, spaces and decimal digits, bit i for
// byte i; with all, also those above 0x7F and the control bytes (below
// 0x20, or DEL), which only the exact parse asks for.
struct Masks {
    std::uint32_t lineFeeds, spaces, digits;
    std::uint32_t high = 0, controls = 0;
};

template <bool all = false>
FAST_PATH_INLINE Masks classify(const char* p) {
    __m128i lo;  // unaligned loads
    __m128i hi;
    std::memcpy(&lo, p, sizeof lo);
    std::memcpy(&hi, p + 16, sizeof hi);
    auto bits = [](__m128i a, __m128i b) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
               static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << 16;
    };
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i space = _mm_set1_epi8(' ');
    // '0' to '9' in one comparison: subtracting '0' - 0x80 (wrapping) takes
    // them to the ten lowest signed bytes, -128 to -119, and every other byte
    // above. The subtraction is the compilers' own on a vector of unsigned
    // bytes, which wraps.
    using Bytes = unsigned char __attribute__((vector_size(16)));
    const __m128i aboveNine = _mm_set1_epi8(-128 + 10);
    auto digits = [&](__m128i v) {
        const Bytes moved = __builtin_bit_cast(Bytes, v) - static_cast<unsigned char>('0' - 0x80);
        return _mm_cmplt_epi8(__builtin_bit_cast(__m128i, moved), aboveNine);
    };
    Masks m{bits(_mm_cmpeq_epi8(lo, lineFeed), _mm_cmpeq_epi8(hi, lineFeed)),
            bits(_mm_cmpeq_epi8(lo, space), _mm_cmpeq_epi8(hi, space)),
            bits(digits(lo), digits(hi))};
    if constexpr (all) {
        // Below 0x20 as signed bytes are the control bytes and those above
        // 0x7F.
        const __m128i del = _mm_set1_epi8(0x7F);
        auto controls = [&](__m128i v) {
            return _mm_or_si128(_mm_cmplt_epi8(v, space), _mm_cmpeq_epi8(v, del));
        };
        m.high = bits(lo, hi);
        m.controls = bits(controls(lo), controls(hi)) & ~m.high;
    }
    return m;
}

FAST_PATH_INLINE int lowestBit(std::uint32_t m) {
    return __builtin_ctz(m);
}

// Bits from..31 (from below 32).
FAST_PATH_INLINE std::uint32_t from(int bit) {
    return ~0u << bit;
}

// The value of the n (1 to 8) decimal digits at p, read as one word: the
// bytes after them are shifted out, the first digit lands in the highest
// place, then neighbouring places are joined pairwise, 1+1, 2+2, 4+4.
FAST_PATH_INLINE std::uint32_t digits8(const char* p, int n) {
    std::uint64_t w = (load8(p) - eachByte('0')) << (8 * (8 - n));
    w = w * 10 + (w >> 8);
    const std::uint64_t pairs = 0x000000FF000000FFu;
    w = ((w & pairs) * (100 + (1000000ull << 32)) + ((w >> 16) & pairs) * (1 + (10000ull << 32))) >>
        32;
    return static_cast<std::uint32_t>(w);
}

// The values of two runs of 1 to 8 digits at once, one in each half of a
// register: each run is shifted to the top of its word (zeros in front, the
// bytes after it shifted out), then neighbouring places are joined, 1+1,
// 2+2, 4+4, by multiplying and adding 16-bit lanes.
FAST_PATH_INLINE void digits8x2(const char* a, int na, const char* b, int nb, int& va, int& vb) {
    const std::uint64_t wa = load8(a) << (8 * (8 - na));
    const std::uint64_t wb = load8(b) << (8 * (8 - nb));
    const __m128i words = _mm_set_epi64x(static_cast<long long>(wb), static_cast<long long>(wa));
    const __m128i v = _mm_subs_epu8(words, _mm_set1_epi8('0'));  // the zeros in front stay 0
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(10 | 1 << 16);  // 16-bit lanes 10, 1, 10, 1, ...
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), tens),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), tens));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(100 | 1 << 16));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(10000 | 1 << 16));
    va = _mm_cvtsi128_si32(eights);
    vb = _mm_cvtsi128_si32(_mm_srli_si128(eights, 4));
}

// The value of the n (1 to 16) digits at p, held at INT_MAX as the
// reference path holds it: a longer number's two halves are converted
// together.
FAST_PATH_INLINE int digits16(const char* p, int n) {
    if (n <= 8) return static_cast<int>(digits8(p, n));  // below 10^8
    static const std::uint32_t scale[] = {1,      10,      100,      1000,     10000,
                                          100000, 1000000, 10000000, 100000000};
    int high = 0;
    int low = 0;
    digits8x2(p, 8, p + 8, n - 8, high, low);
    const std::uint64_t v = std::uint64_t{static_cast<std::uint32_t>(high)} * scale[n - 8] +
                            static_cast<std::uint32_t>(low);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

// The pieces and value columns (offsets 10 and 11, 12 to 15) as a writer
// pads them: every byte a blank or a digit, and no blank after a digit
// within a column (all blanks is 0); false for anything else (a sign,
// another white space, "3 "). A blank then counts as a leading zero: setting
// its 0x10 bit makes it '0'.
FAST_PATH_INLINE bool fixedColumns(const char* p, const Masks& m, int& darab, int& ertek) {
    constexpr std::uint32_t columns = 0xFC00;   // bytes 10 to 15
    constexpr std::uint32_t notFirst = 0xE800;  // 11, 13 to 15: a byte before them in the column
    if (((m.digits | m.spaces) & columns) != columns || (m.digits << 1 & m.spaces & notFirst) != 0)
        return false;
    std::uint64_t w = ((load8(p + 8) | eachByte(0x10)) >> 16) - 0x303030303030u;
    w = w * 10 + (w >> 8);  // byte k: 10 * digit k + digit k + 1
    darab = static_cast<int>(w & 0xFF);
    ertek = static_cast<int>((w >> 16 & 0xFF) * 100 + (w >> 32 & 0xFF));
    return true;
}

// The line's end without its CR: the offset of the line feed, less one
// where a CR stands before it.
FAST_PATH_INLINE int contentEnd(const char* p, int lineEnd) {
    return lineEnd > 0 && p[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
}

template <bool tell = false>
FAST_PATH_INLINE std::size_t parseFixed(const char* p, ParsedRecord& r) {
    if (*p == endOfFileMark) return 0;
    const Masks m = classify<tell>(p);
    if (m.lineFeeds == 0) return 0;
    // A line of 16 characters or fewer (its CR dropped, a field missing) is
    // the reference path's. In a longer one the CR is in the cost text.
    const int lineEnd = lowestBit(m.lineFeeds);
    constexpr int costAt = 16;
    if (lineEnd <= costAt) return 0;
    // The cost's digits start at offset 16, as a program writes the columns,
    // or after a run of blanks, as a hand-written file has them; anything
    // else after the blanks (a sign, another white space, the line's end) is
    // the reference path's.
    const char* cost = p + costAt;
    std::uint32_t costDigits = m.digits >> costAt;  // bit 0 for the cost's first byte
    if ((costDigits & 1) == 0) {
        const int start = lowestBit(~m.spaces & from(costAt));  // at most lineEnd
        costDigits = m.digits >> start;
        if ((costDigits & 1) == 0) return 0;
        cost = p + start;
    }
    if (!fixedColumns(p, m, r.darab, r.ertek)) return 0;
    r.faj = p;
    r.fajLength = 10;
    // The digits end before the line feed; the rest of the line does not count.
    const int costLength = lowestBit(~costDigits);
    r.koltseg = digits16(cost, costLength);
    if constexpr (tell) {
        const int costEnd = static_cast<int>(cost - p) + costLength;
        // The columns' digits start after their blanks; a column of blanks
        // alone reads as 0 but is an empty field, not exact.
        const std::uint32_t pieces = m.digits & 0x0C00u;
        const std::uint32_t value = m.digits & 0xF000u;
        r.exact = costEnd == contentEnd(p, lineEnd) && costLength <= 9 && pieces != 0 && value != 0;
        const int piecesAt = pieces != 0 ? lowestBit(pieces) : 12;
        const int valueAt = value != 0 ? lowestBit(value) : costAt;
        r.digits[0] = p + piecesAt;
        r.digitCount[0] = 12 - piecesAt;
        r.digits[1] = p + valueAt;
        r.digitCount[1] = costAt - valueAt;
        r.digits[2] = cost;
        r.digitCount[2] = costLength;
        constexpr std::uint32_t kind = 0x3FF;
        r.kindHigh = m.high & kind;
        r.kindControl = (m.controls & kind) != 0;
        r.kindBlank = (m.spaces & kind) == kind;
    }
    return static_cast<std::size_t>(lineEnd) + 1;
}

template <bool tell = false>
FAST_PATH_INLINE std::size_t parseSpaced(const char* p, ParsedRecord& r) {
    if (*p == endOfFileMark) return 0;
    const Masks m = classify<tell>(p);
    if (m.lineFeeds == 0) return 0;
    const int lineEnd = lowestBit(m.lineFeeds);
    // The three spaces that end kind, pieces and value, all before the line
    // feed (a kind holding a line feed is the reference path's), each
    // followed by a digit: no blank, sign or empty field.
    const std::uint32_t spaces = m.spaces & ((m.lineFeeds & (0u - m.lineFeeds)) - 1);  // below it
    std::uint32_t later = spaces;
    int end[3];
    for (int& at : end) {
        if (later == 0) return 0;
        at = lowestBit(later);
        later &= later - 1;
    }
    const std::uint32_t nonDigits = ~m.digits;  // the line feed among them
    if (((spaces & ~later) << 1 & nonDigits) != 0) return 0;
    // Each number is the run of digits after its space; the rest of its
    // field does not count. The run ends at the line feed at the latest, so
    // the bits from its start on are never all clear.
    auto runFrom = [nonDigits](int begin) { return lowestBit(nonDigits >> begin); };
    const int darabLength = runFrom(end[0] + 1);
    const int ertekLength = runFrom(end[1] + 1);
    const int koltsegLength = runFrom(end[2] + 1);
    if (darabLength > 16 || ertekLength > 16 || koltsegLength > 16) return 0;
    r.faj = p;
    r.fajLength = static_cast<std::size_t>(end[0]);
    if (darabLength <= 8 && ertekLength <= 8) {
        digits8x2(p + end[0] + 1, darabLength, p + end[1] + 1, ertekLength, r.darab, r.ertek);
    } else {
        r.darab = digits16(p + end[0] + 1, darabLength);
        r.ertek = digits16(p + end[1] + 1, ertekLength);
    }
    r.koltseg = digits16(p + end[2] + 1, koltsegLength);
    if constexpr (tell) {
        r.exact = end[0] > 0 && end[0] + 1 + darabLength == end[1] &&
                  end[1] + 1 + ertekLength == end[2] &&
                  end[2] + 1 + koltsegLength == contentEnd(p, lineEnd) && darabLength <= 9 &&
                  ertekLength <= 9 && koltsegLength <= 9;
        r.digits[0] = p + end[0] + 1;
        r.digitCount[0] = darabLength;
        r.digits[1] = p + end[1] + 1;
        r.digitCount[1] = ertekLength;
        r.digits[2] = p + end[2] + 1;
        r.digitCount[2] = koltsegLength;
        const std::uint32_t kind = (1u << end[0]) - 1;  // the kind ends before byte 31
        r.kindHigh = m.high & kind;
        r.kindControl = (m.controls & kind) != 0;
        r.kindBlank = (m.spaces & kind) == kind;
    }
    return static_cast<std::size_t>(lineEnd) + 1;
}

// NOLINTEND(portability-simd-intrinsics)

}  // namespace records_detail::parse

#endif

#endif
