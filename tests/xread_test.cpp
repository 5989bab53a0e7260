// xread: the space-separated layout.

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <hello/records.h>
#include "test_support.h"

namespace {

// Every record that xread reports norm for, until it reports abnorm. A reader
// that never says abnorm fails here instead of looping for ever.
std::vector<adat> readAll(std::istream& in) {
    std::vector<adat> records;
    adat d;
    Statusz s = abnorm;
    for (std::size_t calls = 0; calls < 100; ++calls) {
        xread(in, s, d);
        if (s == abnorm) return records;
        records.push_back(d);
    }
    ADD_FAILURE() << "xread did not report abnorm";
    return records;
}

TEST(XreadTest, ReadsEachRecordThenReportsAbnorm) {
    struct Case {
        const char* name;
        std::string input;
        std::vector<adat> expected;
    };
    const Case cases[] = {
        {"one record", "alma 3 250 1500\n", {rec("alma", 3, 250, 1500)}},
        {"no final line feed", "alma 3 250 1500", {rec("alma", 3, 250, 1500)}},
        {"empty input", "", {}},
        {"two records",
         "alma 3 250 1500\nkorte 2 100 900\n",
         {rec("alma", 3, 250, 1500), rec("korte", 2, 100, 900)}},
        {"CR LF line ends",
         "alma 3 250 1500\r\nkorte 2 100 900\r\n",
         {rec("alma", 3, 250, 1500), rec("korte", 2, 100, 900)}},
        {"cost text after the number", "alma 3 250 1500 Ft\n", {rec("alma", 3, 250, 1500)}},
        {"negative and signed numbers", "alma -3 +250 -0\n", {rec("alma", -3, 250, 0)}},
        {"bytes of the kind kept as they are",
         std::string("k\xF6rte\t\x01\0x 1 2 3\n", 16),
         {rec(std::string("k\xF6rte\t\x01\0x", 9), 1, 2, 3)}},
        // Two spaces enclose an empty field; the rest moves one field on.
        {"two spaces after the kind", "alma  3 250 1500\n", {rec("alma", 0, 3, 250)}},
        // A record short of a field runs on into the next line.
        {"record short of a field",
         "alma 3 250\nkorte 2 100 900\nszilva 1 50 60\n",
         {rec("alma", 3, 250, 2), rec("szilva", 1, 50, 60)}},
        {"blank line between records",
         "alma 3 250 1500\n\nkorte 2 100 900\n",
         {rec("alma", 3, 250, 1500), rec("\nkorte", 2, 100, 900)}},
        {"a tab is no separator", "alma\t3 250 1500 9\n", {rec("alma\t3", 250, 1500, 9)}},
        // The input ending inside a record: the fields it did not reach are
        // empty or 0, never the text of an earlier field.
        {"ends after the pieces", "alma 3", {rec("alma", 3, 0, 0)}},
        {"ends after a separator", "alma 3 ", {rec("alma", 3, 0, 0)}},
        {"ends inside the kind", "alma", {rec("alma", 0, 0, 0)}},
        {"ends after the value", "alma 3 250", {rec("alma", 3, 250, 0)}},
        {"last of two records cut short",
         "alma 3 250 1500\nkorte 2",
         {rec("alma", 3, 250, 1500), rec("korte", 2, 0, 0)}},
        {"only a line feed", "\n", {rec("\n", 0, 0, 0)}},
        {"only a space", " ", {rec("", 0, 0, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.input);
        EXPECT_EQ(readAll(in), c.expected);
    }
}

// atoi's syntax, with values beyond the int range held at its ends.
TEST(XreadTest, ConvertsNumbersLikeAtoiAndSaturates) {
    struct Case {
        std::string text;
        int value;
    };
    const Case cases[] = {
        {"", 0},
        {"7", 7},
        {"007", 7},
        {"7x", 7},
        {"x7", 0},
        {"-", 0},
        {"+-5", 0},
        {"-+5", 0},
        {"\t\v\f\r5", 5},
        {"-\t5", 0},
        {"2147483647", INT_MAX},
        {"-2147483647", -2147483647},
        {"2147483646", 2147483646},
        // Only the space and TAB to CR are blanks: no byte below TAB, none
        // from 0x80 on.
        {"\x01"
         "5",
         0},
        {"\xF9"
         "5",
         0},
        {"\x80"
         "5",
         0},
        {"\x1A"
         "5",
         0},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"99999999999999999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
        {"000000000000000000000042", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("field text \"" + c.text + "\"");
        std::istringstream in("k " + c.text + " " + c.text + " " + c.text + "\n");
        EXPECT_EQ(readAll(in), std::vector<adat>{rec("k", c.value, c.value, c.value)});
    }
}

TEST(XreadTest, AbnormLeavesTheRecordAsTheCallerHadIt) {
    const adat before = rec("elozo", 1, 2, 3);
    struct Case {
        const char* name;
        std::ios::iostate state;
    };
    const Case cases[] = {
        {"end of file", std::ios::eofbit},
        {"failed stream", std::ios::failbit},
        {"bad stream", std::ios::badbit},
        {"good stream at end of input", std::ios::goodbit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream in(c.state == std::ios::goodbit ? "" : "alma 3 250 1500\n");
        in.setstate(c.state);
        // Every call reports abnorm, so a read-until-abnorm loop ends.
        for (int call = 0; call < 3; ++call) {
            adat d = before;
            Statusz s = norm;
            xread(in, s, d);
            EXPECT_EQ(s, abnorm);
            EXPECT_EQ(d, before);
        }
        EXPECT_TRUE(in.fail());
    }
}

TEST(XreadTest, LeavesTheStreamAfterTheRecord) {
    std::istringstream in("alma 3 250 1500\nrest of the file");
    adat d;
    Statusz s = abnorm;
    xread(in, s, d);
    EXPECT_EQ(s, norm);
    EXPECT_TRUE(in.good());
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "rest of the file");
}

TEST(XreadTest, RecordEndingTheInputSetsEndOfFileOnly) {
    std::istringstream in("alma 3 250 1500");
    adat d;
    Statusz s = abnorm;
    xread(in, s, d);
    EXPECT_EQ(s, norm);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.fail());
}

// The loop a caller writes, over a file opened by fajlopen: the platform's
// text mode and CR LF files give the same records as LF files.
TEST(XreadTest, ReadsAFileOpenedByFajlopen) {
    for (const char* eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        TempFile file(std::string("alma 3 250 1500") + eol + "korte 2 100 900" + eol);
        std::ifstream f;
        fajlopen(file.name(), f);
        EXPECT_EQ(readAll(f),
                  (std::vector<adat>{rec("alma", 3, 250, 1500), rec("korte", 2, 100, 900)}));
    }
}

}  // namespace
