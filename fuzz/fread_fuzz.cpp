// libFuzzer target: fread over arbitrary bytes, read from a buffer that holds
// them all, through one that holds a few at a time, and through one that
// fails at some byte.
//
// Properties: reading until abnorm ends within (bytes + 2) calls, at the end
// of the input or at a DOS end-of-file mark where a line would start; no kind
// is longer than the input; fread throws nothing but std::out_of_range, and
// that only for a line shorter than 16 characters (after a final CR is
// dropped); every record equals the plain model's, the fields a short line
// does not reach keeping their earlier values; the stream's flags after each
// call are those of the model; a read error gives abnorm, badbit and the
// record untouched.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <stdexcept>
#include <string>

#include <hello/records.h>
#include "model.h"
#include "test_support.h"

namespace {

// One call; false when it threw something other than std::out_of_range.
bool call(std::istream& in, Statusz& s, adat& d, bool& outOfRange) {
    outOfRange = false;
    try {
        fread(in, s, d);
    } catch (const std::out_of_range&) {
        outOfRange = true;
    } catch (...) {
        return false;
    }
    return true;
}

void check(std::istream& in, const std::string& input, std::size_t failAt) {
    const std::size_t size = input.size();
    std::size_t p = 0;  // the model's position

    adat d;
    d.faj = "elozo";
    for (std::size_t calls = 1;; ++calls) {
        FUZZ_CHECK(calls <= size + 2);
        const adat before = d;
        Statusz s = norm;
        bool thrown = false;
        FUZZ_CHECK(call(in, s, d, thrown));

        const std::size_t start = p;
        const bool atEnd = modelAtEnd(input, p);
        bool more = true;
        std::string line = atEnd ? "" : modelField(input, p, '\n', more);
        if (failAt < size && failAt >= start && failAt < (atEnd ? start + 1 : p)) {
            FUZZ_CHECK(s == abnorm && !thrown && d == before);
            FUZZ_CHECK(in.rdstate() == std::ios::badbit);
            s = norm;
            FUZZ_CHECK(call(in, s, d, thrown));
            FUZZ_CHECK(s == abnorm && !thrown && d == before);
            FUZZ_CHECK(in.rdstate() == (std::ios::badbit | std::ios::failbit));
            break;
        }
        if (atEnd) {
            FUZZ_CHECK(s == abnorm && !thrown && d == before);
            FUZZ_CHECK(in.rdstate() == (std::ios::eofbit | std::ios::failbit));
            break;
        }
        FUZZ_CHECK(s == norm);
        FUZZ_CHECK(in.rdstate() == (more ? std::ios::goodbit : std::ios::eofbit));
        FUZZ_CHECK(d.faj.size() <= size);

        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t n = line.size();
        FUZZ_CHECK(thrown == (n < 16));
        FUZZ_CHECK(d.faj == line.substr(0, 10));
        FUZZ_CHECK(d.darab == (n >= 10 ? modelNumber(line.substr(10, 2)) : before.darab));
        FUZZ_CHECK(d.ertek == (n >= 12 ? modelNumber(line.substr(12, 4)) : before.ertek));
        FUZZ_CHECK(d.koltseg == (n >= 16 ? modelNumber(line.substr(16)) : before.koltseg));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return checkAllBuffers(data, size, check);
}
