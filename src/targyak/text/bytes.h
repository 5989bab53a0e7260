// Byte tests eight bytes at a time, for the tool's hot loops: a record's
// bytes are mostly plain ASCII, and a test of a word a step finds the rare
// byte that needs a closer look without a branch a byte. Each has a plain
// loop beside it in the tests that it must agree with.
//
// The tricks: a byte of x ^ (c * ones) is zero exactly where x holds c; and
// for n up to 0x80, a byte below n shows its high bit in (x - n * ones) & ~x
// (a borrow only crosses into the next byte from a byte that already shows).

#ifndef TARGYAK_BYTES_H
#define TARGYAK_BYTES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace targyak::bytes {

constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t highs = 0x8080808080808080u;
constexpr std::uint64_t lows = 0x7F7F7F7F7F7F7F7Fu;

inline std::uint64_t load(const char* p) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, 8);
    return x;
}

// High bit set in each byte of x that is below n (n at most 0x80), and
// possibly in bytes above a byte that is; zero exactly when none is.
constexpr std::uint64_t below(std::uint64_t x, unsigned n) {
    return (x - n * ones) & ~x & highs;
}

// High bit set in each byte of x that is zero, and nowhere else: adding
// 0x7F to a byte's low seven bits sets its high bit unless they are zero,
// and no carry crosses bytes.
constexpr std::uint64_t zeroBytes(std::uint64_t x) {
    return ~(((x & lows) + lows) | x) & highs;
}

// Whether the word holds a control byte: below 0x20, or DEL (0x7F).
constexpr bool anyControl(std::uint64_t x) {
    return (below(x, 0x20) | zeroBytes(x ^ (0x7F * ones))) != 0;
}

// Whether the word holds a byte above 0x7F.
constexpr bool anyHigh(std::uint64_t x) {
    return (x & highs) != 0;
}

// Whether [p, e) holds a control byte (below 0x20, or DEL), or, with
// orHigh, a byte above 0x7F. Whole words, the last one ending with the text
// (it may overlap the one before).
inline bool hasControl(const char* p, const char* e, bool orHigh = false) {
    const std::uint64_t high = orHigh ? highs : 0;
    auto found = [high](const char* at) {
        const std::uint64_t x = load(at);
        return anyControl(x) || (x & high) != 0;
    };
    if (e - p >= 8) {
        for (; e - p > 8; p += 8)
            if (found(p)) return true;
        return found(e - 8);
    }
    for (; p != e; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F || (orHigh && c >= 0x80)) return true;
    }
    return false;
}

// Whether [p, e) holds a byte above 0x7F.
inline bool hasHigh(const char* p, const char* e) {
    if (e - p >= 8) {
        std::uint64_t any = 0;
        for (; e - p > 8; p += 8)
            any |= load(p);
        return anyHigh(any | load(e - 8));
    }
    for (; p != e; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return true;
    return false;
}

// What a kind of n bytes at p holds, told by words: whether a control
// byte, whether a byte above 0x7F. The caller guarantees that 8 bytes from
// p on may be read when n is below 8 (the bytes after the kind are masked).
struct KindBytes {
    bool control;
    bool high;
};
inline KindBytes kindBytes(const char* p, std::size_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (n < 8) {  // the kind's bytes are the word's low ones
        // The bytes after the kind become 'A', which is neither.
        const std::uint64_t keep = n == 0 ? 0 : ~std::uint64_t{0} >> (8 * (8 - n));
        const std::uint64_t x = (load(p) & keep) | (0x41 * ones & ~keep);
        return {anyControl(x), anyHigh(x)};
    }
    if (n <= 16) {
        const std::uint64_t a = load(p);
        const std::uint64_t b = load(p + n - 8);
        return {anyControl(a) || anyControl(b), anyHigh(a | b)};
    }
#endif
    return {hasControl(p, p + n), hasHigh(p, p + n)};
}

// Whether the 10 bytes at p are all blanks (a fixed kind column left empty).
inline bool allBlank10(const char* p) {
    return load(p) == ' ' * ones && p[8] == ' ' && p[9] == ' ';
}

// The number of line feeds in [p, e). Each line feed leaves a 1 in its
// byte of (zeroBytes(x ^ '\n' * ones) >> 7); the byte sums are added up
// every 255 words, before one could overflow.
inline long long countLineFeeds(const char* p, const char* e) {
    long long n = 0;
    while (e - p >= 8) {
        std::uint64_t sums = 0;
        for (int k = 0; k < 255 && e - p >= 8; ++k, p += 8)
            sums += zeroBytes(load(p) ^ ('\n' * ones)) >> 7;
        // Pairs of bytes into 16-bit lanes (each at most 510), then the
        // four lanes added in the top one.
        const std::uint64_t lanes =
            (sums & 0x00FF00FF00FF00FFu) + (sums >> 8 & 0x00FF00FF00FF00FFu);
        n += static_cast<long long>((lanes * 0x0001000100010001u) >> 48);
    }
    for (; p != e; ++p)
        n += *p == '\n';
    return n;
}

// The length of the 10 bytes at p (a full fixed kind column) without their
// trailing blanks, without a branch a byte: the number of blanks varies from
// line to line and would be mispredicted. 16 bytes from p on must be
// readable.
inline std::size_t blankPadded10(const char* p) {
#ifdef __SSE2__
    // NOLINTBEGIN(portability-simd-intrinsics)
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an unaligned load
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto blanks =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
    // NOLINTEND(portability-simd-intrinsics)
    const unsigned filled = ~blanks & 0x3FFu;  // bit i: byte i is not a blank
    return filled == 0 ? 0 : 32 - static_cast<std::size_t>(__builtin_clz(filled));
#else
    std::size_t n = 10;
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return n;
#endif
}

}  // namespace targyak::bytes

#endif
