// An independent, plain model of the two layouts for the fuzz targets: it
// splits the whole input as a string and converts numbers with strtoll, to
// check the readers' records against.

#ifndef HELLO_FUZZ_MODEL_H
#define HELLO_FUZZ_MODEL_H

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

#define FUZZ_CHECK(condition)                      \
    do {                                           \
        if (!(condition)) fuzzFailure(#condition); \
    } while (false)

#endif
