// The tables' readers: every record of a CSV or JSON text, and where each
// finding stands, whatever the size of the source's fills (a row or an
// object split across them, a quoted line break at a fill's edge); a read
// error part-way through is trouble, not a short table.

#include <gtest/gtest.h>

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
// number as a date.
std::string workbook(const std::string& rows, const std::string& shared = "",
                     const std::string& properties = "") {
    const std::string ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    return storedZip({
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
        {"xl/styles.xml", "<styleSheet" + ns +
                              R"(><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>)"
                              "</styleSheet>"},
    });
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

// A row's cells hold at most as much text as a CSV record may have bytes
// (Source::keepMost): a cell past it, inline or shared, alone or after
// other cells of its row, is an error that says how long it is and how
// much was read; the record is refused, the rows after it read as ever.
TEST(TargyakTablesTest, WorkbookCellTooLong) {
    if (!targyak::xlsxSupported()) GTEST_SKIP() << targyak::noXlsxSupport;
    const std::size_t most = targyak::Source::keepMost;
    const std::string rows =
        workbookHeader + workbookRow(2, inlineCell("A2", std::string(most + 1, 'a'))) +
        workbookRow(3, R"(<c r="A3" t="s"><v>0</v></c>)") +
        workbookRow(4, inlineCell("A4", std::string(most / 2, 'c')),
                    inlineCell("E4", std::string(most / 2 + 1, 'd'))) +
        workbookRow(5, inlineCell("A5", "alma")) + R"(<row r="6">)" + inlineCell("A6", "korte") +
        "<c r=\"B6\"><v>" + std::string(2000, '1') +
        R"(</v></c><c r="C6"><v>2</v></c><c r="D6"><v>3</v></c></row>)";
    const std::string book = workbook(rows, "<si><t>" + std::string(most + 2, 'b') + "</t></si>");
    const Result r = readAll(book, Layout::xlsx, 1 << 16);
    const std::string said =
        "; a row holds at most 16,777,216, as a CSV record, so only its first ";
    EXPECT_EQ(r.report,
              "t:2:1: error: Sheet1!A2: a cell of 16,777,217 bytes of text" + said +
                  "16,777,216 are read\n"
                  "t:3:1: error: Sheet1!A3: a cell of 16,777,218 bytes of text" +
                  said +
                  "16,777,216 are read\n"
                  "t:4:5: error: Sheet1!E4: a cell of 8,388,609 bytes of text" +
                  said +
                  "8,388,608 are read\n"
                  "t:4:5: warning: Sheet1!E4: column E has no name but holds \"" +
                  std::string(40, 'd') +
                  "...\" (8388608 bytes); it is passed over (not written)\n"
                  // A number's digits past any number's: no number.
                  "t:6:2: error: Sheet1!B6: the pieces field (darab) is the error value \"" +
                  std::string(40, '1') + "...\" (1024 bytes), not a number\n");
    ASSERT_EQ(r.records.size(), 5U);
    EXPECT_EQ(r.errors, (std::vector<bool>{true, true, true, false, true}));
    EXPECT_EQ(r.records[0].faj, std::string(most, 'a'));
    EXPECT_EQ(r.records[1].faj, std::string(most, 'b'));
    EXPECT_EQ(r.records[3], rec("alma", 1, 2, 3));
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
