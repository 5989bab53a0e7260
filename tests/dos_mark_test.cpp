// The DOS end-of-file mark: data files from DOS and older Windows editors
// end with a Ctrl-Z byte (0x1A). Where a record would start it ends the
// input on every platform, as Windows text mode ends it there; inside a
// record it is data (on Windows text mode has ended the input there).

#include <gtest/gtest.h>

#include <fstream>
#include <ios>
#include <istream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <hello/records.h>
#include "test_support.h"

namespace {

using Reader = void (*)(std::istream&, Statusz&, adat&);

const char* nameOf(Reader read) {
    return read == Reader(fread) ? "fread" : "xread";
}

// The records of every norm call until abnorm, "!" after the kind of one
// that threw out_of_range; checks that abnorm leaves the record and gives
// the flags of the end of input.
std::vector<adat> readAll(Reader read, std::istream& in) {
    std::vector<adat> records;
    adat d = rec("elozo", 1, 2, 3);
    for (int call = 0; call < 20; ++call) {
        const adat before = d;
        Statusz s = norm;
        bool thrown = false;
        try {
            read(in, s, d);
        } catch (const std::out_of_range&) {
            thrown = true;
        }
        if (s == abnorm) {
            EXPECT_EQ(d, before);
            EXPECT_FALSE(thrown);
            EXPECT_EQ(in.rdstate(), std::ios::eofbit | std::ios::failbit);
            return records;
        }
        records.push_back(d);
        if (thrown) records.back().faj += "!";
    }
    ADD_FAILURE() << "no abnorm";
    return records;
}

// A file written the DOS way: CR LF line ends, a kind in code page 1250
// (0xF5, o with double acute), the mark last. The same records on every
// platform, through fajlopen's text mode, with no exception for the mark.
TEST(DosMarkTest, FileWrittenTheDosWayReadsAlikeEverywhere) {
    struct Case {
        Reader read;
        std::string file;
        std::vector<adat> expected;
    };
    const std::vector<adat> fixed = {rec("alma      ", 3, 250, 1500),
                                     rec("\xF5szibarack", 2, 100, 900)};
    const std::vector<adat> spaced = {rec("alma", 3, 250, 1500), rec("\xF5szibarack", 2, 100, 900)};
    const Case cases[] = {
        {fread, "alma       3 2501500\r\n\xF5szibarack 2 100900\r\n\x1A", fixed},
        {fread, "alma       3 2501500\r\n\xF5szibarack 2 100900\x1A", fixed},
        {fread, "alma       3 2501500\r\n\xF5szibarack 2 100900\r\n\x1A\r\n", fixed},
        {fread, "alma       3 2501500\r\n\x1A\xF5szibarack 2 100900\r\n", {fixed[0]}},
        {fread,
         "\x1A"
         "alma       3 2501500\r\n",
         {}},
        {xread, "alma 3 250 1500\r\n\xF5szibarack 2 100 900\r\n\x1A", spaced},
        {xread, "alma 3 250 1500\r\n\xF5szibarack 2 100 900\x1A", spaced},
        {xread, "alma 3 250 1500\r\n\xF5szibarack 2 100 900\r\n\x1A\r\n", spaced},
        {xread, "alma 3 250 1500\r\n\x1A\xF5szibarack 2 100 900\r\n", {spaced[0]}},
        {xread,
         "\x1A"
         "alma 3 250 1500\r\n",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.read)) + ", file \"" + c.file + "\"");
        TempFile file(c.file);
        std::ifstream f;
        fajlopen(file.name(), f);
        EXPECT_EQ(readAll(c.read, f), c.expected);
    }
}

// The mark is not consumed: a caller that clears the flags meets it again
// with the readers, and as the next byte with any other read.
TEST(DosMarkTest, MarkStaysInTheStream) {
    for (Reader read : {Reader(fread), Reader(xread)}) {
        SCOPED_TRACE(nameOf(read));
        std::istringstream in(
            "\x1A"
            "alma 3 250 1500\n");
        EXPECT_EQ(readAll(read, in), std::vector<adat>{});
        in.clear();
        EXPECT_EQ(readAll(read, in), std::vector<adat>{});
        in.clear();
        std::string rest;
        std::getline(in, rest);
        EXPECT_EQ(rest,
                  "\x1A"
                  "alma 3 250 1500");
    }
}

// Inside a record the mark is a byte like any other.
TEST(DosMarkTest, MarkInsideARecordIsData) {
    struct Case {
        Reader read;
        std::string input;
        std::vector<adat> expected;
    };
    const Case cases[] = {
        {fread, "al\x1Ama      3 2501500\n", {rec("al\x1Ama     ", 3, 250, 1500)}},
        {fread,
         "alma      \x1A"
         "3 2501500\n",
         {rec("alma      ", 0, 250, 1500)}},
        {fread, "alma       3 2501500\x1A\n", {rec("alma      ", 3, 250, 1500)}},
        {fread, "alma\x1A\n", {rec("alma\x1A!", 1, 2, 3)}},
        {xread, "al\x1Ama 3 250 1500\n", {rec("al\x1Ama", 3, 250, 1500)}},
        {xread,
         "alma \x1A"
         "3 250 1500\n",
         {rec("alma", 0, 250, 1500)}},
        {xread, "alma 3 250 1500\x1A\n", {rec("alma", 3, 250, 1500)}},
        // A blank line's line feed starts the next kind, so the mark after
        // it is inside that record.
        {xread, "alma 3 250 1500\n\n\x1A", {rec("alma", 3, 250, 1500), rec("\n\x1A", 0, 0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.read)) + ", input \"" + c.input + "\"");
        std::istringstream in(c.input);
        EXPECT_EQ(readAll(c.read, in), c.expected);
    }
}

// Through fajlopen the same file differs only where text mode ends it: on
// Windows the input ends at the mark inside the kind.
TEST(DosMarkTest, MarkInsideAKindOfAFile) {
    TempFile file("al\x1Ama 3 250 1500\r\nkorte 2 100 900\r\n");
    std::ifstream f;
    fajlopen(file.name(), f);
#ifdef _WIN32
    EXPECT_EQ(readAll(xread, f), std::vector<adat>{rec("al", 0, 0, 0)});
#else
    EXPECT_EQ(readAll(xread, f),
              (std::vector<adat>{rec("al\x1Ama", 3, 250, 1500), rec("korte", 2, 100, 900)}));
#endif
}

}  // namespace
