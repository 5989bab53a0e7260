// The readers' fast path gives exactly what the reference path gives: the
// same status, record, exception and stream state after every call, over
// many random records that are nearly valid or not valid at all, whether
// the stream buffer holds the text whole, hands it out in chunks around the
// fast path's thresholds or has no buffer at all. An SSE2 build has the fast
// path, and it takes its share of the records, hand-written ones too.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef __unix__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <hello/records.h>
#include "chunked_buf.h"
#include "record_fast_path.h"
#include "test_support.h"

namespace {

using records_detail::fastPathRoom;

// Where the fast path must be built: every SSE2 build but the one that reads
// the get area through the buffer's public interface alone (get_area.h). Its
// parsers are built there too, though the readers never call them.
#ifdef __SSE2__
constexpr bool parsersBuilt = true;
#else
constexpr bool parsersBuilt = false;
#endif
#ifdef HELLO_PORTABLE_GET_AREA
constexpr bool fastPathExpected = false;
#else
constexpr bool fastPathExpected = parsersBuilt;
#endif

// Random record texts of both layouts: mostly common records, with faults
// mixed in (signs, blanks, tabs, CRs, empty and long fields, 0x1A, stray
// line feeds, missing line ends) and lines on both sides of the 32 bytes the
// fast path classifies at once.
class RecordGenerator {
public:
    explicit RecordGenerator(unsigned seed) : random_(seed) {}

    std::string text(bool fixed) {
        std::string t;
        for (int n = pick(40) + 1; n > 0; --n)
            t += mutate(!fixed ? spacedLine() : chance(3) ? handWrittenLine() : fixedLine());
        if (chance(8)) t.pop_back();  // no final line feed, or a final byte less
        return t;
    }

private:
    int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
    bool chance(int oneIn) { return pick(oneIn) == 0; }

    char special() {
        // The digits' neighbours '/' and ':' among them.
        static const char bytes[] = " \t\r\n+-09/:x\x1A\xFF";
        return bytes[pick(sizeof bytes)];  // the closing NUL too
    }

    std::string kind(int length) {
        static const char letters[] = "abcdeghijklmnoprstuvz";
        std::string k;
        for (int i = 0; i < length; ++i)
            k += chance(30) ? special() : letters[pick(sizeof letters - 1)];
        return k;
    }

    std::string digits(int n) {
        std::string d;
        for (int i = 0; i < n; ++i)
            d += static_cast<char>('0' + pick(10));
        return d;
    }

    // A number field's text: mostly plain digits, up to 10 of them; now and
    // then something the fast path leaves alone.
    std::string number() {
        switch (pick(16)) {
            case 0:
                return "";
            case 1:
                return (chance(2) ? "-" : "+") + digits(pick(4) + 1);
            case 2:
                return std::string(pick(3) + 1, chance(2) ? ' ' : '\t') + digits(pick(4) + 1);
            case 3:
                return digits(pick(12) + 10);  // long, at and past the saturation
            case 4:
                return std::string(pick(12), '0') + digits(pick(6) + 1);
            case 5:
                return digits(pick(3) + 1) + special();
            default:
                return digits(pick(10) + 1);
        }
    }

    std::string lineEnd() {
        switch (pick(12)) {
            case 0:
                return "\r\n";
            case 1:
                return " Ft\n";
            case 2:
                return std::string(1, special()) + "\n";
            default:
                return "\n";
        }
    }

    std::string spacedLine() {
        std::string l = kind(chance(6) ? pick(60) : pick(11) + 1);
        for (int field = 0; field < 3; ++field)
            l += (chance(40) ? "  " : " ") + number();
        return l + lineEnd();
    }

    // Columns padded as a writer of the layout pads them, now and then too
    // narrow or too wide; the cost runs on to the line end.
    std::string fixedLine() {
        auto pad = [this](std::string s, std::size_t width) {
            if (chance(20)) return s;
            return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
        };
        std::string k = kind(pick(11));
        std::string l = k + std::string(10 - k.size(), ' ');
        if (chance(20)) l = kind(pick(16));
        l += pad(number().substr(0, 2), 2) + pad(number().substr(0, 4), 4);
        if (chance(8)) l += std::string(pick(50), 'x');
        return l + number() + lineEnd();
    }

    // Columns as a hand-written file has them: each number right-aligned
    // after a run of blanks of any length, from none to the whole column, and
    // the cost after 0 to 20 blanks, on both sides of the fast path's window.
    std::string handWrittenLine() {
        std::string k = kind(pick(11));
        std::string l = k + std::string(10 - k.size(), ' ');
        const int pieces = pick(3);
        const int value = pick(5);
        l += std::string(2 - pieces, ' ') + digits(pieces) + std::string(4 - value, ' ') +
             digits(value) + std::string(pick(21), ' ');
        return l + (chance(4) ? number() : digits(pick(8) + 1)) + lineEnd();
    }

