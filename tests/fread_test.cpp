// fread: the fixed-column layout.

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>  // the C library's fread must stay usable beside the reader
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <hello/records.h>
#include "test_support.h"

namespace {

// What one call did: the status, the record, and whether it threw, with
// what the exception said.
struct Outcome {
    Statusz status = norm;
    adat record;
    bool outOfRange = false;
    std::string message;
};

// The status starts as the opposite of what the call should set.
Outcome readOne(std::istream& in, adat record, Statusz expected) {
    Statusz s = expected == norm ? abnorm : norm;
    try {
        fread(in, s, record);
    } catch (const std::out_of_range& e) {
        return {s, record, true, e.what()};
    }
    return {s, record, false, ""};
}

const adat earlier = rec("elozo", 11, 22, 33);

// Columns: kind 0-9, pieces 10-11, value 12-15, cost from 16 on.
TEST(FreadTest, TakesTheFieldsFromTheirColumns) {
    struct Case {
        const char* name;
        std::string line;
        adat expected;
    };
    const Case cases[] = {
        {"a full record", "alma       3 2501500\n", rec("alma      ", 3, 250, 1500)},
        {"no final line feed", "alma       3 2501500", rec("alma      ", 3, 250, 1500)},
        {"CR LF line end", "alma       3 2501500\r\n", rec("alma      ", 3, 250, 1500)},
        {"exactly 16 characters", "alma       3 250\n", rec("alma      ", 3, 250, 0)},
        {"16 characters and a CR", "alma       3 250\r\n", rec("alma      ", 3, 250, 0)},
        {"a CR inside the line stays", "alma\r      3 250\n", rec("alma\r     ", 3, 250, 0)},
        {"blank numeric fields", "alma                \n", rec("alma      ", 0, 0, 0)},
        {"digit then letter", "alma      7x7x  7x\n", rec("alma      ", 7, 7, 7)},
        {"letter first", "alma      x7x7  x7\n", rec("alma      ", 0, 0, 0)},
        {"cost text after the number", "alma       3 2501500 Ft\n",
         rec("alma      ", 3, 250, 1500)},
        {"signs", "alma      -3-2501500\n", rec("alma      ", -3, -250, 1500)},
        {"a kind filling its columns", "almafakort 3 2501500\n", rec("almafakort", 3, 250, 1500)},
        {"cost beyond the int range", "alma       3 25099999999999\n",
         rec("alma      ", 3, 250, INT_MAX)},
        {"cost below the int range", "alma       3 250-99999999999\n",
         rec("alma      ", 3, 250, INT_MIN)},
        {"cost with leading white space", "alma       3 250 \t 42\n",
         rec("alma      ", 3, 250, 42)},
        {"the int range's ends exactly", "alma       3 250-2147483647\n",
         rec("alma      ", 3, 250, -2147483647)},
        {"the int range's top exactly", "alma       3 2502147483647\n",
         rec("alma      ", 3, 250, 2147483647)},
        {"a byte below TAB or above 0x7F is no blank",
         "alma      \x01"
         "5\xF9"
         "5  \x01"
         "5\n",
         rec("alma      ", 0, 0, 0)},
        {"a byte above 0x7F before the cost",
         "alma       3 250\xF9"
         "5\n",
         rec("alma      ", 3, 250, 0)},
        // Only a CR right before the line feed ends the line.
        {"a CR at offset 15 of a longer line", "alma       3 25\r1500\n",
         rec("alma      ", 3, 25, 1500)},
        {"two CRs before the line feed", "alma       3 25\r\r\n", rec("alma      ", 3, 25, 0)},
        {"a kind with leading blanks keeps them", "  alma     3 2501500\n",
         rec("  alma    ", 3, 250, 1500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.line);
        Outcome got = readOne(in, earlier, norm);
        EXPECT_EQ(got.status, norm);
        EXPECT_FALSE(got.outOfRange);
        EXPECT_EQ(got.record, c.expected);
    }
}

// A line shorter than 16 characters stores the fields that start within it
// and throws out_of_range at the first that does not, naming the line's
// length (its CR dropped) and that field's offset; the rest keep their
// earlier values, and the next call reads the next line.
TEST(FreadTest, ShortLineStoresWhatItReachesThenThrows) {
    struct Case {
        std::string line;
        adat expected;
        int length, offset;
    };
    const Case cases[] = {
        {"", rec("", 11, 22, 33), 0, 10},
        {"\r", rec("", 11, 22, 33), 0, 10},
        {"alma", rec("alma", 11, 22, 33), 4, 10},
        {"almafakor", rec("almafakor", 11, 22, 33), 9, 10},
        {"almafakort", rec("almafakort", 0, 22, 33), 10, 12},
        {"almafakort\r", rec("almafakort", 0, 22, 33), 10, 12},
        {"almafakort3", rec("almafakort", 3, 22, 33), 11, 12},
        {"almafakort 3", rec("almafakort", 3, 0, 33), 12, 16},
        {"almafakort 3250", rec("almafakort", 3, 250, 33), 15, 16},
        {"almafakort 3250\r", rec("almafakort", 3, 250, 33), 15, 16},
        // Of two CRs only the last is dropped: the other counts.
        {"almafakor\r\r", rec("almafakor\r", 0, 22, 33), 10, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\" of " + std::to_string(c.line.size()));
        std::istringstream in(c.line + "\nkorte      2 100 900\n");
        Outcome got = readOne(in, earlier, norm);
        EXPECT_TRUE(got.outOfRange);
        EXPECT_EQ(got.message, "fread: the line has " + std::to_string(c.length) +
                                   " characters, a field starts at offset " +
                                   std::to_string(c.offset));
        EXPECT_EQ(got.status, norm);
        EXPECT_EQ(got.record, c.expected);

        Outcome next = readOne(in, earlier, norm);
        EXPECT_FALSE(next.outOfRange);
        EXPECT_EQ(next.record, rec("korte     ", 2, 100, 900));
    }
}

TEST(FreadTest, NoLineLeftIsAbnormWithoutThrowing) {
    struct Case {
        const char* name;
        std::string input;
        std::ios::iostate state;
    };
    const Case cases[] = {
        {"empty input", "", std::ios::goodbit},
        {"end of file", "alma       3 2501500\n", std::ios::eofbit},
        {"failed stream", "alma       3 2501500\n", std::ios::failbit},
        {"bad stream", "alma       3 2501500\n", std::ios::badbit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        in.setstate(c.state);
        for (int call = 0; call < 3; ++call) {
            Outcome got = readOne(in, earlier, abnorm);
            EXPECT_EQ(got.status, abnorm);
            EXPECT_FALSE(got.outOfRange);
            EXPECT_EQ(got.record, earlier);
        }
        EXPECT_TRUE(in.fail());
    }
}

// The loop a caller writes: N lines give N norm calls, then abnorm, whether
// or not the last line has its line feed, from a file opened by fajlopen in
// the platform's text mode, with LF or CR LF line ends.
TEST(FreadTest, ReadsEveryLineOfAFileOpenedByFajlopen) {
    for (const char* eol : {"\n", "\r\n"}) {
        for (bool finalLineEnd : {true, false}) {
            SCOPED_TRACE(std::string(eol[0] == '\r' ? "CR LF" : "LF") +
                         (finalLineEnd ? ", final line end" : ", no final line end"));
            TempFile file(std::string("alma       3 2501500") + eol + "korte      2 100 900" +
                          (finalLineEnd ? eol : ""));
            std::ifstream f;
            fajlopen(file.name(), f);
            std::vector<adat> records;
            adat d;
            Statusz s = norm;
            for (fread(f, s, d); s == norm && records.size() < 10; fread(f, s, d))
                records.push_back(d);
            EXPECT_EQ(records, (std::vector<adat>{rec("alma      ", 3, 250, 1500),
                                                  rec("korte     ", 2, 100, 900)}));
        }
    }
}

// Code that includes both headers still calls the C library's block read.
TEST(FreadTest, TheCLibraryFreadStillWorks) {
    // The C library's fread reads a FILE*, which only fclose releases.
    std::FILE* file = std::tmpfile();  // NOLINT(cppcoreguidelines-owning-memory)
    ASSERT_NE(file, nullptr);
    std::fputs("abc", file);
    std::rewind(file);
    char bytes[3] = {};
    EXPECT_EQ(fread(bytes, 1, sizeof bytes, file), 3u);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    std::rewind(file);
    EXPECT_EQ(std::fread(bytes, 1, 2, file), 2u);
    std::fclose(file);  // NOLINT(cppcoreguidelines-owning-memory)
}

}  // namespace
