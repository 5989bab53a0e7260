// libFuzzer target: the readers' fast path against their reference path.
// The first byte picks the reader (its low bit: fread or xread) and the size
// of the chunks the stream buffer hands out (64 and more, where the fast path
// takes records; 0 holds the input whole); the rest is the text.
//
// Property: read in lock step until abnorm, the public reader (fast path
// first) and the reference path alone give the same status, record,
// exception and stream state after every call.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include <hello/records.h>
#include "model.h"
#include "record_fast_path.h"
#include "test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool fixed = (data[0] & 1) == 0;
    const std::size_t chunk = data[0] >> 1 == 0 ? size : 63 + (data[0] >> 1);
    // libFuzzer's bytes as the text's characters.
    const std::string text(reinterpret_cast<const char*>(data) + 1,  // NOLINT(*-reinterpret-cast)
                           size - 1);

    std::istringstream reference(text);
    ChunkedBuf buf(text, chunk);
    std::istream in(&buf);
    ReadStep expected;
    ReadStep actual;
    expected.record = actual.record = rec("elozo", 7, 8, 9);
    for (std::size_t call = 0; call <= text.size() + 2; ++call) {
        expected = readStep(fixed ? records_detail::freadReference : records_detail::xreadReference,
                            reference, expected);
        actual = readStep(fixed ? Reader(fread) : Reader(xread), in, actual);
        FUZZ_CHECK(actual.status == expected.status);
        FUZZ_CHECK(actual.record == expected.record);
        FUZZ_CHECK(actual.outOfRange == expected.outOfRange);
        FUZZ_CHECK(actual.state == expected.state);
        if (expected.status == abnorm) return 0;
    }
    fuzzFailure("the reader did not report abnorm");
}
