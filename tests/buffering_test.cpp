// Both readers give the same records however the stream buffers its bytes:
// a whole text at once, a few bytes at a time (every field boundary at some
// refill), or no buffer at all; and they read no byte outside the get area,
// which the buffer surrounds with bytes that would change a record.

#include <gtest/gtest.h>

#include <istream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <hello/records.h>
#include "chunked_buf.h"
#include "test_support.h"

namespace {

// Every call until abnorm, each with the flags it left.
std::vector<ReadStep> steps(Reader read, std::istream& in) {
    std::vector<ReadStep> result;
    ReadStep last;
    for (int call = 0; call < 100 && (call == 0 || last.status == norm); ++call) {
        last = readStep(read, in, last);
        result.push_back(last);
    }
    return result;
}

const std::string inputs[] = {
    "alma 3 250 1500\nkorte 2 100 900\n",
    "alma 3 250 1500\r\nkorte 2 100 900",
    "alma  3 250 1500\n\nkorte 2 100 900\n",
    "alma 3 250\nkorte 2 100 900\nszilva 1 50 60\n",
    "k   +12 -0034 \t\t99999999999999 Ft\n",
    "alma 3",
    "alma       3 2501500\nkorte      2 100 900\n",
    "alma       3 250\r\nalma\nalmafakort 3\n\nkorte      2 100 900 Ft\r\n",
    "alma      -3 +25 -2147483649\nalma      7x7x  7x",
    "\n\r\n\r\r\n",
    "alma 3 250 1500\r\n\x1A",
    "alma       3 2501500\n\x1Akorte      2 100 900\n",
    "",
};

TEST(BufferingTest, ReadersGiveTheSameRecordsWhateverTheBuffering) {
    for (Reader read : {Reader(fread), Reader(xread)}) {
        for (const std::string& input : inputs) {
            std::istringstream whole(input);
            const std::vector<ReadStep> expected = steps(read, whole);
            for (std::size_t chunk : {0, 1, 2, 3, 5, 16}) {
                for (char guard : {'\r', '\n', ' ', '9', '-', '\x1A'}) {
                    SCOPED_TRACE((read == Reader(fread) ? "fread, chunk " : "xread, chunk ") +
                                 std::to_string(chunk) + ", guard byte " + std::to_string(guard) +
                                 ", input \"" + input + "\"");
                    ChunkedBuf buf(input, chunk, guard);
                    std::istream in(&buf);
                    EXPECT_EQ(steps(read, in), expected);
                    EXPECT_EQ(in.rdstate(), whole.rdstate());
                }
            }
        }
    }
}

}  // namespace
