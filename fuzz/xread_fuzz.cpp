// libFuzzer target: xread over arbitrary bytes, read once from a buffer that
// holds them all and once through one that holds a few at a time.
//
// Properties: reading until abnorm ends within (bytes + 2) calls; no kind is
// longer than the input; every norm record equals the plain model's; an
// abnorm call leaves the record untouched.

#include <cstddef>
#include <cstdint>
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
        Statusz s = norm;
        xread(in, s, d);
        if (s == abnorm) {
            FUZZ_CHECK(p == input.size());
            FUZZ_CHECK(d == before);
            break;
        }
        FUZZ_CHECK(s == norm);
        FUZZ_CHECK(p < input.size());
        FUZZ_CHECK(d.faj.size() <= size);

        bool more = true;
        const std::string faj = modelField(input, p, ' ', more);
        const std::string darab = more ? modelField(input, p, ' ', more) : "";
        const std::string ertek = more ? modelField(input, p, ' ', more) : "";
        const std::string koltseg = more ? modelField(input, p, '\n', more) : "";
        FUZZ_CHECK(d.faj == faj);
        FUZZ_CHECK(d.darab == modelNumber(darab));
        FUZZ_CHECK(d.ertek == modelNumber(ertek));
        FUZZ_CHECK(d.koltseg == modelNumber(koltseg));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return checkBothBuffers(data, size, check);
}