    // One byte changed, dropped or added now and then; sometimes a DOS
    // end-of-file mark where the record starts.
    std::string mutate(std::string line) {
        if (chance(6) && !line.empty()) line[pick(static_cast<int>(line.size()))] = special();
        if (chance(12) && !line.empty()) line.erase(pick(static_cast<int>(line.size())), 1);
        if (chance(12)) line.insert(pick(static_cast<int>(line.size()) + 1), 1, special());
        if (chance(30)) line.insert(0, 1, '\x1A');
        return line;
    }

    std::mt19937 random_;
};

// The readers as fread and xread run them, counting the records that the
// fast path took.
long& taken() {
    static long count = 0;
    return count;
}

// The fixed-column records that the fast path took, by their blanks: bit n
// of blanksTaken()[c] stands for a record with n blanks before the digits of
// column c (pieces, value, cost). Only a ChunkedBuf shows its bytes.
std::array<std::uint32_t, 3>& blanksTaken() {
    static std::array<std::uint32_t, 3> bits{};
    return bits;
}

void noteBlanks(std::string_view line) {
    struct Column {
        std::size_t at, width;
    };
    const Column columns[] = {{10, 2}, {12, 4}, {16, 31}};
    for (int c = 0; c < 3; ++c) {
        std::size_t n = 0;
        while (n < columns[c].width && columns[c].at + n < line.size() &&
               line[columns[c].at + n] == ' ')
            ++n;
        blanksTaken()[c] |= 1u << n;
    }
}

void freadCounting(std::istream& f, Statusz& sf, adat& df) {
    const auto* buf = dynamic_cast<const ChunkedBuf*>(f.rdbuf());
    const std::string_view ahead = buf ? buf->ahead() : std::string_view();
    if (records_detail::freadFast(f, sf, df)) {
        ++taken();
        noteBlanks(ahead);
    } else {
        records_detail::freadReference(f, sf, df);
    }
}
void xreadCounting(std::istream& t, Statusz& st, adat& dt) {
    if (records_detail::xreadFast(t, st, dt))
        ++taken();
    else
        records_detail::xreadReference(t, st, dt);
}

// Reads text to the end with the reference path and with both paths in
// lock step, and compares every call; returns the calls that read a record.
long compare(bool fixed, const std::string& text, std::istream& in) {
    std::istringstream reference(text);
    ReadStep expected{abnorm, rec("elozo", 7, 8, 9), false, {}};
    ReadStep actual = expected;
    long records = 0;
    for (std::size_t call = 0; call <= text.size() + 2; ++call) {
        expected = readStep(fixed ? records_detail::freadReference : records_detail::xreadReference,
                            reference, expected);
        actual = readStep(fixed ? freadCounting : xreadCounting, in, actual);
        EXPECT_EQ(actual, expected) << "call " << call;
        if (!(actual == expected) || expected.status == abnorm) break;
        ++records;
    }
    return records;
}

std::string escaped(const std::string& text) {
    std::ostringstream os;
    PrintTo(rec(text, 0, 0, 0), &os);
    return os.str();
}

TEST(FastPathTest, GivesWhatTheReferencePathGivesForRandomRecords) {
    // Chunks on both sides of the fast path's window (32) and room (64), and
    // a few bytes at a time, where it never takes a record; 0 is unbuffered.
    const std::size_t chunks[] = {0, 1, 3, 16, 31, 32, 33, 47, 48, 63, 64, 65, 80, 127, 128, 4096};
    RecordGenerator generate(20261220);
    for (bool fixed : {true, false}) {
        long records = 0;
        long takenWhole = 0;
        for (int i = 0; i < 1500; ++i) {
            const std::string text = generate.text(fixed);
            SCOPED_TRACE((fixed ? "fread, text " : "xread, text ") + escaped(text));

            // Whole, in an allocation of exactly its size.
            taken() = 0;
            ChunkedBuf whole(text, text.size() + 1);
            std::istream wholeStream(&whole);
            records += compare(fixed, text, wholeStream);
            takenWhole += taken();

            for (std::size_t chunk : chunks) {
                SCOPED_TRACE("chunk " + std::to_string(chunk));
                ChunkedBuf buf(text, chunk);
                std::istream in(&buf);
                compare(fixed, text, in);
            }
            if (HasFailure()) return;
        }
        // The comparison means something only if the fast path took its
        // share: the common records, where the get area had room.
        if (fastPathExpected) {
            EXPECT_GT(takenWhole, records / 8);
            std::cout << (fixed ? "fread" : "xread") << ": the fast path took " << takenWhole
                      << " of " << records << " records\n";
        }
    }
    // Of the fixed records, every run of blanks that leaves the line within
    // the window: before the pieces none to 2, before the value none to 4,
    // before the cost none to 14 (a digit and the line feed at offsets 30
    // and 31).
    if (fastPathExpected) {
        EXPECT_EQ(blanksTaken()[0], 0x7u);
        EXPECT_EQ(blanksTaken()[1], 0x1Fu);
        EXPECT_EQ(blanksTaken()[2], 0x7FFFu);
    }
}

TEST(FastPathTest, IsBuiltWhereverSse2Is) {
    EXPECT_EQ(records_detail::fastPathBuilt(), fastPathExpected);
}

// Where the fast path stops: what it takes and what it leaves to the
// reference path. Each line stands at the start of a get area with room.
TEST(FastPathTest, TakesTheCommonRecordAndDeclinesTheRest) {
    if (!parsersBuilt) GTEST_SKIP() << "this build has no fast path";
    struct Case {
        const char* line;
        bool fixed;
        bool takes;
    };
    const Case cases[] = {
        {"alma 3 250 1500\n", false, true},
        {"alma 3 250 1500\r\n", false, true},
        {"alma 3 250 1500 Ft\n", false, true},
        {" 3 250 1500\n", false, true},  // an empty kind is a kind
        {"alma 3 250 9999999999999999\n", false, true},
        {"alma 3 250 99999999999999999\n", false, false},  // more than 16 digits
        {"alma +3 250 1500\n", false, false},
        {"alma  3 250 1500\n", false, false},
        {"alma 3 250 \t1500\n", false, false},
        {"alma 3 250\n", false, false},
        {"alma 3x 250 1500\n", false, true},  // the rest of a field does not count
        {"\x1A"
         "alma 3 250 1500\n",
         false, false},
        {"a-kind-longer-than-the-window 3 250 1500\n", false, false},
        {"alma       3 2501500\n", true, true},
        {"alma       3 2501500\r\n", true, true},
        {"alma      12 2501500 Ft\n", true, true},
        {"alma            1500\n", true, true},  // blank columns are 0
        // Blanks before the cost's digits, as far as the window reaches.
        {"alma       3 250 1500\n", true, true},
        {"alma       3 250 1500 Ft\r\n", true, true},
        {"alma       3 250              1\n", true, true},
        {"alma       3 250               1\n", true, false},
        {"alma                         1\n", true, true},
        {"alma       3 250 \n", true, false},  // no digit after the blanks
        {"alma       3 250   \r\n", true, false},
        {"alma       3 250  -1500\n", true, false},
        {"alma       3 250 \t1500\n", true, false},
        {"alma       3 250\t1500\n", true, false},
        {"alma       3 250 x1500\n", true, false},
        {"alma       3 250\n", true, false},
        {"alma      -3 2501500\n", true, false},
        {"\x1A"
         "lma       3 2501500\n",
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escaped(c.line));
        const std::string text = c.line + std::string(fastPathRoom, '\n');
        records_detail::ParsedRecord r;
        const std::size_t n = c.fixed ? records_detail::parseFixedRecord(text.data(), r)
                                      : records_detail::parseSpacedRecord(text.data(), r);
        EXPECT_EQ(n, c.takes ? std::string(c.line).size() : 0);
    }
}

#ifdef __unix__
// A get area that ends where readable memory does: the text at the end of a
// page whose next page may not be read, so that a reader that looks past
// the get area's end faults, in every build and not only under a sanitizer.
class GuardedBuf : public std::streambuf {
public:
    explicit GuardedBuf(const std::string& text)
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))),
          memory_(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                       0)) {
        if (memory_ == MAP_FAILED || text.size() > page_ ||
            mprotect(static_cast<char*>(memory_) + page_, page_, PROT_NONE) != 0)
            throw std::runtime_error("no guard page");
        char* end = static_cast<char*>(memory_) + page_;
        char* first = end - text.size();
        std::copy(text.begin(), text.end(), first);
        setg(first, first, end);
    }
    GuardedBuf(const GuardedBuf&) = delete;
    GuardedBuf& operator=(const GuardedBuf&) = delete;
    GuardedBuf(GuardedBuf&&) = delete;
    GuardedBuf& operator=(GuardedBuf&&) = delete;
    ~GuardedBuf() override { munmap(memory_, 2 * page_); }

