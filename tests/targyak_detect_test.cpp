// Detection of the layout and the code page from a file's first bytes: what
// each kind of file is taken for, how sure, and where the bytes do not
// decide. (The program tests run it on Hungarian words that iconv wrote in
// each code page.)

#include <gtest/gtest.h>

#include <string>

#include "detect.h"
#include "formats.h"
#include "source.h"

namespace {

using targyak::Encoding;
using targyak::Shape;
using targyak::Sureness;

struct LayoutCase {
    const char* what;
    std::string bytes;
    bool whole;
    Shape shape;
    Sureness sureness;
};

TEST(TargyakDetectTest, Layouts) {
    const std::string fixed = "alma       3 2501500\nkorte      2 100 900\n";
    const std::string spaced = "alma 3 250 1500\nkorte 2 100 900\n";
    const LayoutCase cases[] = {
        {"fixed columns", fixed, true, Shape::fixed, Sureness::sure},
        {"space-separated fields", spaced, true, Shape::spaced, Sureness::sure},
        {"CR LF, no final line feed", "alma 3 250 1500\r\nkorte 2 100 900", true, Shape::spaced,
         Sureness::sure},
        // The last line cut off by the end of the head is left out.
        {"a line cut short at the head's end", fixed + "szilva", false, Shape::fixed,
         Sureness::sure},
        {"a few errors among many fixed lines", fixed + fixed + fixed + "dio\n", true, Shape::fixed,
         Sureness::likely},
        // Likely while one layout has at most half the other's errors.
        {"errors on 1 line as fixed, on 2 as spaced", "alma       3 2501500\ndio\n", true,
         Shape::fixed, Sureness::likely},
        {"errors on 2 lines as fixed, on 4 as spaced", fixed + "szilva     1  10  55\ndio\nmeggy\n",
         true, Shape::fixed, Sureness::likely},
        {"errors on 2 lines as fixed, on 3 as spaced", fixed + "dio\nmeggy\n", true, Shape::fixed,
         Sureness::undecided},
        {"errors in both, as many", "a 1\n", true, Shape::fixed, Sureness::undecided},
        {"both read it without an error", "abcdefghi 1 234 5\n", true, Shape::fixed,
         Sureness::undecided},
        {"empty", "", true, Shape::fixed, Sureness::sure},
        // Bytes that are not defined in the code page say nothing of the
        // layout.
        {"an undefined byte", "k\x81rte 2 100 900\nalma 3 250 1500\n", true, Shape::spaced,
         Sureness::sure},
        {"CSV", "faj,darab,ertek,koltseg\r\nalma,3,250,1500\r\n", true, Shape::csv, Sureness::sure},
        {"CSV, other order, ';'", "darab;faj;koltseg;ertek\nalma;3;250;1500\n", true, Shape::csv,
         Sureness::sure},
        {"CSV, names in capitals", "FAJ,Darab,Ertek,Koltseg\r\nalma,3,250,1500\r\n", true,
         Shape::csv, Sureness::sure},
        {"CSV, tabs, quoted names, a byte-order mark",
         "\xEF\xBB\xBF\"faj\"\t\"darab\"\t\"ertek\"\t\"koltseg\"\n", true, Shape::csv,
         Sureness::sure},
        {"CSV: a fifth name", "faj,darab,ertek,koltseg,mas\n", true, Shape::csv, Sureness::sure},
        {"JSON", "[\n{\"faj\":\"alma\",\"darab\":3,\"ertek\":250,\"koltseg\":1500}\n]\n", true,
         Shape::json, Sureness::sure},
        // As spreadsheets and pandas save CSV: a pandas index column, names
        // in other cases and with accents (windows-1250 here), a note
        // column, a title row above the header.
        {"CSV: pandas' index column", ",faj,darab,ertek,koltseg\n0,alma,3,250,1500\n", true,
         Shape::csv, Sureness::sure},
        {"CSV: Hungarian Excel's header", "Faj;Darab;\xC9rt\xE9k;K\xD6LTS\xC9G\r\n;;;\r\n", true,
         Shape::csv, Sureness::sure},
        {"CSV: a note column", "faj;darab;ertek;koltseg;megjegyz\xE9s\nalma;3;250;1500;x\n", true,
         Shape::csv, Sureness::sure},
        {"CSV: a title row", "K\xE9szlet;;;\nfaj;darab;ertek;koltseg\nalma;3;250;1500\n", true,
         Shape::csv, Sureness::sure},
        {"CSV: four title rows", "t1;;;\nt2;;;\nt3;;;\nt4;;;\nfaj;darab;ertek;koltseg\n", true,
         Shape::csv, Sureness::sure},
        {"not CSV: five title rows", "t1\nt2\nt3\nt4\nt5\nfaj;darab;ertek;koltseg\n", true,
         Shape::spaced, Sureness::likely},
        {"not CSV: three of the names", "faj,darab,ertek,ar\nalma,3,250,1500\n", true,
         Shape::spaced, Sureness::likely},
        {"JSON Lines", "{\"faj\":\"alma\",\"darab\":3,\"ertek\":250,\"koltseg\":1500}\n", true,
         Shape::json, Sureness::sure},
        {"JSON as pandas writes orient=table",
         "{\"schema\":{\"fields\":[]},\"data\":[{\"index\":0,\"faj\":\"alma\"}]}", true,
         Shape::json, Sureness::sure},
        {"an empty JSON array", " [ ]\n", true, Shape::json, Sureness::sure},
        {"JSON, an empty object first",
         "[{}, {\"faj\":\"alma\",\"darab\":3,\"ertek\":250,\"koltseg\":1500}]\n", true, Shape::json,
         Sureness::sure},
        {"JSON, an empty object alone", "[\n  {}\n]\n", true, Shape::json, Sureness::sure},
        {"not JSON: a kind in brackets", "[alma] 3 25 1500\n", true, Shape::spaced, Sureness::sure},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        const targyak::LayoutGuess g =
            targyak::detectLayout(c.bytes, c.whole, Encoding::windows1250);
        if (c.sureness != Sureness::undecided) {
            EXPECT_EQ(targyak::shapeName(g.shape), std::string(targyak::shapeName(c.shape)))
                << g.reason;
        }
        EXPECT_EQ(targyak::surenessName(g.sureness), std::string(targyak::surenessName(c.sureness)))
            << g.reason;
        EXPECT_FALSE(g.reason.empty());
    }
}

// The lines the reason counts are those the readers read: a Ctrl-Z where
// a line starts ends them, the DOS end-of-file mark included.
TEST(TargyakDetectTest, LinesEndAtCtrlZ) {
    const struct {
        std::string bytes;
        const char* lines;
    } cases[] = {
        {"alma 3 250 1500\nkorte 2 100 900\n", "the 2 lines"},
        {"alma 3 250 1500\r\nkorte 2 100 900\r\n\x1A", "the 2 lines"},
        {"alma 3 250 1500\n\x1Akorte 2 100 900\nszilva 1 2 3\n", "the one line"},
        {"alma 3 250 1500\nk\x1Arte 2 100 900\n", "the 2 lines"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const targyak::LayoutGuess g = targyak::detectLayout(c.bytes, true, Encoding::windows1250);
        EXPECT_NE(g.reason.find(c.lines), std::string::npos) << g.reason;
    }
}

struct EncodingCase {
    const char* what;
    std::string bytes;
    bool whole;
    bool needed;
    Encoding encoding;
    Sureness sureness;
};

// n lines whose kinds are UTF-8 (körte).
std::string utf8Lines(int n) {
    std::string lines;
    for (int i = 0; i < n; ++i)
        lines += "k\xC3\xB6rte 1 2 3\n";
    return lines;
}

TEST(TargyakDetectTest, CodePages) {
    const EncodingCase cases[] = {
        {"ASCII", "alma 3 250 1500\n", true, false, Encoding::windows1250, Sureness::sure},
        {"UTF-8", "k\xC3\xB6rte 2 100 900\n\xC5\x91sz 1 2 3\n", true, true, Encoding::utf8,
         Sureness::sure},
        // A sequence cut by the end of the head is no evidence against it.
        {"UTF-8 cut at the head's end", "k\xC3\xB6rte 2 100 900\n\xC5", false, true, Encoding::utf8,
         Sureness::sure},
        // A sequence that ends the file is a sequence.
        {"UTF-8 to the last byte", "k\xC3\xB6rte 2 100 900 darab\nszilva 1 20 500 kil\xC3\xB3",
         true, true, Encoding::utf8, Sureness::sure},
        // UTF-8 while at most one byte in ten above 0x7F is not part of a
        // sequence (körte written in UTF-8, dió in windows-1250); past that,
        // the bytes are read as a single-byte page's letters.
        {"9 UTF-8 sequences, 1 stray byte", utf8Lines(9) + "di\xF3 1 2 3\n", true, true,
         Encoding::utf8, Sureness::likely},
        {"8 UTF-8 sequences, 1 stray byte", utf8Lines(8) + "di\xF3 1 2 3\n", true, true,
         Encoding::iso88592, Sureness::sure},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "alma 3 250 1500\n",
         true, true, Encoding::utf8, Sureness::sure},
        // körte, dió, szőlő: windows-1250 and iso-8859-2 read them alike.
        {"windows-1250", "k\xF6rte\ndi\xF3\nsz\xF5l\xF5\n", true, true, Encoding::windows1250,
         Sureness::sure},
        {"cp852",
         "k\x94rte\ndi\xA2\nsz\x8Bl\x8B\n\x81"
         "d\x81l\x82s\n",
         true, true, Encoding::cp852, Sureness::sure},
        // ą (0xB1) is a letter in iso-8859-2 and ± in windows-1250.
        {"iso-8859-2", "k\xF6rte\n\xB1\n", true, true, Encoding::iso88592, Sureness::sure},
        // éá§ in windows-1250, Úßž in cp852: more letters there, but fewer
        // Hungarian ones.
        {"Hungarian letters decide", "\xE9\xE1\xA7\n", true, true, Encoding::windows1250,
         Sureness::likely},
        // All letters in windows-1250 (áfonya, mămăligă), but all
        // letters in cp852 too.
        {"letters in two readings, Hungarian in one",
         "\xE1"
         "fonya\nm\xE3m\xE3lig\xE3\n",
         true, true, Encoding::windows1250, Sureness::likely},
        {"a letter that reads alike in all three (\xC5\xB1)", "\xFB\n", true, true,
         Encoding::windows1250, Sureness::sure},
        // Ö in windows-1250, Í in cp852: both Hungarian.
        {"one letter, two readings", "\xD6\n", true, true, Encoding::windows1250,
         Sureness::undecided},
        {"no letters in any page", "\xB0\xB4\n", true, true, Encoding::windows1250,
         Sureness::undecided},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const targyak::EncodingGuess g = targyak::detectEncoding(c.bytes, c.whole);
        EXPECT_EQ(g.needed, c.needed) << g.reason;
        EXPECT_EQ(targyak::surenessName(g.sureness), std::string(targyak::surenessName(c.sureness)))
            << g.reason;
        if (c.needed && c.sureness != Sureness::undecided) {
            EXPECT_EQ(g.encoding, c.encoding) << g.reason;
        }
    }
}

// The command line's line: what was detected and why, or what to give.
TEST(TargyakDetectTest, SettingsLine) {
    struct Case {
        std::string bytes;
        bool layout, encoding;
        bool decided;
        std::string line;
    };
    const Case cases[] = {
        {"alma 3 250 1500\n", true, true, true,
         "layout spaced, no code page needed (detected: the one line read without an error as "
         "space-separated fields, with errors on 1 line as fixed columns; only ASCII bytes)"},
        {"alma 3 250 1500\n", false, true, true, ""},
        {"k\x94rte 3 250 1500\n", false, true, true,
         "code page cp852 (detected: the accented letters read as Hungarian in cp852: "
         "\"k\xC3\xB6rte\")"},
        {"\xD6 1 2 3\n", false, true, false,
         "cannot tell the code page: the bytes above 0x7F read as letters both in windows-1250 "
         "(\"\xC3\x96\") and in cp852 (\"\xC3\x8D\"); give --encoding windows-1250, iso-8859-2, "
         "cp852 or utf-8"},
        {"bor-12\xB0 1 2 3\n", false, true, false,
         "cannot tell the code page: the bytes above 0x7F read as letters in none of "
         "windows-1250, iso-8859-2 and cp852; give --encoding windows-1250, iso-8859-2, cp852 or "
         "utf-8"},
        {"abcdefghi 1 234 5\n", true, false, false,
         "cannot tell the layout: both layouts read the one line without an error; give "
         "--layout fixed, spaced, csv or json"},
        {"faj;darab;ertek;koltseg\n", true, false, true,
         "layout csv (detected: a CSV header of faj, darab, ertek and koltseg, separated by ';')"},
        // A CSV's code page is detected as a data file's; UTF-8 goes unsaid.
        {"Faj;Darab;\xC9rt\xE9k;K\xF6lts\xE9g\n", true, true, true,
         "layout csv, code page windows-1250 (detected: a CSV header of faj, darab, ertek and "
         "koltseg, separated by ';'; the accented letters read as Hungarian in windows-1250: "
         "\"Faj;Darab;\xC3\x89rt\xC3\xA9k;K\xC3\xB6lts\xC3\xA9g\" (iso-8859-2 reads them alike))"},
        {"faj,darab,\xC3\xA9rt\xC3\xA9k,koltseg\n", true, true, true,
         "layout csv (detected: a CSV header of faj, darab, ertek and koltseg, separated by ',')"},
        {"x,faj,darab,ertek,koltseg\n", true, true, true,
         "layout csv, no code page needed (detected: a CSV header of faj, darab, ertek and "
         "koltseg, separated by ','; only ASCII bytes)"},
        // Bytes that are no text are refused, whatever was left out.
        {std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), false, true, false,
         "not a data file: it looks like a PNG image"},
        // The start of a bzip2 archive's mark alone is not one (a short
        // head is not read past its end).
        {"BZh", true, true, false,
         "cannot tell the layout: both layouts find errors in the one line: on 1 as fixed "
         "columns, on 1 as space-separated fields; give --layout fixed, spaced, csv or json"},
        {std::string("\xFF\xFE"
                     "f\0a\0j\0",
                     8),
         true, true, false, "saved as Unicode text (UTF-16): save it as CSV UTF-8"},
        {std::string("f\0a\0j\0,\0d\0a\0r\0a\0b\0", 18), true, true, false,
         "saved as Unicode text (UTF-16): save it as CSV UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        targyak::Source source(c.bytes);
        targyak::ExamineSettings settings;
        std::string line;
        EXPECT_EQ(targyak::detectSettings(source, c.layout, c.encoding, settings, line), c.decided);
        EXPECT_EQ(line, c.line);
    }
    // A CSV's code page is where its reader takes it from; the kinds come
    // out of it in UTF-8.
    targyak::Source source(std::string_view("faj;darab;\xC9rt\xE9k;koltseg\n"));
    targyak::ExamineSettings settings;
    std::string line;
    ASSERT_TRUE(targyak::detectSettings(source, true, true, settings, line));
    EXPECT_EQ(settings.layout, targyak::Layout::csv);
    EXPECT_EQ(settings.saved, Encoding::windows1250);
    EXPECT_EQ(settings.encoding, Encoding::utf8);
}

// A ZIP entry's local header naming name, with no data after it.
std::string zipEntry(const std::string& name) {
    std::string h("PK\x03\x04", 4);
    h.append(22, '\0');
    h += static_cast<char>(name.size());
    h.append(3, '\0');
    return h + name;
}

// A workbook is told by an entry's header naming a part in xl/, not by the
// bytes "xl/" anywhere after a ZIP's mark (which a damaged or made-up file
// has, and reading it then said it was no ZIP archive at all).
TEST(TargyakDetectTest, WorkbookByItsEntries) {
    const std::string workbook = targyak::xlsxSupported()
                                     ? "layout xlsx (detected: a ZIP archive of a "
                                       "workbook's parts (.xlsx))"
                                     : "not a data file: it looks like an Excel "
                                       "workbook (.xlsx); save it as CSV UTF-8";
    const std::pair<std::string, std::string> cases[] = {
        {zipEntry("xl/workbook.xml"), workbook},
        {zipEntry("[Content_Types].xml") + "<Types/>" + zipEntry("xl/styles.xml"), workbook},
        {zipEntry("notes.txt") + "xl/workbook.xml", "not a data file: it looks like a ZIP archive"},
        {std::string("PK\x03\x04 xl/ 1 2 3\nalma 3 250 1500\n") + std::string(8, '\0'),
         "not a data file: it looks like a ZIP archive"},
    };
    for (const auto& [bytes, want] : cases) {
        SCOPED_TRACE(bytes);
        targyak::Source source(bytes);
        targyak::ExamineSettings settings;
        std::string line;
        EXPECT_EQ(targyak::detectSettings(source, true, true, settings, line),
                  want == workbook && targyak::xlsxSupported());
        EXPECT_EQ(line, want);
    }
}

}  // namespace
