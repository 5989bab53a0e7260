// The tables' readers: every record of a CSV or JSON text, and where each
// finding stands, whatever the size of the source's fills (a row or an
// object split across them, a quoted line break at a fill's edge); a read
// error part-way through is trouble, not a short table.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <hello/records.h>

#include "check.h"
#include "convert.h"
#include "failing_text.h"
#include "source.h"
#include "tables.h"
#include "test_support.h"

namespace {

using targyak::Layout;

struct Result {
    std::vector<adat> records;
    std::vector<bool> errors;  // which records have an error
    std::string report;        // the findings, one a line
    bool endError = false;     // the input ended on an error outside the records
};

Result readAll(const std::string& text, Layout layout, std::size_t bufferSize, bool excel = false) {
    TempFile file(text);
    std::string reason;
    targyak::File f = targyak::openData(file.name(), reason);
    targyak::Source source(f.get(), bufferSize);
    targyak::ExamineSettings settings;
    settings.layout = layout;
    settings.excel = excel;
    Result r;
    auto reader = targyak::openReader(source, settings, [&](const targyak::Finding& found) {
        r.report += targyak::findingLine("t", found, false) + "\n";
    });
    adat d;
    targyak::Read read = targyak::Read::record;
    while ((read = reader->next(d)) == targyak::Read::record) {
        r.records.push_back(d);
        r.errors.push_back(reader->hasError());
    }
    EXPECT_EQ(read, targyak::Read::end);
    r.endError = reader->hasError();
    return r;
}

TEST(TargyakTablesTest, CsvAcrossRefills) {
    const std::string csv =
        "\xEF\xBB\xBF"
        "koltseg;faj;ertek;darab\r\n"
        "3;\"a;\"\"b\"\"\r\nc\";2;1\r\n"
        "-2147483648;\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91;-999;-9\r\n"
        "\r\n"
        "1;'=x;2;3\n"
        "1;x;2\n"
        "7;last;8;9";
    const std::vector<adat> records = {
        rec("a;\"b\"\r\nc", 1, 2, 3),
        rec("\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91", -9, -999, -2147483648), rec("=x", 3, 2, 1),
        rec("x", 0, 2, 1), rec("last", 9, 8, 7)};
    const std::string report =
        "t:2:3: error: control byte 0x0D in the kind \"a;\\\"b\\\"\\x0D\\x0Ac\"; a data file "
        "cannot hold it cleanly\n"
        "t:5:1: warning: blank line; it is skipped\n"
        "t:7:6: error: only 3 of the 4 fields of the header row\n";
    for (std::size_t size : {1, 2, 3, 7, 64, 1 << 16}) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        const Result r = readAll(csv, Layout::csv, size, true);
        EXPECT_EQ(r.records, records);
        EXPECT_EQ(r.errors, (std::vector<bool>{true, false, false, true, false}));
        EXPECT_EQ(r.report, report);
        EXPECT_FALSE(r.endError);
    }
}

TEST(TargyakTablesTest, JsonAcrossRefills) {
    const std::string json =
        " [ {\"darab\": 1, \"faj\": \"a\\\"}\\u00e1\", \"koltseg\": -2147483648,\n"
        "    \"ertek\": 2},\n"
        "   {\"faj\": \"x\", \"darab\": 1, \"ertek\": 2, \"koltseg\": 2147483648},\n"
        "   {\"faj\": \"\xF0\x9F\x8D\x8E\", \"darab\": 0, \"ertek\": 0, \"koltseg\": 0}\n"
        " ]\n";
    const std::vector<adat> records = {rec("a\"}\xC3\xA1", 1, 2, -2147483648), rec("x", 1, 2, 0),
                                       rec("\xF0\x9F\x8D\x8E", 0, 0, 0)};
    const std::string report =
        "t:3:52: error: the cost field (koltseg) 2147483648 is beyond the 32-bit range of a "
        "number\n";
    for (std::size_t size : {1, 2, 5, 64, 1 << 16}) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        const Result r = readAll(json, Layout::json, size);
        EXPECT_EQ(r.records, records);
        EXPECT_EQ(r.errors, (std::vector<bool>{false, true, false}));
        EXPECT_EQ(r.report, report);
        EXPECT_FALSE(r.endError);
    }
}

