// libFuzzer target: fread over arbitrary bytes, read once from a buffer that
// holds them all and once through one that holds a few at a time.
//
// Properties: reading until abnorm ends within (bytes + 2) calls; no kind is
// longer than the input; fread throws nothing but std::out_of_range, and that
// only for a line shorter than 16 characters (after a final CR is dropped);
// every record equals the plain model's, the fields a short line does not
// reach keeping their earlier values.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <hello/records.h>
#include "model.h"
#include "test_support.h"

namespace {

void check(std::istream& in, const std::string& input) {
    const std::size_t size = input.size();
    std::size_t p = 0;  // the model's position

    adat d;
    d.faj = "elozo";
    for (std::size_t calls = 1;; ++calls) {
        FUZZ_CHECK(calls <= size + 2);
        const adat before = d;
        Statusz s = abnorm;
        bool thrown = false;
        try {
            fread(in, s, d);
        } catch (const std::out_of_range&) {
            thrown = true;
        } catch (...) {
            fuzzFailure("fread threw something other than std::out_of_range");
        }
        if (s == abnorm) {
            FUZZ_CHECK(!thrown);
            FUZZ_CHECK(p == input.size());
            FUZZ_CHECK(d == before);
            break;
        }
        FUZZ_CHECK(p < input.size());
        FUZZ_CHECK(d.faj.size() <= size);

        bool more = true;
        std::string line = modelField(input, p, '\n', more);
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
    return checkBothBuffers(data, size, check);
}