private:
    std::size_t page_;
    void* memory_;
};
#endif

// A record near the end of the get area: the fast path takes it only where
// the area has the room that it reads in, never looking past the area's
// last byte. Each line ends at offset 31, the last of the 32 bytes
// classified at once, with a number just before it whose digits are loaded
// eight bytes at a time; after it, 0 to 32 bytes of the next line.
TEST(FastPathTest, ReadsNothingPastTheGetArea) {
#ifndef __unix__
    GTEST_SKIP() << "no guard page on this system";
#else
    struct Case {
        bool fixed;
        const char* line;
    };
    const Case cases[] = {
        {true, "alma       3 250              1\n"},
        {true, "alma       3 250    12345678901\n"},
        {false, "cseresznye 000003 00000250 1500\n"},  // zero-padded, as some exports are
    };
    for (const Case& c : cases) {
        const std::string line = c.line;
        for (std::size_t after = 0; after <= line.size(); ++after) {
            const std::string text = line + line.substr(0, after);
            SCOPED_TRACE(escaped(text));
            GuardedBuf buf(text);
            std::istream in(&buf);
            compare(c.fixed, text, in);
        }
    }
#endif
}

// An output buffer that counts its flushes.
class CountedFlushes : public std::streambuf {
public:
    int flushes() const { return flushes_; }

protected:
    int sync() override {
        ++flushes_;
        return 0;
    }

private:
    int flushes_ = 0;
};

