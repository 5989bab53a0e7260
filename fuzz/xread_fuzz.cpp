// libFuzzer target: xread over arbitrary bytes, read from a buffer that holds
// them all, through one that holds a few at a time, and through one that
// fails at some byte.
//
// Properties: reading until abnorm ends within (bytes + 2) calls, at the end
// of the input or at a DOS end-of-file mark where a record would start; no
// kind is longer than the input; every norm record equals the plain model's;
// an abnorm call leaves the record untouched; the stream's flags after each
// call are those of the model; a read error gives abnorm, badbit and the
// record untouched.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>

#include <hello/records.h>
#include "model.h"
#include "test_support.h"

namespace {

void check(std::istream& in, const std::string& input, std::size_t failAt) {
    const std::size_t size = input.size();
    std::size_t p = 0;  // the model's position

    adat d;
    d.faj = "elozo";
    for (std::size_t calls = 1;; ++calls) {
        FUZZ_CHECK(calls <= size + 2);
        const adat before = d;
        Statusz s = norm;
        xread(in, s, d);

        const std::size_t start = p;
        const bool atEnd = modelAtEnd(input, p);
        bool more = !atEnd;
        const std::string faj = more ? modelField(input, p, ' ', more) : "";
        const std::string darab = more ? modelField(input, p, ' ', more) : "";
        const std::string ertek = more ? modelField(input, p, ' ', more) : "";
        const std::string koltseg = more ? modelField(input, p, '\n', more) : "";
        if (failAt < size && failAt >= start && failAt < (atEnd ? start + 1 : p)) {
            FUZZ_CHECK(s == abnorm && d == before);
            FUZZ_CHECK(in.rdstate() == std::ios::badbit);
            s = norm;
            xread(in, s, d);
            FUZZ_CHECK(s == abnorm && d == before);
            FUZZ_CHECK(in.rdstate() == (std::ios::badbit | std::ios::failbit));
            break;
        }
        if (atEnd) {
            FUZZ_CHECK(s == abnorm && d == before);
            FUZZ_CHECK(in.rdstate() == (std::ios::eofbit | std::ios::failbit));
            break;
        }
        FUZZ_CHECK(s == norm);
        FUZZ_CHECK(in.rdstate() == (more ? std::ios::goodbit : std::ios::eofbit));
        FUZZ_CHECK(d.faj.size() <= size);
        FUZZ_CHECK(d.faj == faj);
        FUZZ_CHECK(d.darab == modelNumber(darab));
        FUZZ_CHECK(d.ertek == modelNumber(ertek));
        FUZZ_CHECK(d.koltseg == modelNumber(koltseg));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return checkAllBuffers(data, size, check);
}
