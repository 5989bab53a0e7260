// An independent, plain model of the two layouts for the fuzz targets: it
// splits the whole input as a string and converts numbers with strtoll, to
// check the readers' records against.

#ifndef HELLO_FUZZ_MODEL_H
#define HELLO_FUZZ_MODEL_H

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <istream>
#include <sstream>
#include <string>

#include "chunked_buf.h"

// atoi's syntax; values beyond the int range held at its ends.
inline int modelNumber(const std::string& text) {
    long long v = std::strtoll(text.c_str(), nullptr, 10);  // stops at a NUL too
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// The text from p up to delim (consumed) or the end; more is false at the end.
inline std::string modelField(const std::string& in, std::size_t& p, char delim, bool& more) {
    std::size_t q = in.find(delim, p);
    if (q == std::string::npos) {
        more = false;
        std::string text = in.substr(p);
        p = in.size();
        return text;
    }
    std::string text = in.substr(p, q - p);
    p = q + 1;
    return text;
}

[[noreturn]] inline void fuzzFailure(const char* what) {
    std::cerr << "property broken: " << what << '\n';
    std::abort();
}

// Where a record would start, the end of the input or a DOS end-of-file mark
// (0x1A) ends it.
inline bool modelAtEnd(const std::string& in, std::size_t p) {
    return p == in.size() || in[p] == '\x1A';
}

// Runs check(stream, input, failAt) over the input read from a buffer that
// holds it whole, then through one that hands it out a few bytes at a time
// (or unbuffered, chunk 0) between guard bytes, so that field boundaries fall
// at refills, then through one that throws ReadError at byte failAt. failAt
// is ChunkedBuf::never for the first two.
template <class Check>
int checkAllBuffers(const uint8_t* data, std::size_t size, Check check) {
    const std::string input(data, data + size);
    std::istringstream whole(input);
    check(whole, input, ChunkedBuf::never);
    ChunkedBuf buf(input, size % 7, "\r\n 9-\x1A"[size % 6]);
    std::istream chunked(&buf);
    check(chunked, input, ChunkedBuf::never);
    if (size > 0) {
        const std::size_t failAt = (data[0] * 31u + data[size - 1]) % size;
        ChunkedBuf failing(input, size % 5, '\r', failAt);
        std::istream in(&failing);
        check(in, input, failAt);
    }
    return 0;
}

// A macro, as assert is: only a macro can quote the condition's text.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage)
#define FUZZ_CHECK(condition)                      \
    do {                                           \
        if (!(condition)) fuzzFailure(#condition); \
    } while (false)

#endif