// A stream tied to an output stream has it flushed on every call, as any
// standard extraction does: on the records that the fast path takes
// untied as on the rest.
TEST(FastPathTest, TiedOutputIsFlushedOnEveryCall) {
    struct Case {
        bool fixed;
        const char* record;
    };
    const Case cases[] = {
        {true, "alma       3 2501500\n"},
        {true, "alma       3 250 1500\n"},
        {false, "alma 3 250 1500\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(escaped(c.record));
        std::string text;
        for (int i = 0; i < 8; ++i)
            text += c.record;
        Statusz s = abnorm;
        adat d;
        if (fastPathExpected) {  // untied, the fast path takes the first record
            std::istringstream untied(text);
            EXPECT_TRUE(
                (c.fixed ? records_detail::freadFast : records_detail::xreadFast)(untied, s, d));
        }
        CountedFlushes output;
        std::ostream prompt(&output);
        std::istringstream in(text);
        in.tie(&prompt);
        for (int call = 1; call <= 9; ++call) {
            (c.fixed ? Reader(fread) : Reader(xread))(in, s, d);
            EXPECT_EQ(output.flushes(), call) << "call " << call;
        }
        EXPECT_EQ(s, abnorm);  // the ninth call found no record
    }
}

// A call stores the kind whole: an earlier kind, longer or shorter, leaves
// none of its bytes behind, on either path. A whole text with room after the
// record takes the fast path; a few bytes at a time, the reference path.
TEST(FastPathTest, KindReplacesTheEarlierOneWhole) {
    struct Case {
        bool fixed;
        const char* line;
        const char* kind;
    };
    const Case cases[] = {
        {true, "dio        3 2501500\n", "dio       "},
        {true, "dio        3 250 1500\n", "dio       "},
        {false, "dio 3 250 1500\n", "dio"},
        // 15 and 16 bytes, on either side of what libstdc++'s string holds in
        // its own bytes.
        {false, "almafa-korte-sz 3 250 1500\n", "almafa-korte-sz"},
        {false, "almafa-korte-szi 3 250 1500\n", "almafa-korte-szi"},
        {false, "almafakorte-szilva 3 250 1500\n", "almafakorte-szilva"},
    };
    const char* earlierKinds[] = {"alma      zu", "almafakortezu", "", "dio",
                                  "an earlier kind longer than any here"};
    const std::string room(fastPathRoom, '\n');
    for (const Case& c : cases) {
        for (const char* earlier : earlierKinds) {
            for (bool fast : {true, false}) {
                SCOPED_TRACE(escaped(c.line) + ", earlier kind \"" + earlier +
                             (fast ? "\", whole" : "\", 3 bytes at a time"));
                ChunkedBuf buf(c.line + room, fast ? 4096 : 3);
                std::istream in(&buf);
                in.peek();  // the first refill: the get area holds the text, or 3 bytes
                Statusz s = abnorm;
                adat d = rec(earlier, 7, 8, 9);
                // A kind of more than 15 bytes goes the fast way only into a
                // string with room for it.
                const std::size_t length = std::string(c.kind).size();
                const bool roomForKind = length <= 15 || d.faj.capacity() >= length;
                taken() = 0;
                (c.fixed ? freadCounting : xreadCounting)(in, s, d);
                EXPECT_EQ(s, norm);
                EXPECT_EQ(d, rec(c.kind, 3, 250, 1500));
                EXPECT_EQ(taken(), fast && fastPathExpected && roomForKind ? 1 : 0);
            }
        }
    }
}

}  // namespace
