// The tool's positioned stream buffer: the bytes of each record and where it
// starts, whatever the size of the buffer's fills; and a read error part-way
// through a file, which check reports as trouble after the findings before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <hello/records.h>

#include "check.h"
#include "failing_text.h"
#include "output.h"
#include "source.h"
#include "test_support.h"

namespace {

struct Taken {
    std::string bytes;
    long long line, column;
    bool operator==(const Taken& o) const {
        return bytes == o.bytes && line == o.line && column == o.column;
    }
};

void PrintTo(const Taken& t, std::ostream* os) {
    *os << "{" << testing::PrintToString(t.bytes) << " at " << t.line << ":" << t.column << "}";
}

// Every record of text as the reader took it, through a buffer of the size;
// with a head of that many bytes looked at first (0: none).
std::vector<Taken> takeAll(const std::string& text, void (*reader)(std::istream&, Statusz&, adat&),
                           std::size_t bufferSize, std::size_t head = 0) {
    TempFile file(text);
    std::string reason;
    targyak::File f = targyak::openData(file.name(), reason);
    std::vector<Taken> taken;
    {
        targyak::Source source(f.get(), bufferSize);
        if (head > 0) {
            bool whole = false;
            EXPECT_EQ(source.head(head, whole), text.substr(0, head));
            EXPECT_EQ(whole, head >= text.size());
        }
        std::istream in(&source);
        adat d;
        Statusz s = norm;
        for (;;) {
            source.markRecord();
            try {
                reader(in, s, d);
            } catch (const std::out_of_range&) {
                s = norm;
            }
            if (s == abnorm) break;
            std::string_view raw = source.record();
            taken.push_back({std::string(raw), source.recordLine(), source.recordColumn()});
        }
    }
    return taken;
}

TEST(TargyakSourceTest, RecordsAndPlacesAcrossRefills) {
    const std::string spaced = "alma 3 250 1500\r\nkorte 2 100\nszilva 1 2 3\n\n\ndio 1 2 3";
    const std::vector<Taken> spacedTaken = {{"alma 3 250 1500\r\n", 1, 1},
                                            {"korte 2 100\nszilva 1 2 3\n", 2, 1},
                                            {"\n\ndio 1 2 3", 4, 1}};
    const std::string fixed = "alma       3 2501500\nshort\n\nkorte      2 100 900";
    const std::vector<Taken> fixedTaken = {{"alma       3 2501500\n", 1, 1},
                                           {"short\n", 2, 1},
                                           {"\n", 3, 1},
                                           {"korte      2 100 900", 4, 1}};
    for (std::size_t size : {1, 2, 3, 5, 16, 1 << 16}) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        EXPECT_EQ(takeAll(spaced, xread, size), spacedTaken);
        EXPECT_EQ(takeAll(fixed, fread, size), fixedTaken);
    }
}

// Where each record starts, against a plain count of the line feeds before
// it: records of varying length between runs of empty lines, and a run of
// line feeds long enough that a lane of the count's vector fills up many
// times over, counted at once (one fill of the largest buffer holds it all)
// and placing the records after it.
TEST(TargyakSourceTest, LinesCountedOverLongRuns) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += std::string(static_cast<std::size_t>(i % 7), '\n');
        text += "alma " + std::to_string(i) + " 2 " +
                std::string(static_cast<std::size_t>(i % 40 + 1), '9') + "\n";
    }
    text += std::string(20000, '\n') + "dio 1 2 3\nalma 1 2 3\n";
    for (std::size_t size : {7, 64, 1000, 1 << 16}) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        std::size_t offset = 0;
        for (const Taken& t : takeAll(text, xread, size)) {
            const std::string_view before(text.data(), offset);
            const std::size_t lastLineFeed = before.rfind('\n');
            const std::size_t lineStart =
                lastLineFeed == std::string_view::npos ? 0 : lastLineFeed + 1;
            ASSERT_EQ(t.line, std::count(before.begin(), before.end(), '\n') + 1) << offset;
            ASSERT_EQ(t.column, static_cast<long long>(offset - lineStart) + 1) << offset;
            offset += t.bytes.size();
        }
        EXPECT_EQ(offset, text.size());
    }
}

