// The tables' readers: every record of a CSV or JSON text, and where each
// finding stands, whatever the size of the source's fills (a row or an
// object split across them, a quoted line break at a fill's edge); a read
// error part-way through is trouble, not a short table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <hello/records.h>

#include "check.h"
#include "convert.h"
#include "failing_text.h"
#include "source.h"
#include "tables.h"
#include "test_support.h"
#include "xlsx.h"

namespace {

using targyak::Layout;

struct Result {
    std::vector<adat> records;
    std::vector<bool> errors;  // which records have an error
    std::string report;        // the findings, one a line
    bool endError = false;     // the input ended on an error outside the records
};

Result readAll(const std::string& text, Layout layout, std::size_t bufferSize, bool excel = false,
               targyak::Encoding saved = targyak::Encoding::utf8) {
    TempFile file(text);
    std::string reason;
    targyak::File f = targyak::openData(file.name(), reason);
    targyak::Source source(f.get(), bufferSize);
    targyak::ExamineSettings settings;
    settings.layout = layout;
    settings.excel = excel;
    settings.saved = saved;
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

// CSV as spreadsheets and pandas save it: another code page, headers in
// other cases and with accents, columns besides the four, rows of empty
// cells, a title above the table, numbers formatted as shown, kinds a
// spreadsheet changed.
TEST(TargyakTablesTest, CsvAsSpreadsheetsSaveIt) {
    using targyak::Encoding;
    const struct {
        const char* what;
        std::string text;
        Encoding saved;
        std::vector<adat> records;
        std::string report;
    } cases[] = {
        {"Hungarian Excel: windows-1250, ';', cleared rows",
         "Faj;Darab;\xC9rt\xE9k;K\xF6lts\xE9g\r\nk\xF6rte;2;100;900\r\n;;;\r\n;;;\r\n",
         Encoding::windows1250,
         {rec("k\xC3\xB6rte", 2, 100, 900)},
         "t:3:1: warning: a row of empty fields; it is skipped\n"
         "t:4:1: warning: a row of empty fields; it is skipped\n"},
        {"LibreOffice: a formula copied down past the data",
         "faj,darab,ertek,koltseg\nalma,3,250,1500\n,,,\"\"\n",
         Encoding::utf8,
         {rec("alma", 3, 250, 1500)},
         "t:3:1: warning: a row of empty fields; it is skipped\n"},
        {"pandas' index column",
         ",faj,darab,ertek,koltseg\n0,alma,3,250,1500\n1,k\xC3\xB6rte,2,100,900\n",
         Encoding::utf8,
         {rec("alma", 3, 250, 1500), rec("k\xC3\xB6rte", 2, 100, 900)},
         "t:2:1: warning: column 1 has no name but holds \"0\"; it is passed over (not "
         "written)\n"},
        {"a note column, and an empty one without a name",
         " FAJ ;Darab;\xC3\x89RT\xC3\x89K;K\xC3\x96LTS\xC3\x89G;megjegyz\xC3\xA9s;\n"
         "alma;3;250;1500;j\xC3\xB3;\n",
         Encoding::utf8,
         {rec("alma", 3, 250, 1500)},
         "t:1:31: warning: a column besides faj, darab, ertek and koltseg, passed over (not "
         "written): \"megjegyz\xC3\xA9s\"\n"},
        {"a title row",
         "K\xE9szlet 2026;;;\nfaj;darab;ertek;koltseg\nalma;3;250;1500\n",
         Encoding::windows1250,
         {rec("alma", 3, 250, 1500)},
         "t:1:1: warning: a row before the header row (a title?); it is skipped\n"},
        {"numbers formatted as shown",
         "faj,darab,ertek,koltseg\nalma,3.0,\"1500,00\",\"1 500\"\nx,1.5,2,3\n",
         Encoding::utf8,
         {rec("alma", 0, 0, 0), rec("x", 0, 2, 3)},
         "t:2:6: error: the pieces field (darab) \"3.0\" is a whole number written with "
         "decimals; export the numbers unformatted (LibreOffice: untick \"Save cell content as "
         "shown\"; Excel: General format)\n"
         "t:2:10: error: the value field (ertek) \"1500,00\" is a whole number written with "
         "decimals; export the numbers unformatted (LibreOffice: untick \"Save cell content as "
         "shown\"; Excel: General format)\n"
         "t:2:20: error: the cost field (koltseg) \"1 500\" has a thousands separator; export "
         "the numbers unformatted (LibreOffice: untick \"Save cell content as shown\"; Excel: "
         "General format)\n"
         "t:3:3: error: the pieces field (darab) \"1.5\" is not a whole number (digits, with a "
         "minus for a negative one)\n"},
        {"numbers saved as shown: a currency, a percentage, an en dash, E notation",
         "faj;darab;ertek;koltseg\nalma;1;25%;900 Ft\nb;\xE2\x80\x93"
         "9;1;1\xC2\xA0"
         "500 Ft\nc;1;1;\xE2\x80\x93"
         "2,15E+09\n",
         Encoding::utf8,
         {rec("alma", 1, 0, 0), rec("b", 0, 1, 0), rec("c", 1, 1, 0)},
         "t:2:8: error: the value field (ertek) \"25%\" is a number saved as the spreadsheet shows "
         "it; export the numbers unformatted (LibreOffice: untick \"Save cell content as "
         "shown\"; Excel: General format)\n"
         "t:2:12: error: the cost field (koltseg) \"900 Ft\" is a number saved as the spreadsheet "
         "shows it; export the numbers unformatted (LibreOffice: untick \"Save cell content as "
         "shown\"; Excel: General format)\n"
         "t:3:3: error: the pieces field (darab) \"\xE2\x80\x93"
         "9\" is a number saved as the spreadsheet shows it; export the numbers unformatted "
         "(LibreOffice: untick \"Save cell content as shown\"; Excel: General format)\n"
         "t:3:10: error: the cost field (koltseg) \"1\xC2\xA0"
         "500 Ft\" is a number saved as the spreadsheet shows it; export the numbers unformatted "
         "(LibreOffice: untick \"Save cell content as shown\"; Excel: General format)\n"
         "t:4:7: error: the cost field (koltseg) \"\xE2\x80\x93"
         "2,15E+09\" is a number saved as the spreadsheet shows it; export the numbers "
         "unformatted (LibreOffice: untick \"Save cell content as shown\"; Excel: General "
         "format)\n"},
        {"kinds a spreadsheet changed",
         "faj,darab,ertek,koltseg\n1.00E+05,1,2,3\n01/02/26,1,2,3\n2026. 01. 02.,1,2,3\n"
         "0012,1,2,3\n12.5,1,2,3\n",
         Encoding::utf8,
         {rec("1.00E+05", 1, 2, 3), rec("01/02/26", 1, 2, 3), rec("2026. 01. 02.", 1, 2, 3),
          rec("0012", 1, 2, 3), rec("12.5", 1, 2, 3)},
         "t:2:1: warning: the kind \"1.00E+05\" is how a spreadsheet shows a number in scientific "
         "notation: the kind may have been changed by a spreadsheet (import its column as "
         "text)\n"
         "t:3:1: warning: the kind \"01/02/26\" is how a spreadsheet shows a date: the kind may "
         "have been changed by a spreadsheet (import its column as text)\n"
         "t:4:1: warning: the kind \"2026. 01. 02.\" is how a spreadsheet shows a date: the kind "
         "may have been changed by a spreadsheet (import its column as text)\n"},
        {"UTF-8 read as windows-1250, and a byte it leaves undefined",
         "faj,darab,ertek,koltseg\nk\xC3\xB6rte,1,2,3\n\xC3\xA1g,1,2,3\nk\x81,1,2,3\n",
         Encoding::windows1250,
         {rec("k\xC4\x82\xC2\xB6rte", 1, 2, 3), rec("\xC4\x82\xCB\x87g", 1, 2, 3),
          rec("k\x81", 1, 2, 3)},
         "t:2:1: warning: the kind \"k\xC4\x82\xC2\xB6rte\" read in windows-1250 is UTF-8 text "
         "(\"k\xC3\xB6rte\"); if the file is UTF-8, give -e utf-8\n"
         "t:4:1: error: byte 0x81 in the kind is undefined in windows-1250\n"},
        {"a byte-order mark makes it UTF-8",
         "\xEF\xBB\xBF"
         "faj;darab;\xC3\xA9rt\xC3\xA9k;koltseg\nk\xC3\xB6rte;1;2;3\n",
         Encoding::cp852,
         {rec("k\xC3\xB6rte", 1, 2, 3)},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t size : {3, 1 << 16}) {
            const Result r = readAll(c.text, Layout::csv, size, false, c.saved);
            EXPECT_EQ(r.records, c.records);
            EXPECT_EQ(r.report, c.report);
            EXPECT_FALSE(r.endError);
        }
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

// The JSON that pandas and other programs write besides an array: JSON
// Lines, pandas' orient="table" object, whole numbers written as decimals.
TEST(TargyakTablesTest, JsonForms) {
    const struct {
        const char* what;
        std::string text;
        std::vector<adat> records;
        std::string report;
        bool endError;
    } cases[] = {
        {"whole numbers as decimals",
         "[{\"faj\":\"a\",\"darab\":3.0,\"ertek\":-2.00,\"koltseg\":1.5},\n"
         " {\"faj\":\"b\",\"darab\":1e2,\"ertek\":3000000000.0,\"koltseg\":0}]",
         {rec("a", 3, -2, 0), rec("b", 0, 0, 0)},
         "t:1:49: error: the cost field (koltseg) 1.5 is not a whole number\n"
         "t:2:21: error: the pieces field (darab) 1e2 is not a whole number\n"
         "t:2:33: error: the value field (ertek) 3000000000.0 is not a whole number\n",
         false},
        {"JSON Lines",
         "{\"faj\":\"a\",\"darab\":1,\"ertek\":2,\"koltseg\":3}\r\n\r\n"
         "{\"faj\":\"b\",\"darab\":1,\"ertek\":2}\n7\n",
         {rec("a", 1, 2, 3), rec("b", 1, 2, 0), rec("", 0, 0, 0)},
         "t:3:1: error: the object has no key \"koltseg\"\n"
         "t:4:1: error: a line that is not an object: \"7\"\n",
         false},
        {"JSON Lines, a bracket between",
         "{\"faj\":\"a\",\"darab\":1,\"ertek\":2,\"koltseg\":3}\n]",
         {rec("a", 1, 2, 3)},
         "t:2:1: error: JSON Lines hold one object a line, nothing between\n",
         true},
        {"pandas' orient=\"table\"",
         "{\"schema\":{\"fields\":[{\"name\":\"index\"},{\"name\":\"faj\"}],\"primaryKey\":"
         "[\"index\"]},\"data\":[{\"index\":0,\"faj\":\"a\",\"darab\":1,\"ertek\":2,\"koltseg\":"
         "3.0},\n{\"index\":1,\"faj\":\"b\",\"darab\":4,\"ertek\":5,\"koltseg\":6}], \"x\": 1}\n",
         {rec("a", 1, 2, 3), rec("b", 4, 5, 6)},
         "",
         false},
        {"an object without \"data\"",
         "{\"schema\":{\"fields\":[]}}",
         {},
         "t:1:25: error: the JSON object has no \"data\" array of records\n",
         true},
        {"text after pandas' object",
         "{\"data\":[]} x",
         {},
         "t:1:13: error: text after the array's closing ']'\n",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t size : {1, 4, 1 << 16}) {
            const Result r = readAll(c.text, Layout::json, size);
            EXPECT_EQ(r.records, c.records);
            EXPECT_EQ(r.report, c.report);
            EXPECT_EQ(r.endError, c.endError);
        }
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
         "export the numbers unformatted (LibreOffice: untick \"Save cell content as shown\"; "
         "Excel: General format)\n"},
        {Layout::csv,
         header + "alma,3,250,12\xE2\x80\xAF"
                  "500\n",
         {"alma"},
         "t:2:12: error: the cost field (koltseg) \"12\xE2\x80\xAF"
         "500\" has a thousands "
         "separator; export the numbers unformatted (LibreOffice: untick \"Save cell content "
         "as shown\"; Excel: General format)\n"},
        {Layout::csv,
         header + "alma,3,1.250,1500\n",
         {"alma"},
         "t:2:8: error: the value field (ertek) \"1.250\" has a thousands separator; export the "
         "numbers unformatted (LibreOffice: untick \"Save cell content as shown\"; Excel: "
         "General format)\n"},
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
        // An object is the first of JSON Lines (JsonForms); a string is no
        // table.
        {Layout::json, "\"faj\"", 0,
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

// C1 and bidi controls in a kind are errors as C0 ones are, whichever way
// the table writes them (JSON may escape them); the characters next to
// them are not. The messages show them escaped.
TEST(TargyakTablesTest, ControlCharactersInKinds) {
    const std::string csv =
        "faj,darab,ertek,koltseg\n"
        "a\xC2\x9B,1,2,3\n"
        "\xE2\x80\xAE"
        "b,1,2,3\n"
        "\xE2\x81\xA6,1,2,3\n"
        "\xC2\xA0\xE2\x80\xA9\xE2\x81\xAA,1,2,3\n"
        "a\x7F,1,2,3\n";
    const Result c = readAll(csv, Layout::csv, 3);
    EXPECT_EQ(c.errors, (std::vector<bool>{true, true, true, false, true}));
    EXPECT_EQ(c.report,
              "t:2:1: error: control character U+009B in the kind \"a\\u009B\"; a data file "
              "cannot hold it cleanly\n"
              "t:3:1: error: bidi control U+202E in the kind \"\\u202Eb\"; a data file cannot "
              "hold it cleanly\n"
              "t:4:1: error: bidi control U+2066 in the kind \"\\u2066\"; a data file cannot "
              "hold it cleanly\n"
              "t:6:1: error: control byte 0x7F in the kind \"a\\x7F\"; a data file cannot hold it "
              "cleanly\n");
    const std::string json =
        "[{\"faj\": \"\\u009f\", \"darab\": 1, \"ertek\": 2, \"koltseg\": 3},\n"
        " {\"faj\": \"x\xE2\x80\xAA\", \"darab\": 1, \"ertek\": 2, \"koltseg\": 3},\n"
        " {\"faj\": \"\\u00e1\\u2029\", \"darab\": 1, \"ertek\": 2, \"koltseg\": 3}]\n";
    const Result j = readAll(json, Layout::json, 3);
    EXPECT_EQ(j.errors, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(j.report,
              "t:1:10: error: control character U+009F in the kind \"\\u009F\"; a data file "
              "cannot hold it cleanly\n"
              "t:2:10: error: bidi control U+202A in the kind \"x\\u202A\"; a data file cannot "
              "hold it cleanly\n");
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

// A workbook's rows as text, for the web page's view: line by line, a tab
// between cells, a number's digits, and a tab or line break inside a cell
// shown as a space so that the row stays one line; the records themselves
// read as without it.
TEST(TargyakTablesTest, WorkbookRowsAsText) {
    if (!targyak::xlsxSupported()) GTEST_SKIP() << targyak::noXlsxSupport;
    TempFile file("");
    {
        targyak::Workbook book(file.name());
        targyak::WriteSettings w;
        w.to = targyak::Format::xlsx;
        w.encoding = targyak::Encoding::utf8;
        std::string why;
        adat d;
        d.darab = 3;
        d.ertek = -250;
        d.koltseg = 1500;
        for (const char* kind : {"alma", "k\xC3\xB6rte\tfa", "dio\nhej"})
            ASSERT_TRUE(book.add(w, kind, d, true, why)) << why;
        ASSERT_TRUE(book.close(why)) << why;
    }
    std::string reason;
    targyak::File f = targyak::openData(file.name(), reason);
    targyak::Source source(f.get());
    targyak::ExamineSettings settings;
    settings.layout = Layout::xlsx;
    settings.encoding = targyak::Encoding::utf8;
    std::vector<std::string> rows;
    settings.rows = [&](long long row, std::string_view cells) {
        rows.push_back(std::to_string(row) + ": " + std::string(cells));
    };
    auto reader = targyak::openReader(source, settings, [](const targyak::Finding&) {});
    adat d;
    std::vector<std::string> kinds;
    while (reader->next(d) == targyak::Read::record)
        kinds.push_back(d.faj);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "1: faj\tdarab\tertek\tkoltseg", "2: alma\t3\t-250\t1500",
                        "3: k\xC3\xB6rte fa\t3\t-250\t1500", "4: dio hej\t3\t-250\t1500"}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"alma", "k\xC3\xB6rte\tfa", "dio\nhej"}));
}

namespace {

// A ZIP archive of the parts, stored without compression: a workbook made
// here, byte by byte, for what the tool's writer never writes.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& parts) {
    const auto crc32 = [](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFU;
        for (const char byte : bytes) {
            c ^= static_cast<unsigned char>(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320U & (0U - (c & 1U)));
        }
        return ~c;
    };
    const auto put = [](std::string& out, std::size_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFFU);
    };
    std::string zip;
    std::string directory;
    for (const auto& [name, bytes] : parts) {
        const std::size_t offset = zip.size();
        const std::uint32_t crc = crc32(bytes);
        // Version 2.0, no flags, stored, a time and date, the CRC, both sizes.
        std::string common;
        put(common, 20, 2);
        put(common, 0, 2);
        put(common, 0, 2);
        put(common, 0, 2);
        put(common, 0x21, 2);
        put(common, crc, 4);
        put(common, bytes.size(), 4);
        put(common, bytes.size(), 4);
        put(common, name.size(), 2);
        put(common, 0, 2);
        put(zip, 0x04034B50, 4);
        zip += common;
        zip += name;
        zip += bytes;
        put(directory, 0x02014B50, 4);
        put(directory, 20, 2);
        directory += common;
        put(directory, 0, 2);  // no comment
        put(directory, 0, 2);  // disk 0
        put(directory, 0, 2);  // no attributes
        put(directory, 0, 4);
        put(directory, offset, 4);
        directory += name;
    }
    const std::size_t at = zip.size();
    zip += directory;
    put(zip, 0x06054B50, 4);
    put(zip, 0, 4);
    put(zip, parts.size(), 2);
    put(zip, parts.size(), 2);
    put(zip, directory.size(), 4);
    put(zip, at, 4);
    put(zip, 0, 2);
    return zip;
}

// A workbook of one sheet, Sheet1: its rows' XML, its shared strings'
// <si> elements, the workbook's <workbookPr> (or none); style 1 shows a
// number as a date, style 2 as a date and a time.
std::vector<std::pair<std::string, std::string>> workbookParts(const std::string& rows,
                                                               const std::string& shared = "",
                                                               const std::string& properties = "") {
    const std::string ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    return {
        {"xl/workbook.xml", "<workbook" + ns + " xmlns:r=\"" + rel + "\">" + properties +
                                R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
                                "</workbook>"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         "<Relationship Id=\"rId1\" Type=\"" +
             rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet" + ns + "><sheetData>" + rows + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst" + ns + ">" + shared + "</sst>"},
        {"xl/styles.xml",
         "<styleSheet" + ns +
             R"(><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="22"/>)"
             "</cellXfs></styleSheet>"},
    };
}

std::string workbook(const std::string& rows, const std::string& shared = "",
                     const std::string& properties = "") {
    return storedZip(workbookParts(rows, shared, properties));
}

std::string inlineCell(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + R"(" t="inlineStr"><is><t>)" + text + "</t></is></c>";
}

const std::string workbookHeader = R"(<row r="1">)" + inlineCell("A1", "faj") +
                                   inlineCell("B1", "darab") + inlineCell("C1", "ertek") +
                                   inlineCell("D1", "koltseg") + "</row>";

// A record's row: the kind's cell (inline text, or as given), then 1 2 3.
std::string workbookRow(int row, const std::string& kindCell, const std::string& after = "") {
    const std::string n = std::to_string(row);
    return "<row r=\"" + n + "\">" + kindCell + "<c r=\"B" + n + "\"><v>1</v></c><c r=\"C" + n +
           "\"><v>2</v></c><c r=\"D" + n + "\"><v>3</v></c>" + after + "</row>";
}

}  // namespace

// A row or an object wider than the readers keep (a header of 300 columns,
// an object of 300 members, a row of 300 fields or workbook cells): the
// cells and members past the kept ones are counted, and the record is an
// error that says so.
TEST(TargyakTablesTest, WideRowsAndObjects) {
    std::string header;
    for (int i = 0; i < 300; ++i)
        header += i == 0 ? "faj" : ",faj";
    std::string object = "[{";
    for (int i = 0; i < 300; ++i)
        object += i == 0 ? "\"faj\":\"a\"" : ",\"faj\":\"a\"";
    object += "}]";
    const std::string row = "faj,darab,ertek,koltseg\na,1,2,3" + std::string(296, ',') + "\n";
    // A workbook's cells after the fourth, without a reference: E, F, ...
    std::string numbers;
    for (int i = 4; i < 300; ++i)
        numbers += "<c><v>1</v></c>";
    struct Case {
        std::string text;
        Layout layout;
        std::string finding;
    };
    const std::vector<Case> cases = {
        {header + "\n", Layout::csv,
         "t:1:1025: error: the header row has 300 columns; those after the 256th are not read; the "
         "columns are faj, darab, ertek and koltseg\n"},
        {object, Layout::json,
         "t:1:2553: error: the object has 300 members; those after the 256th are not read; an "
         "object's keys are faj, darab, ertek and koltseg\n"},
        {row, Layout::csv, "t:2:9: error: 300 fields; the header row has 4\n"},
        {workbook(R"(<row r="1">)" + inlineCell("A1", "faj") + inlineCell("B1", "darab") +
                  inlineCell("C1", "ertek") + inlineCell("D1", "koltseg") + numbers + "</row>"),
         Layout::xlsx,
         "t:1:257: error: Sheet1!IW1: the header row has 300 columns; those after the 256th are "
         "not read; the columns are faj, darab, ertek and koltseg\n"},
        {workbook(workbookHeader + workbookRow(2, inlineCell("A2", "alma"), numbers)), Layout::xlsx,
         "t:2:257: error: Sheet1!IW2: the row has 300 cells; those after the 256th are not read; "
         "the columns are faj, darab, ertek and koltseg\n"},
        // Far to the right: a cell past the last column, XFD, is in it.
        {workbook(workbookHeader +
                  workbookRow(2, inlineCell("A2", "alma"),
                              R"(<c r="ZZZZZZZ2"><v>2</v></c><c r="XFD1048576"><v>1</v></c>)")),
         Layout::xlsx,
         "t:2:16384: warning: Sheet1!XFD2: column XFD has no name but holds the number 2; it is "
         "passed over (not written)\n"},
    };
    for (const Case& c : cases) {
        if (c.layout == Layout::xlsx && !targyak::xlsxSupported()) continue;
        const Result r = readAll(c.text, c.layout, 7);
        EXPECT_NE(r.report.find(c.finding), std::string::npos) << r.report.substr(0, 2000);
    }
}

// The four keys after as many other members as are kept are still found,
// and their values read; the object's errors are its unknown keys.
TEST(TargyakTablesTest, KnownKeysPastTheKeptMembers) {
    std::string object = "[{";
    for (int i = 0; i < 256; ++i)
        object += "\"x" + std::to_string(i) + "\":0,";
    object += R"("faj":"alma","darab":3,"ertek":250,"koltseg":1500}])";
    const Result r = readAll(object, Layout::json, 7);
    ASSERT_EQ(r.records.size(), 1U);
    EXPECT_EQ(r.records[0], rec("alma", 3, 250, 1500));
    EXPECT_EQ(r.report.find("has no key"), std::string::npos) << r.report.substr(0, 2000);
    EXPECT_EQ(std::count(r.report.begin(), r.report.end(), '\n'), 256) << "the unknown keys";
}

// A cell holds at most 32,767 characters, as a spreadsheet's does: a cell
// past it, inline or shared, the kind or another, is an error that says how
// long it is and how much was read; the record is refused, the rows after
// it read as ever. Characters, not bytes: 32,767 two-byte letters are a
// kind like any other.
TEST(TargyakTablesTest, WorkbookCellTooLong) {
    if (!targyak::xlsxSupported()) GTEST_SKIP() << targyak::noXlsxSupport;
    const std::size_t most = 32767;
    std::string accents;
    for (std::size_t i = 0; i < most; ++i)
        accents += "\xC3\xA1";
    const std::string rows =
        workbookHeader + workbookRow(2, inlineCell("A2", std::string(most + 1, 'a'))) +
        workbookRow(3, R"(<c r="A3" t="s"><v>0</v></c>)") +
        workbookRow(4, inlineCell("A4", "alma"), inlineCell("E4", std::string(8 << 20, 'd'))) +
        workbookRow(5, inlineCell("A5", accents)) +
        workbookRow(6, inlineCell("A6", accents + "\xC3\xA1")) + R"(<row r="7">)" +
        inlineCell("A7", "korte") + "<c r=\"B7\"><v>" + std::string(2000, '1') +
        R"(</v></c><c r="C7"><v>2</v></c><c r="D7"><v>3</v></c></row>)";
    const std::string book =
        workbook(rows, "<si><t>" + std::string(targyak::Source::keepMost + 2, 'b') + "</t></si>");
    const Result r = readAll(book, Layout::xlsx, 1 << 16);
    const std::string said =
        " characters; a cell holds at most 32,767, as a spreadsheet's, so "
        "only its first 32,767 are read\n";
    EXPECT_EQ(r.report,
              "t:2:1: error: Sheet1!A2: a cell of 32,768" + said +
                  "t:3:1: error: Sheet1!A3: a cell of 16,777,218" + said +
                  "t:4:5: error: Sheet1!E4: a cell of 8,388,608" + said +
                  "t:4:5: warning: Sheet1!E4: column E has no name but holds \"" +
                  std::string(40, 'd') +
                  "...\" (32767 bytes); it is passed over (not written)\n"
                  "t:6:1: error: Sheet1!A6: a cell of 32,768" +
                  said +
                  // A number's digits past any number's: no number.
                  "t:7:2: error: Sheet1!B7: the pieces field (darab) is the error value \"" +
                  std::string(40, '1') + "...\" (1024 bytes), not a number\n");
    ASSERT_EQ(r.records.size(), 6U);
    EXPECT_EQ(r.errors, (std::vector<bool>{true, true, true, false, true, true}));
    EXPECT_EQ(r.records[0].faj, std::string(most, 'a'));
    EXPECT_EQ(r.records[1].faj, std::string(most, 'b'));
    EXPECT_EQ(r.records[3], rec(accents, 1, 2, 3));
    EXPECT_EQ(r.records[4].faj, accents);
}

// A workbook's dates count from 1900, or from 1904 when its workbookPr says
// date1904: the same serial is named four years and a day apart. From 1900
// they are named as spreadsheets show them, with a 29 February 1900 that
// never was (serial 60), the days before it one later than a count of days
// from 1899-12-31 would say; from 1904, 1904's own 29 February is a day
// like any other. A serial no calendar holds keeps its digits.
TEST(TargyakTablesTest, WorkbookDateSystems) {
    if (!targyak::xlsxSupported()) GTEST_SKIP() << targyak::noXlsxSupport;
    struct Case {
        const char* properties;
        const char* serial;
        const char* date;
    };
    const Case cases[] = {
        {"", "46024", "2026-01-02"},
        {R"(<workbookPr date1904="0"/>)", "46024", "2026-01-02"},
        {R"(<workbookPr date1904="false"/>)", "61", "1900-03-01"},
        {"", "60.5", "1900-02-29, the fictitious 29 February 1900 that spreadsheets count"},
        {"", "59", "1900-02-28"},
        {"", "1", "1900-01-01"},
        {"", "0.25", "1899-12-31"},
        {"", "1e300", "1e300"},
        {R"(<workbookPr date1904="1"/>)", "59", "1904-02-29"},
        {R"(<workbookPr date1904="1"/>)", "44562", "2026-01-02"},
        {R"(<workbookPr date1904="true" defaultThemeVersion="124226"/>)", "0", "1904-01-01"},
        {R"(<workbookPr date1904="1"/>)", "46024.75", "2030-01-03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.properties) + " " + c.serial);
        const std::string rows = workbookHeader + R"(<row r="2">)" + inlineCell("A2", "alma") +
                                 R"(<c r="B2" s="1"><v>)" + c.serial +
                                 R"(</v></c><c r="C2"><v>2</v></c>)" +
                                 R"(<c r="D2"><v>3</v></c></row>)";
        const Result r = readAll(workbook(rows, "", c.properties), Layout::xlsx, 1 << 16);
        EXPECT_EQ(r.report, std::string("t:2:2: error: Sheet1!B2: the pieces field (darab) is a "
                                        "date or time (") +
                                c.date + "), not a number\n");
    }
}

// Every class of character a kind may hold, written into a workbook and read
// back: the same kind, or refused with why at the record (what XML 1.0
// cannot hold, a cell's text past 32767 characters, counted as characters
// and not bytes, the escapes written for a literal _xHHHH_ among them).
TEST(TargyakTablesTest, WorkbookKindsWrittenAndReadBack) {
    if (!targyak::xlsxSupported()) GTEST_SKIP() << targyak::noXlsxSupport;
    std::string controls;
    for (char c = 1; c < 0x20; ++c)
        controls += c;
    std::string euros;
    for (int i = 0; i < 20000; ++i)
        euros += "\xE2\x82\xAC";
    const std::string most = std::string(32767, 'a');
    const std::string cell = "a cell holds at most 32767 characters";
    struct Case {
        std::string kind;
        std::string why;  // empty: written
    };
    const std::vector<Case> cases = {
        {"alma", ""},
        {"\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3", ""},
        {"a\tb\nc\rd", ""},
        {controls, ""},
        // A cell's worth of controls, each written as a seven-byte escape.
        {"a" + std::string(32766, '\x18'), ""},
        {"\x7F\xC2\x85\xC2\xA0\xC2\x9F", ""},
        {"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD", ""},  // U+D7FF, U+E000, U+FFFD
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", ""},      // U+10000, U+10FFFF
        {"\xEF\xB7\x90\xF0\x9F\xBF\xBE", ""},          // U+FDD0, U+1FFFE
        {" <&>\"' ", ""},
        {"a_x0041_", ""},
        {"a_x0041_b", ""},
        {"c_x000D_d", ""},
        {"_xD800_", ""},
        {"_x005F_x0041_", ""},
        {"_x00e9__x12_ _x12345_ _X0041_ _x004g_", ""},
        {"ab_x0041\x1F"
         "a_x0041\r_x0041\t_x0041\n",
         ""},  // a control's escape after it
        {"x\xEF\xBF\xBE",
         "a workbook's text cannot hold the kind's character U+FFFE (character 2)"},
        {"\xC3\xA1\xEF\xBF\xBFy",
         "a workbook's text cannot hold the kind's character U+FFFF "
         "(character 2)"},
        {std::string("ab\0c", 4),
         "a workbook's text cannot hold the kind's character U+0000 "
         "(character 3)"},
        {most, ""},
        {most + "a", cell},
        {euros, ""},
        {std::string(32767 - 12, 'a') + "_x0041_", cell},  // 32762, and the escape's 6
        {std::string(32767 - 12, 'a') + "_x0041", ""},
    };
    TempFile file("");
    std::vector<std::string> written;
    {
        targyak::Workbook book(file.name());
        targyak::WriteSettings w;
        w.to = targyak::Format::xlsx;
        w.encoding = targyak::Encoding::utf8;
        adat d;
        d.darab = 1;
        d.ertek = 2;
        d.koltseg = 3;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.kind.substr(0, 40));
            std::string why;
            EXPECT_EQ(book.add(w, c.kind, d, true, why), c.why.empty());
            EXPECT_EQ(why, c.why);
            if (c.why.empty()) written.push_back(c.kind);
        }
        std::string why;
        ASSERT_TRUE(book.close(why)) << why;
    }
    std::string reason;
    targyak::File f = targyak::openData(file.name(), reason);
    targyak::Source source(f.get());
    targyak::ExamineSettings settings;
    settings.layout = Layout::xlsx;
    settings.encoding = targyak::Encoding::utf8;
    auto reader = targyak::openReader(source, settings, [](const targyak::Finding&) {});
    adat d;
    std::vector<std::string> kinds;
    while (reader->next(d) == targyak::Read::record)
        kinds.push_back(d.faj);
    ASSERT_EQ(kinds.size(), written.size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(kinds[i], written[i]) << i;
}

// The reader at its edges: the text of a cell as spreadsheets write it
// (escapes to its very end, phonetic runs that are not its text, a
// formula's long cached text), what a cell's style makes of a number, an
// empty kind, and the header row: the last place it may be, and a column
// missing from it, at its end.
TEST(TargyakTablesTest, WorkbookReaderEdges) {
    if (!targyak::xlsxSupported()) GTEST_SKIP() << targyak::noXlsxSupport;
    const auto titles = [](int n) {
        std::string rows;
        for (int i = 1; i <= n; ++i)
            rows += "<row r=\"" + std::to_string(i) + "\">" +
                    inlineCell("A" + std::to_string(i), "title") + "</row>";
        return rows;
    };
    // The header row at row n, the record "x" after it.
    const auto headerAt = [](int n) {
        const std::string at = std::to_string(n);
        return "<row r=\"" + at + "\">" + inlineCell("A" + at, "faj") +
               inlineCell("B" + at, "darab") + inlineCell("C" + at, "ertek") +
               inlineCell("D" + at, "koltseg") + "</row>" +
               workbookRow(n + 1, inlineCell("A" + std::to_string(n + 1), "x"));
    };
    const std::string three = R"(<row r="1">)" + inlineCell("A1", "faj") +
                              inlineCell("B1", "darab") + inlineCell("C1", "ertek") + "</row>";
    struct Case {
        const char* what;
        std::string book;
        std::vector<std::string> kinds;
        std::string report;
    };
    const std::vector<Case> cases = {
        {"an escape at the end of the text",
         workbook(workbookHeader + workbookRow(2, inlineCell("A2", "a_x0041_"))),
         {"aA"},
         ""},
        {"an escape alone, and one cut short",
         workbook(workbookHeader + workbookRow(2, inlineCell("A2", "_x0042_")) +
                  workbookRow(3, inlineCell("A3", "a_x0041"))),
         {"B", "a_x0041"},
         ""},
        {"phonetic runs are not the text",
         workbook(
             workbookHeader + workbookRow(2, R"(<c r="A2" t="s"><v>0</v></c>)") +
                 workbookRow(3, R"(<c r="A3" t="inlineStr"><is><r><t>ko</t></r>)"
                                R"(<rPh sb="0" eb="1"><t>KO</t></rPh><r><t>r</t></r></is></c>)"),
             "<si><t>alma</t><rPh sb=\"0\" eb=\"1\"><t>ARU</t></rPh></si>"),
         {"alma", "kor"},
         ""},
        {"a formula's cached text of 2000 bytes",
         workbook(workbookHeader + workbookRow(2, R"(<c r="A2" t="str"><f>REPT("a",2000)</f><v>)" +
                                                      std::string(2000, 'a') + "</v></c>")),
         {std::string(2000, 'a')},
         ""},
        {"a date and a time",
         workbook(workbookHeader + R"(<row r="2">)" + inlineCell("A2", "alma") +
                  R"(<c r="B2" s="2"><v>45292.5</v></c><c r="C2"><v>2</v></c>)"
                  R"(<c r="D2"><v>3</v></c></row>)"),
         {"alma"},
         "t:2:2: error: Sheet1!B2: the pieces field (darab) is a date or time (2024-01-01), not "
         "a number\n"},
        {"an empty shared string as the kind",
         workbook(workbookHeader + workbookRow(2, R"(<c r="A2" t="s"><v>0</v></c>)"),
                  "<si><t></t></si>"),
         {""},
         "t:2:1: error: Sheet1!A2: the kind (faj) is empty\n"},
        // The header is looked for on the first 20 rows.
        {"nineteen title rows, the header on row 20",
         workbook(titles(19) + headerAt(20)),
         {"x"},
         [] {
             std::string r;
             for (int i = 1; i <= 19; ++i)
                 r += "t:" + std::to_string(i) + ":1: warning: Sheet1!A" + std::to_string(i) +
                      ": a row before the header row (a title?); it is skipped\n";
             return r;
         }()},
        {"twenty title rows, the header on row 21: no header",
         workbook(titles(20) + headerAt(21)),
         {},
         "t:1:1: error: Sheet1!A1: no row among the first 20 of sheet Sheet1 names faj, darab, "
         "ertek and koltseg; row 1 holds: title\n"},
        // At the row's end, past its last cell (C1).
        {"a header without koltseg",
         workbook(three + workbookRow(2, inlineCell("A2", "x"))),
         {},
         "t:1:4: error: Sheet1!D1: no column \"koltseg\"; the header row must name faj, darab, "
         "ertek and koltseg\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result r = readAll(c.book, Layout::xlsx, 1 << 16);
        std::vector<std::string> kinds;
        for (const adat& d : r.records)
            kinds.emplace_back(d.faj);
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(r.report, c.report);
    }
}

namespace {

// A workbook's findings and, when it cannot be read, "trouble: " and why;
// the worksheet named sheet when one is.
std::string readWorkbook(const std::string& book, const std::string& sheet = "") {
    TempFile file(book);
    std::string reason;
    targyak::File f = targyak::openData(file.name(), reason);
    targyak::Source source(f.get());
    targyak::ExamineSettings settings;
    settings.layout = Layout::xlsx;
    settings.sheet = sheet;
    std::string report;
    auto reader = targyak::openReader(source, settings, [&](const targyak::Finding& found) {
        report += targyak::findingLine("t", found, false) + "\n";
    });
    adat d;
    targyak::Read read = targyak::Read::record;
    while ((read = reader->next(d)) == targyak::Read::record) {
    }
    if (read == targyak::Read::error) report += "trouble: " + reader->reason() + "\n";
    return report;
}

// A part of parts replaced.
std::vector<std::pair<std::string, std::string>> with(
    std::vector<std::pair<std::string, std::string>> parts, const std::string& name,
    const std::string& bytes) {
    for (auto& [n, b] : parts)
        if (n == name) b = bytes;
    return parts;
}

}  // namespace

// What no workbook holds is refused before expat holds much of it: a DTD
// (where entities that expand are declared), in any part; elements nested
// deeper than any part's; a tag or a comment of megabytes. The bounds
// themselves pass: 64 elements deep, a tag of most of a megabyte.
TEST(TargyakTablesTest, WorkbookXmlRefused) {
    if (!targyak::xlsxSupported()) GTEST_SKIP() << targyak::noXlsxSupport;
    const std::string ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const std::string rows = workbookHeader + workbookRow(2, inlineCell("A2", "alma"));
    const std::string dtd = R"(<!DOCTYPE x [<!ENTITY e "alma">]>)";
    const auto sheet = [&](const std::string& before, const std::string& inside) {
        return with(workbookParts(rows), "xl/worksheets/sheet1.xml",
                    before + "<worksheet" + ns + "><sheetData>" + rows + "</sheetData>" + inside +
                        "</worksheet>");
    };
    const auto nested = [](int n) {
        std::string x;
        for (int i = 0; i < n; ++i)
            x += "<x>";
        for (int i = 0; i < n; ++i)
            x += "</x>";
        return x;
    };
    const std::string refused = "trouble: the worksheet cannot be read: it has ";
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> parts;
        std::string report;
    };
    const Case cases[] = {
        {"a DTD in the worksheet", sheet(dtd, ""),
         refused + "a DTD (<!DOCTYPE ...>), which no workbook's XML has\n"},
        {"a DTD without entities", sheet("<!DOCTYPE worksheet>", ""),
         refused + "a DTD (<!DOCTYPE ...>), which no workbook's XML has\n"},
        {"a DTD in the shared strings",
         with(workbookParts(rows), "xl/sharedStrings.xml", dtd + "<sst" + ns + "/>"),
         "trouble: the workbook cannot be read: its part xl/sharedStrings.xml has a DTD "
         "(<!DOCTYPE ...>), which no workbook's XML has\n"},
        {"a DTD in the workbook part",
         with(workbookParts(rows), "xl/workbook.xml", dtd + "<workbook" + ns + "/>"),
         "trouble: the workbook cannot be read: its part xl/workbook.xml has a DTD "
         "(<!DOCTYPE ...>), which no workbook's XML has\n"},
        {"65 elements deep", sheet("", nested(64)),
         refused + "elements nested more than 64 deep; a workbook's parts nest fewer than 10\n"},
        {"64 elements deep", sheet("", nested(63)), ""},
        {"a comment of 2 MiB", sheet("", "<!--" + std::string(2 << 20, 'x') + "-->"),
         refused + "a tag or a comment longer than 1,048,576 bytes; a workbook's are short\n"},
        {"an attribute of 2 MiB", sheet("", "<x a=\"" + std::string(2 << 20, 'x') + "\"/>"),
         refused + "a tag or a comment longer than 1,048,576 bytes; a workbook's are short\n"},
        {"an attribute of most of 1 MiB", sheet("", "<x a=\"" + std::string(900000, 'x') + "\"/>"),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readWorkbook(storedZip(c.parts)), c.report);
    }
}

// A workbook's kinds pass the rules of a CSV's and a JSON's: no control,
// C0, C1 or bidi, raw or as an _xHHHH_ escape, and no half of a UTF-16
// pair (whose pair is a character). A number cell holds a decimal number,
// nothing else strtod takes. A row numbered past the sheet's last is in
// it, and so is the next one. The sheets a --sheet names none of are named
// a few, the others counted. A relationship's target with ".." names the
// part it leads to, and none outside the archive.
TEST(TargyakTablesTest, WorkbookRulesAndNames) {
    if (!targyak::xlsxSupported()) GTEST_SKIP() << targyak::noXlsxSupport;
    const auto kind = [](const std::string& text) {
        return storedZip(workbookParts(workbookHeader + workbookRow(2, inlineCell("A2", text))));
    };
    const auto number = [](const std::string& v) {
        return storedZip(workbookParts(
            workbookHeader + R"(<row r="2">)" + inlineCell("A2", "a") + "<c r=\"B2\"><v>" + v +
            R"(</v></c><c r="C2"><v>2</v></c><c r="D2"><v>3</v></c></row>)"));
    };
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const auto target = [&rel](const std::string& to) {
        return storedZip(with(
            workbookParts(workbookHeader + workbookRow(2, inlineCell("A2", "alma"))),
            "xl/_rels/workbook.xml.rels",
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            "<Relationship Id=\"rId1\" Type=\"" +
                rel + "/worksheet\" Target=\"" + to + "\"/></Relationships>"));
    };
    std::string sheets;
    for (int i = 1; i <= 2000; ++i)
        sheets += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i) +
                  "\" r:id=\"rId1\"/>";
    const std::string many = storedZip(
        with(workbookParts(workbookHeader), "xl/workbook.xml",
             R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
             "xmlns:r=\"" +
                 rel + "\"><sheets>" + sheets + "</sheets></workbook>"));
    const std::string c1 =
        "t:2:1: error: Sheet1!A2: control character U+009B in the kind "
        "\"a\\u009Bb\"; a data file cannot hold it cleanly\n";
    const std::string half =
        "t:2:1: error: Sheet1!A2: the kind holds _xD800_, half of a UTF-16 "
        "surrogate pair, which is no character\n";
    const std::string notNumber =
        "t:2:2: error: Sheet1!B2: the pieces field (darab) is the error value ";
    struct Case {
        std::string book;
        std::string sheet;
        std::string report;
    };
    const Case cases[] = {
        {kind("a\xC2\x9B"
              "b"),
         "", c1},
        {kind("a_x009B_b"), "", c1},
        {kind("a\xE2\x80\xAE"
              "b"),
         "",
         "t:2:1: error: Sheet1!A2: bidi control U+202E in the kind \"a\\u202Eb\"; a data file "
         "cannot hold it cleanly\n"},
        {kind("a_x0009_b"), "",
         "t:2:1: error: Sheet1!A2: tab in the kind \"a\\tb\"; a data file cannot hold it "
         "cleanly\n"},
        {kind("a_x0000_b"), "",
         "t:2:1: error: Sheet1!A2: NUL byte (0x00) in the kind; many programs take it for the end "
         "of the text\n"},
        {kind("a_xD800_b"), "", half},
        {kind("a_xD800__x0041_"), "", half},
        {kind("a_xDC00_"), "",
         "t:2:1: error: Sheet1!A2: the kind holds _xDC00_, half of a UTF-16 surrogate pair, which "
         "is no character\n"},
        // A pair is one character, and the literal "_x" its escape.
        {kind("_xD83D__xDE00__x005F_x0041_"), "", ""},
        {number("0x10"), "", notNumber + "\"0x10\", not a number\n"},
        {number("inf"), "", notNumber + "\"inf\", not a number\n"},
        {number("1e"), "", notNumber + "\"1e\", not a number\n"},
        {number("."), "", notNumber + "\".\", not a number\n"},
        {number("+1"), "", notNumber + "\"+1\", not a number\n"},
        {number("-1.5E+1"), "", ""},
        {number("1E2"), "", ""},
        {number(".5e1"), "", ""},
        {storedZip(workbookParts(
             workbookHeader +
             workbookRow(2, inlineCell("A2", "a")).replace(8, 1, "9223372036854775807") +
             workbookRow(3, inlineCell("A3", "b")).replace(8, 1, "1"))),
         "", "t:2:1: warning: Sheet1!A2: rows 2 to 1048575 are blank; they are skipped\n"},
        {many, "nope",
         "trouble: the workbook has no worksheet named \"nope\"; its worksheets: S1, S2, S3, S4, "
         "S5, S6, S7, S8, S9, S10 and 1,990 others\n"},
        {target("../xl/worksheets/sheet1.xml"), "", ""},
        {target("/xl/./worksheets//sheet1.xml"), "", ""},
        {target("../../../xl/worksheets/sheet1.xml"), "", ""},
        {target("../../etc/passwd"), "",
         "trouble: the workbook cannot be read: the worksheet \"Sheet1\" has no part\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        EXPECT_EQ(readWorkbook(c.book, c.sheet).substr(0, 400), c.report);
    }
}
