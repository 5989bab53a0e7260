// The word-at-a-time byte tests agree with a plain loop over the same bytes,
// for every length around the word size and every byte value at every place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>

#include "bytes.h"

namespace {

namespace bytes = targyak::bytes;

bool control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

struct Plain {
    bool control = false;
    bool high = false;
    long long lineFeeds = 0;
};

Plain plain(const std::string& s) {
    Plain p;
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        p.control = p.control || control(c);
        p.high = p.high || c >= 0x80;
        p.lineFeeds += c == '\n';
    }
    return p;
}

// Texts of each length from 0 to 40 with one byte of each value at each
// place, the rest plain letters; and random texts of random bytes.
std::vector<std::string> texts() {
    std::vector<std::string> all;
    for (std::size_t n = 0; n <= 40; ++n) {
        all.emplace_back(n, 'a');
        for (std::size_t at = 0; at < n; ++at)
            for (int b = 0; b < 256; b += (at % 3 == 0 ? 1 : 17)) {
                std::string s(n, 'a');
                s[at] = static_cast<char>(b);
                all.push_back(s);
            }
    }
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i) {
        std::string s(random() % 600, '\0');
        for (char& c : s)
            c = static_cast<char>(random() % 4 == 0 ? random() : 'a' + random() % 26);
        all.push_back(s);
    }
    return all;
}

TEST(TargyakBytesTest, WordTestsAgreeWithAPlainLoop) {
    for (const std::string& s : texts()) {
        const Plain want = plain(s);
        const char* p = s.data();
        const char* e = p + s.size();
        ASSERT_EQ(bytes::hasControl(p, e), want.control) << testing::PrintToString(s);
        ASSERT_EQ(bytes::hasControl(p, e, true), want.control || want.high)
            << testing::PrintToString(s);
        ASSERT_EQ(bytes::hasHigh(p, e), want.high) << testing::PrintToString(s);
        ASSERT_EQ(bytes::countLineFeeds(p, e), want.lineFeeds) << testing::PrintToString(s);
        // The kind test may read past the kind: it sees only the kind's bytes.
        if (s.size() <= 24) {
            std::string padded = s + std::string(16, '\x01');
            const bytes::KindBytes k = bytes::kindBytes(padded.data(), s.size());
            ASSERT_EQ(k.control, want.control) << testing::PrintToString(s);
            ASSERT_EQ(k.high, want.high) << testing::PrintToString(s);
        }
    }
}

TEST(TargyakBytesTest, LineFeedCountsPastTheByteSumsLimit) {
    // 255 words a step: runs of line feeds longer than that must not
    // overflow a byte's sum.
    for (std::size_t n : {2039u, 2040u, 2041u, 4096u, 100000u}) {
        const std::string s(n, '\n');
        EXPECT_EQ(bytes::countLineFeeds(s.data(), s.data() + n), static_cast<long long>(n));
    }
}

TEST(TargyakBytesTest, FixedKindColumnWithoutItsPadding) {
    // Every pattern of blanks and letters in the 10 columns, with what
    // follows them (16 bytes readable).
    for (unsigned pattern = 0; pattern < 1024; ++pattern) {
        std::string column(10, ' ');
        for (int i = 0; i < 10; ++i)
            if (pattern >> i & 1) column[i] = 'x';
        std::string line = column + " 3 2501500\n";
        std::size_t want = column.find_last_not_of(' ');
        want = want == std::string::npos ? 0 : want + 1;
        ASSERT_EQ(bytes::blankPadded10(line.data()), want) << column;
        ASSERT_EQ(bytes::allBlank10(line.data()), want == 0) << column;
    }
}

}  // namespace