// The first bytes looked at before the records (to detect the layout) are
// then handed out as usual: the same records at the same places, however
// the head and the buffer's fills divide the file.
TEST(TargyakSourceTest, HeadThenRecords) {
    std::string spaced;
    for (int i = 0; i < 3000; ++i)
        spaced += "alma" + std::to_string(i) + " 3 250 " + std::to_string(i * 7) + "\n";
    spaced += "korte 2 100\nszilva 1 2 3\n\ndio 1 2 3";
    const std::vector<Taken> expected = takeAll(spaced, xread, 1 << 16);
    for (std::size_t size : {16, 1000, 1 << 16}) {
        for (std::size_t head : {1, 999, 4096, 70000, 1 << 20}) {
            SCOPED_TRACE("buffer of " + std::to_string(size) + ", head of " + std::to_string(head));
            EXPECT_EQ(takeAll(spaced, xread, size, head), expected);
        }
    }
    // Over bytes in memory: the head is their beginning.
    targyak::Source memory(std::string_view("alma 3 250 1500\n"));
    bool whole = false;
    EXPECT_EQ(memory.head(4, whole), "alma");
    EXPECT_FALSE(whole);
    EXPECT_EQ(memory.head(100, whole), "alma 3 250 1500\n");
    EXPECT_TRUE(whole);
}

// The progress callback hears of the reading at record starts, about every
// step, from the first record on.
TEST(TargyakSourceTest, Progress) {
    std::string text;
    std::vector<long long> starts;
    for (int i = 0; i < 500; ++i) {
        starts.push_back(static_cast<long long>(text.size()));
        text += "k" + std::string(static_cast<std::size_t>(i % 17), 'x') + " 1 2 3\n";
    }
    targyak::Source source(text);
    std::vector<long long> heard;
    source.onProgress([&](long long offset) { heard.push_back(offset); }, 1000);
    targyak::Summary summary;
    std::string reason;
    targyak::checkSource(
        source, targyak::ExamineSettings{targyak::Layout::spaced}, false,
        [](const targyak::Finding&) {}, summary, reason);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), 0);
    for (std::size_t i = 1; i < heard.size(); ++i) {
        EXPECT_GE(heard[i] - heard[i - 1], 1000);
        EXPECT_LT(heard[i] - heard[i - 1], 1000 + 30);  // no record is longer than 30 bytes
    }
    for (long long offset : heard)
        EXPECT_TRUE(std::binary_search(starts.begin(), starts.end(), offset)) << offset;
    EXPECT_GT(heard.back(), static_cast<long long>(text.size()) - 1030);
}

#ifdef __GLIBC__

TEST(TargyakCheckTest, ReadErrorPartWayIsTrouble) {
    for (auto [layout, head] :
         {std::pair{targyak::Layout::fixed, false}, std::pair{targyak::Layout::spaced, false},
          std::pair{targyak::Layout::fixed, true}, std::pair{targyak::Layout::spaced, true}}) {
        SCOPED_TRACE(head ? "with a head read first" : "without a head");
        FailingText text{layout == targyak::Layout::fixed ? "alma       3 2501500\nbad\n"
                                                          : "alma 3 250 1500\nbad 1\n"};
        cookie_io_functions_t io = {readFailing, nullptr, nullptr, nullptr};
        targyak::File f(fopencookie(&text, "r", io));  // NOLINT(cppcoreguidelines-owning-memory)
        ASSERT_NE(f, nullptr);
        std::string reason;
        std::string report;
        targyak::Summary summary;
        targyak::Source source(f.get());
        if (head) {
            // The error is met while the head is read, and reported where
            // the records reach it, as without.
            bool whole = true;
            EXPECT_EQ(source.head(1 << 16, whole), text.text);
            EXPECT_FALSE(whole);
        }
        targyak::ExamineSettings settings;
        settings.layout = layout;
        EXPECT_EQ(targyak::checkSource(
                      source, settings, false,
                      [&](const targyak::Finding& found) {
                          report += targyak::findingLine("data.txt", found, false) + "\n";
                      },
                      summary, reason),
                  targyak::Outcome::trouble);
        // The line where the failed read was: the next record's, or the one
        // the reader was inside.
        EXPECT_EQ(reason, layout == targyak::Layout::fixed
                              ? "read error at line 3: Input/output error"
                              : "read error at line 2: Input/output error");
        // The short record before the error has been reported; no record is
        // made of what the failed read left.
        EXPECT_EQ(report, layout == targyak::Layout::fixed
                              ? "data.txt:2:4: error: line of 3 characters; a record needs at "
                                "least 16: kind (10), pieces (2), value (4)\n"
                              : "");
    }
}
#endif

}  // namespace
