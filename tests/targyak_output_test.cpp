// The tool's output block: whatever the sizes of the pieces and however they
// are handed over (a string, the text to append to, room in the block), the
// bytes arrive whole and in order, in memory as in a file, as a plain stream
// would write them. The sizes are those around the block's 64 KiB and the
// room's 256 bytes, from a byte to several blocks.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "output.h"
#include "test_support.h"

namespace {

using targyak::Output;

constexpr std::size_t block = std::size_t{1} << 16;
constexpr std::size_t room = Output::mostRoom;

// Piece number i of n bytes, its bytes telling it from every other piece.
std::string piece(std::size_t i, std::size_t n) {
    std::string s(n, ' ');
    for (std::size_t k = 0; k < n; ++k)
        s[k] = static_cast<char>('a' + (i * 7 + k) % 26);
    return s;
}

enum class Way { write, text, room };

void hand(Output& out, const std::string& s, Way way) {
    switch (way) {
        case Way::write:
            out.write(s);
            break;
        case Way::text:
            out.text() += s;
            out.written();
            break;
        case Way::room: {
            char* p = out.room(s.size());
            s.copy(p, s.size());
            out.wrote(p + s.size());
            break;
        }
    }
}

// "" when got is want; otherwise where they part (the texts are too long to
// show).
std::string differs(const std::string& got, const std::string& want) {
    if (got == want) return "";
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    return std::to_string(got.size()) + " bytes, not " + std::to_string(want.size()) +
           "; the first difference at byte " + std::to_string(i);
}

std::string readAll(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TargyakOutputTest, PiecesOfEverySizeInOrder) {
    const std::vector<std::size_t> sizes = {1,        2,         room - 1,     room,
                                            room + 1, 1000,      block - room, block - 1,
                                            block,    block + 1, block + room, 3 * block + 7};
    // What the block holds before them.
    const std::vector<std::size_t> leads = {0,         1,     room - 1, block - room,
                                            block - 1, block, block + 1};
    for (std::size_t lead : leads) {
        for (std::size_t n : sizes) {
            for (Way way : {Way::write, Way::text, Way::room}) {
                if (way == Way::room && n > room) continue;
                SCOPED_TRACE("after " + std::to_string(lead) + " bytes, " + std::to_string(n) +
                             " bytes by way " + std::to_string(static_cast<int>(way)));
                // What a plain stream makes of the same pieces.
                std::ostringstream plain;
                const std::string pieces[] = {piece(0, lead), piece(1, n), piece(2, n),
                                              piece(3, 3)};
                for (const std::string& p : pieces)
                    plain << p;

                std::string memory;
                std::size_t toMemorySize = 0;
                TempFile file("");
                std::FILE* f = std::fopen(file.name().c_str(), "wb");
                ASSERT_NE(f, nullptr);
                {
                    Output toMemory(memory);
                    Output toFile(f);
                    for (Output* out : {&toMemory, &toFile}) {
                        hand(*out, pieces[0], Way::write);
                        hand(*out, pieces[1], way);
                        hand(*out, pieces[2], way);
                        hand(*out, pieces[3], Way::room);
                        // In memory, what has been handed over so far.
                        if (out == &toMemory) toMemorySize = out->size();
                        EXPECT_TRUE(out->flush());
                    }
                }
                std::fclose(f);  // NOLINT(cppcoreguidelines-owning-memory)
                EXPECT_EQ(differs(memory, plain.str()), "");
                EXPECT_EQ(toMemorySize, plain.str().size());
                EXPECT_EQ(differs(readAll(file.name()), plain.str()), "");
            }
        }
    }
}

// Gathered in memory first, then sent on to a file, then written there.
TEST(TargyakOutputTest, MemoryThenFile) {
    for (std::size_t n : {std::size_t{1}, room, block - 1, block, block + 1}) {
        SCOPED_TRACE(n);
        std::string memory;
        TempFile file("");
        std::FILE* f = std::fopen(file.name().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string first = piece(0, n);
        const std::string held = piece(1, 5);
        const std::string later = piece(2, n);
        {
            Output out(memory);
            hand(out, first, Way::write);
            hand(out, held, Way::room);
            out.sendTo(f);
            EXPECT_TRUE(memory.empty());
            hand(out, later, Way::text);
            EXPECT_TRUE(out.flush());
        }
        std::fclose(f);  // NOLINT(cppcoreguidelines-owning-memory)
        std::string all = first;
        all += held;
        all += later;
        EXPECT_EQ(differs(readAll(file.name()), all), "");
    }
}

}  // namespace