// The findings of a record's fields, each where the field stands, and the
// kinds read.
TEST(TargyakTablesTest, FieldFindings) {
    const std::string header = "faj,darab,ertek,koltseg\n";
    const std::string json = "[{\"darab\":1,\"ertek\":2,\"koltseg\":3,\"faj\":";
    const struct {
        Layout layout;
        std::string text;
        std::vector<std::string> kinds;
        std::string report;
    } cases[] = {
        // Thousands as spreadsheets write them: a no-break space (Hungarian
        // and French settings), a narrow one, a point.
        {Layout::csv,
         header + "alma,3,250,1\xC2\xA0"
                  "500\n",
         {"alma"},
         "t:2:12: error: the cost field (koltseg) \"1\xC2\xA0"
         "500\" has a thousands separator; "
         "write the number without one\n"},
        {Layout::csv,
         header + "alma,3,250,12\xE2\x80\xAF"
                  "500\n",
         {"alma"},
         "t:2:12: error: the cost field (koltseg) \"12\xE2\x80\xAF"
         "500\" has a thousands "
         "separator; write the number without one\n"},
        {Layout::csv,
         header + "alma,3,1.250,1500\n",
         {"alma"},
         "t:2:8: error: the value field (ertek) \"1.250\" has a thousands separator; write the "
         "number without one\n"},
        // DEL is a control byte, in CSV and JSON as in the data files.
        {Layout::csv,
         header + "a\x7F"
                  "b,1,2,3\n",
         {"a\x7F"
          "b"},
         "t:2:1: error: control byte 0x7F in the kind \"a\\x7Fb\"; a data file cannot hold it "
         "cleanly\n"},
        {Layout::json,
         json + "\"a\x7F"
                "b\"}]",
         {"a\x7F"
          "b"},
         "t:1:41: error: control byte 0x7F in the kind \"a\\x7Fb\"; a data file cannot hold it "
         "cleanly\n"},
        // An escaped backslash ends a string, its closing quote after it.
        {Layout::json,
         "[{\"faj\":\"a\\\\\",\"darab\":1,\"ertek\":2,\"koltseg\":3},\n"
         " {\"faj\":\"\\\\\\\"b\\\\\",\"darab\":1,\"ertek\":2,\"koltseg\":3}]\n",
         {"a\\", "\\\"b\\"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (std::size_t size : {1, 3, 1 << 16}) {
            const Result r = readAll(c.text, c.layout, size);
            std::vector<std::string> kinds;
            for (const adat& d : r.records)
                kinds.push_back(d.faj);
            EXPECT_EQ(kinds, c.kinds);
            EXPECT_EQ(r.report, c.report);
        }
    }
}

// What ends a table on an error of its own: no record to refuse, but the
// end itself has the error, which convert must not take for a clean end.
TEST(TargyakTablesTest, ErrorsOutsideTheRecords) {
    const struct {
        Layout layout;
        std::string text;
        std::size_t records;
        std::string report;
    } cases[] = {
        {Layout::csv, "", 0,
         "t:1:1: error: the file is empty; a CSV file starts with the header row "
         "faj,darab,ertek,koltseg\n"},
        {Layout::csv, "faj,darab,ertek\nalma,1,2\n", 0,
         "t:1:16: error: no column \"koltseg\"; the header row must name faj, darab, ertek and "
         "koltseg\n"},
        // A missing column is reported at the header's end, before its line
        // end, whatever it is.
        {Layout::csv, "faj,darab,ertek\r\nalma,1,2\r\n", 0,
         "t:1:16: error: no column \"koltseg\"; the header row must name faj, darab, ertek and "
         "koltseg\n"},
        {Layout::csv, "faj,darab,ertek", 0,
         "t:1:16: error: no column \"koltseg\"; the header row must name faj, darab, ertek and "
         "koltseg\n"},
        {Layout::csv, "darab;\"faj\";koltseg\n", 0,
         "t:1:20: error: no column \"ertek\"; the header row must name faj, darab, ertek and "
         "koltseg\n"},
        {Layout::csv,
         std::string("\xFF\xFE"
                     "f\0a\0j\0",
                     8),
         0,
         "t:1:1: error: the file is UTF-16 (it starts with that byte-order mark); CSV is read "
         "as UTF-8: save it as CSV UTF-8\n"},
        {Layout::json, "{\"faj\":\"a\"}", 0,
         "t:1:1: error: the JSON text is not an array; it must be an array of objects with the "
         "keys faj, darab, ertek and koltseg\n"},
        {Layout::json, "[{\"faj\":\"a\",\"darab\":1,\"ertek\":2,\"koltseg\":3}\n", 1,
         "t:2:1: error: the file ends inside the array; its ']' is missing\n"},
        {Layout::json, "[{\"faj\":\"a\",\"darab\":1,\"ertek\":2,\"koltseg\":3}] x", 1,
         "t:1:47: error: text after the array's closing ']'\n"},
        {Layout::json, "[{\"faj\":\"a\",\"darab\":1,\"ertek\":2,\"koltseg\":3},\n]\n", 1,
         "t:2:1: error: a comma before the ']'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Result r = readAll(c.text, c.layout, 1 << 16);
        EXPECT_EQ(r.records.size(), c.records);
        EXPECT_EQ(r.report, c.report);
        EXPECT_TRUE(r.endError);
        // convert refuses such an input: status 1, nothing written.
        TempFile file(c.text);
        std::string reason;
        targyak::File f = targyak::openData(file.name(), reason);
        targyak::Source source(f.get());
        targyak::ConvertSettings settings;
        settings.examine.layout = c.layout;
        settings.write.to = targyak::Format::fixed;
        targyak::ConvertState state;
        targyak::Summary summary;
        std::string held;
        targyak::Output out(held);
        EXPECT_EQ(
            targyak::convertSource(
                source, settings, &out, state, [](const targyak::Finding&) {}, summary, reason),
            targyak::Outcome::findings);
        EXPECT_TRUE(targyak::refusedAny(state));
    }
}

#ifdef __GLIBC__

TEST(TargyakTablesTest, ReadErrorPartWayIsTrouble) {
    for (Layout layout : {Layout::csv, Layout::json}) {
        FailingText text{layout == Layout::csv
                             ? "faj,darab,ertek,koltseg\nalma,1,2,3\n\"cut"
                             : "[{\"faj\":\"alma\",\"darab\":1,\"ertek\":2,\"koltseg\":3},\n{\"f"};
        cookie_io_functions_t io = {readFailing, nullptr, nullptr, nullptr};
        targyak::File f(fopencookie(&text, "r", io));  // NOLINT(cppcoreguidelines-owning-memory)
        ASSERT_NE(f, nullptr);
        std::string reason;
        targyak::Summary summary;
        targyak::Source source(f.get());
        targyak::ExamineSettings settings;
        settings.layout = layout;
        EXPECT_EQ(targyak::checkSource(
                      source, settings, false, [](const targyak::Finding&) {}, summary, reason),
                  targyak::Outcome::trouble);
        EXPECT_EQ(reason, layout == Layout::csv ? "read error at line 3: Input/output error"
                                                : "read error at line 2: Input/output error");
        EXPECT_EQ(summary.records, 1);
    }
}
#endif

}  // namespace
