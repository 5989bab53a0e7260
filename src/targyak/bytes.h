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

// The length of a kind of 10 bytes (a full fixed column) without its
// trailing blanks, without a branch a byte: the number of blanks varies
// from line to line and would be mispredicted.
inline std::size_t paddedLength10(const char* kind) {
    // The first eight bytes as one word, byte i in bits 8i to 8i+7 whatever
    // the machine's byte order; high bit set where the byte is not a blank.
    std::uint64_t x = 0;
    for (unsigned i = 0; i < 8; ++i)
        x |= std::uint64_t{static_cast<unsigned char>(kind[i])} << (8 * i);
    const std::uint64_t filled = ~zeroBytes(x ^ (' ' * ones)) & highs;
    std::size_t head = 0;
#if defined(__GNUC__)
    head = filled == 0 ? 0 : (64 - static_cast<std::size_t>(__builtin_clzll(filled))) / 8;
#else
    for (std::uint64_t f = filled; f != 0; f >>= 8)
        ++head;
#endif
    return kind[9] != ' ' ? 10 : kind[8] != ' ' ? 9 : head;
}

}  // namespace targyak::bytes

#endif
