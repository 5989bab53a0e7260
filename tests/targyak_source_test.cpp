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
#include <vector>

#include <hello/records.h>

#include "check.h"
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

// Every record of text as the reader took it, through a buffer of the size.
std::vector<Taken> takeAll(const std::string& text, void (*reader)(std::istream&, Statusz&, adat&),
                           std::size_t bufferSize) {
    TempFile file(text);
    std::string reason;
    targyak::File f = targyak::openData(file.name(), reason);
    std::vector<Taken> taken;
    {
        targyak::Source source(f.get(), bufferSize);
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

#ifdef __GLIBC__
// A C stream that hands out a text and then fails with EIO.
struct FailingText {
    std::string text;
    std::size_t next = 0;
};

ssize_t readFailing(void* cookie, char* buf, std::size_t size) {
    auto* t = static_cast<FailingText*>(cookie);
    if (t->next == t->text.size()) {
        errno = EIO;
        return -1;
    }
    std::size_t n = std::min(size, t->text.size() - t->next);
    std::copy_n(t->text.data() + t->next, n, buf);
    t->next += n;
    return static_cast<ssize_t>(n);
}

TEST(TargyakCheckTest, ReadErrorPartWayIsTrouble) {
    for (targyak::Layout layout : {targyak::Layout::fixed, targyak::Layout::spaced}) {
        FailingText text{layout == targyak::Layout::fixed ? "alma       3 2501500\nbad\n"
                                                          : "alma 3 250 1500\nbad 1\n"};
        cookie_io_functions_t io = {readFailing, nullptr, nullptr, nullptr};
        targyak::File f(fopencookie(&text, "r", io));  // NOLINT(cppcoreguidelines-owning-memory)
        ASSERT_NE(f, nullptr);
        std::string reason;
        std::string report;
        targyak::Summary summary;
        targyak::Source source(f.get());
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
