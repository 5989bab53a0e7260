// convert's records at the limits of what each target holds: the fixed
// columns' largest and smallest numbers and one past them, kinds around the
// column's 10 bytes and the plain CSV line's 16, numbers of every length,
// the kinds CSV must quote, the code page of the kinds; and which records
// are refused, with which finding.

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <hello/records.h>

#include "convert.h"
#include "encoding.h"
#include "findings.h"
#include "formats.h"
#include "output.h"
#include "source.h"
#include "writers.h"

namespace {

using namespace std::string_literals;
using targyak::Encoding;
using targyak::Format;
using targyak::Layout;

struct Converted {
    std::string out;
    std::vector<std::string> findings;  // "LINE:COLUMN code: message"
    targyak::Outcome outcome = targyak::Outcome::trouble;
    targyak::ConvertState state;
};

// What the command does around one input, into memory.
Converted convertBytes(const std::string& bytes, Layout layout, Format to,
                       Encoding encoding = Encoding::windows1250, bool skipBad = false,
                       bool crlf = false, bool strict = false) {
    Converted c;
    targyak::ConvertSettings settings;
    settings.examine = {layout, encoding};
    settings.write.to = to;
    settings.write.encoding = encoding;
    settings.write.crlf = crlf;
    settings.skipBad = skipBad;
    settings.strict = strict;
    targyak::Output out(c.out);
    targyak::writeHead(settings.write, out.text());
    out.written();
    targyak::Source source{std::string_view(bytes)};
    targyak::Summary summary;
    std::string reason;
    c.outcome = targyak::convertSource(
        source, settings, &out, c.state,
        [&c](const targyak::Finding& f) {
            c.findings.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " +
                                 f.code + ": " + f.message);
        },
        summary, reason);
    if (c.state.refused == 0 || skipBad)
        targyak::writeTail(settings.write, !c.state.first, out.text());
    out.flush();
    return c;
}

const std::string csvHead = "faj,darab,ertek,koltseg\r\n";

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (std::string_view p : parts)
        s += p;
    return s;
}

struct Case {
    std::string input;
    Layout layout;
    Format to;
    std::string output;     // after CSV's header, without JSON's frame; if written
    std::string refusal{};  // the finding, when refused
};

TEST(TargyakConvertTest, ColumnLimits) {
    const Layout S = Layout::spaced;
    const Layout F = Layout::fixed;
    const std::string fits2 = "cannot-write: cannot write this record as fixed: its pieces, ";
    const std::string fits4 = "cannot-write: cannot write this record as fixed: its value, ";
    const Case cases[] = {
        // The fixed columns' limits, and one past each.
        {"a 99 9999 2147483647\n", S, Format::fixed, "a         9999992147483647\n"},
        {"a -9 -999 -2147483648\n", S, Format::fixed, "a         -9-999-2147483648\n"},
        {"a 0 0 0\n", S, Format::fixed, "a          0   00\n"},
        {"a 100 1 1\n", S, Format::fixed, "", "1:1 " + fits2 + "100, do not fit in 2 columns"},
        {"a -10 1 1\n", S, Format::fixed, "", "1:1 " + fits2 + "-10, do not fit in 2 columns"},
        {"a 1 10000 1\n", S, Format::fixed, "",
         "1:1 " + fits4 + "10000, does not fit in 4 columns"},
        {"a 1 -1000 1\n", S, Format::fixed, "",
         "1:1 " + fits4 + "-1000, does not fit in 4 columns"},
        // Kinds around the column's width.
        {"abcdefghi 1 2 3\n", S, Format::fixed, "abcdefghi  1   23\n"},
        {"abcdefghij 1 2 3\n", S, Format::fixed, "abcdefghij 1   23\n"},
        {"abcdefghijk 1 2 3\n", S, Format::fixed, "",
         "1:1 cannot-write: cannot write this record as fixed: its kind is longer than 10 bytes"},
        // The fixed kind without its padding, whatever its length.
        {"abcdefghi  1   2   3\n", F, Format::csv, "abcdefghi,1,2,3\r\n"},
        {"abcdefgh   1   2   3\n", F, Format::csv, "abcdefgh,1,2,3\r\n"},
        {"abcdefghij 1   2   3\n", F, Format::csv, "abcdefghij,1,2,3\r\n"},
        {"a b        1   2   3\n", F, Format::spaced, "",
         "1:1 cannot-write: cannot write this record as spaced: its kind holds a space"},
        {" a b       1   2   3\n", F, Format::json,
         "{\"faj\":\" a b\",\"darab\":1,\"ertek\":2,\"koltseg\":3}"},
        {"abcdefghi  1   2   3\n", F, Format::spaced, "abcdefghi 1 2 3\n"},
        // Kinds of 15, 16 and 17 bytes, around the plain CSV line's limit.
        {"abcdefghijklmno 1 2 3\n", S, Format::csv, "abcdefghijklmno,1,2,3\r\n"},
        {"abcdefghijklmnop 1 2 3\n", S, Format::csv, "abcdefghijklmnop,1,2,3\r\n"},
        {"abcdefghijklmnopq 1 2 3\n", S, Format::csv, "abcdefghijklmnopq,1,2,3\r\n"},
        {"abcdefgh,ijklmnopq 1 2 3\n", S, Format::csv, "\"abcdefgh,ijklmnopq\",1,2,3\r\n"},
        // Quote and comma: quoted in CSV, escaped in JSON.
        {"a\"b,c 1 2 3\n", S, Format::csv, "\"a\"\"b,c\",1,2,3\r\n"},
        {"a\"b\\c 1 2 3\n", S, Format::json,
         "{\"faj\":\"a\\\"b\\\\c\",\"darab\":1,\"ertek\":2,\"koltseg\":3}"},
        // The default code page, windows-1250: 0x8A is Š, 0xF5 ő.
        {"\x8A\xF5 1 2 3\n", S, Format::csv, "\xC5\xA0\xC5\x91,1,2,3\r\n"},
        // Control bytes in kinds are errors: refused, never quoted.
        {"a\rb 1 2 3\n", S, Format::csv, "", "1:2 control-byte: control byte 0x0D in the kind"},
        {"a\x7F"
         "b 1 2 3\n",
         S, Format::json, "", "1:2 control-byte: control byte 0x7F in the kind"},
        {"\na 1 2 3\n", S, Format::csv, "",
         "1:1 blank-line: blank line; the reader takes its line feed as the start of the next "
         "kind"},
        {"a\0b 1 2 3\n"s, S, Format::csv, "",
         "1:2 nul-byte: NUL byte (0x00); many programs take it for the end of the text"},
        {"abcdefgh\0ijklmnop 1 2 3\n"s, S, Format::csv, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        const Converted r = convertBytes(c.input, c.layout, c.to);
        const bool refused = !c.refusal.empty() || c.output.empty();
        EXPECT_EQ(r.outcome, refused ? targyak::Outcome::findings : targyak::Outcome::clean);
        EXPECT_EQ(r.state.refused, refused ? 1 : 0);
        if (!c.refusal.empty()) {
            EXPECT_EQ(r.findings, std::vector<std::string>{c.refusal});
        }
        EXPECT_EQ(r.findings.empty(), !refused);
        const std::string head = c.to == Format::csv ? csvHead : c.to == Format::json ? "[" : "";
        std::string all = head + c.output;
        if (c.to == Format::json) all = refused ? "[" : "[\n" + c.output + "\n]\n";
        EXPECT_EQ(r.out, all);
    }
}

// Numbers of every length, both signs, and the 32-bit limits: as CSV and
// JSON numbers, as the fixed cost and as spaced fields.
TEST(TargyakConvertTest, NumbersOfEveryLength) {
    std::vector<long long> numbers = {INT_MIN, INT_MAX, 0};
    for (long long p = 1; p <= 1000000000; p *= 10)
        for (long long n : {p, p - 1, p + 1})
            numbers.insert(numbers.end(), {n, -n});
    for (long long n : numbers) {
        const std::string t = std::to_string(n);
        SCOPED_TRACE(t);
        const std::string in = "a 1 2 " + t + "\n";
        EXPECT_EQ(convertBytes(in, Layout::spaced, Format::fixed).out,
                  "a          1   2" + t + "\n");
        const std::string all = cat({"a ", t, " ", t, " ", t, "\n"});
        EXPECT_EQ(convertBytes(all, Layout::spaced, Format::csv).out,
                  cat({csvHead, "a,", t, ",", t, ",", t, "\r\n"}));
        EXPECT_EQ(convertBytes(all, Layout::spaced, Format::spaced).out, all);
        EXPECT_EQ(convertBytes(all, Layout::spaced, Format::json).out,
                  cat({"[\n{\"faj\":\"a\",\"darab\":", t, ",\"ertek\":", t, ",\"koltseg\":", t,
                       "}\n]\n"}));
    }
}

// CSV quotes a kind exactly when it holds a comma, a quote, CR or LF, at any
// place in kinds of any length; other bytes are copied or converted.
// The kind (windows-1250) as a CSV field: in UTF-8, quoted where it holds
// a comma or a quote.
std::string csvField(const std::string& kind) {
    std::string field;
    targyak::appendUtf8(Encoding::windows1250, kind, field);
    if (field.find_first_of(",\"") == std::string::npos) return field;
    std::string q = "\"";
    for (char c : field)
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Fixed columns, six records of the kind in a row, as the line writer
// takes them: each record's field as one record's.
void sixFixedRecords(const std::string& kind, const std::string& field) {
    const std::string line = kind + std::string(10 - kind.size(), ' ') + " 1   21500\n";
    std::string six;
    std::string rows;
    for (int i = 0; i < 6; ++i) {
        six += line;
        rows += field + ",1,2,1500\r\n";
    }
    EXPECT_EQ(convertBytes(six, Layout::fixed, Format::csv).out, csvHead + rows);
}

TEST(TargyakConvertTest, CsvQuotingAtEveryPlace) {
    for (std::size_t n = 1; n <= 20; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            for (const char* special : {",", "\"", "\xE9", "!", "-", "\x7E"}) {
                std::string kind;
                for (std::size_t i = 0; i < n; ++i)
                    kind += static_cast<char>('A' + i);
                kind[at] = special[0];
                SCOPED_TRACE(testing::PrintToString(kind));
                const std::string field = csvField(kind);
                EXPECT_EQ(convertBytes(kind + " 1 2 3\n", Layout::spaced, Format::csv).out,
                          csvHead + field + ",1,2,3\r\n");
                if (n <= 10) sixFixedRecords(kind, field);
            }
        }
    }
}

// The writers' own rules, for kinds that no layout's examination lets
// through today: CR and LF quoted in CSV, escaped in JSON, refused by the
// layouts.
TEST(TargyakConvertTest, WritersQuoteLineEnds) {
    struct WriterCase {
        Format to;
        std::string faj;
        std::string written;  // empty: refused
        std::string why;
    };
    const WriterCase cases[] = {
        {Format::csv, "a\rb", "\"a\rb\",1,2,3\r\n", ""},
        {Format::csv, "a\nb", "\"a\nb\",1,2,3\r\n", ""},
        {Format::csv, "abcdefgh\0ijklmnop"s, "abcdefgh\0ijklmnop,1,2,3\r\n"s, ""},
        {Format::json, "a\r\nb\x7F",
         "\n{\"faj\":\"a\\r\\nb\x7F\",\"darab\":1,\"ertek\":2,\"koltseg\":3}", ""},
        {Format::fixed, "a\nb", "", "its kind holds a line feed"},
        {Format::fixed,
         "\x1A"
         "b",
         "", "its kind starts with Ctrl-Z (0x1A)"},
        {Format::spaced, "a\nb", "", "its kind holds a line feed"},
        {Format::spaced, "\x1A", "", "its kind starts with Ctrl-Z (0x1A)"},
        {Format::json, "\x81", "", "the kind's byte 0x81 (byte 1) is not defined in windows-1250"},
    };
    adat d;
    d.darab = 1;
    d.ertek = 2;
    d.koltseg = 3;
    for (const WriterCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.faj));
        targyak::WriteSettings w;
        w.to = c.to;
        std::string out = "x";
        std::string why;
        EXPECT_EQ(targyak::writeRecord(w, c.faj, d, true, out, why), !c.written.empty());
        EXPECT_EQ(out, "x" + c.written);
        EXPECT_EQ(why, c.why);
    }
}

// A refused record: the ones before it are written, none after (the command
// then drops what was written); with --skip-bad every other record is; with
// --strict a warning refuses too.
TEST(TargyakConvertTest, RefusedRecords) {
    const std::string in = "a 1 2 3\nb 1x 2 3\nc 1 2 3 Ft\n";
    Converted r = convertBytes(in, Layout::spaced, Format::spaced);
    EXPECT_EQ(r.out, "a 1 2 3\n");
    EXPECT_EQ(r.outcome, targyak::Outcome::findings);
    EXPECT_EQ(r.state.refused, 1);
    r = convertBytes(in, Layout::spaced, Format::spaced, Encoding::windows1250, true);
    EXPECT_EQ(r.out, "a 1 2 3\nc 1 2 3\n");
    EXPECT_EQ(r.outcome, targyak::Outcome::findings);
    EXPECT_EQ(r.state.refused, 1);
    r = convertBytes(in, Layout::spaced, Format::json, Encoding::windows1250, true, true, true);
    EXPECT_EQ(r.out, "[\r\n{\"faj\":\"a\",\"darab\":1,\"ertek\":2,\"koltseg\":3}\r\n]\r\n");
    EXPECT_EQ(r.state.refused, 2);
    EXPECT_EQ(r.findings.size(), 2U);
    r = convertBytes("a 1 2 3 Ft\n", Layout::spaced, Format::csv, Encoding::windows1250, false,
                     false, true);
    EXPECT_EQ(r.out, csvHead);
    EXPECT_EQ(r.outcome, targyak::Outcome::findings);
}

// --strict refuses the record a warning is about also when the warning is
// held back until the file's kinds have told whether they are UTF-8, and
// counts the warnings that come after the records.
TEST(TargyakConvertTest, StrictWithWarningsHeldBack) {
    const Encoding cp = Encoding::windows1250;
    // The first kind reads as UTF-8, the third does not: no guess, and the
    // first record's warning, held until then, refuses the first record.
    Converted r = convertBytes("k\xC3\xB6rte 1 2 3 Ft\nalma 1 2 3\nb\xF6 1 2 3\n", Layout::spaced,
                               Format::spaced, cp, true, false, true);
    EXPECT_EQ(r.out, "alma 1 2 3\nb\xF6 1 2 3\n");
    EXPECT_EQ(r.state.refused, 1);
    // The guess's own warning, at the end of the file.
    r = convertBytes("k\xC3\xB6rte 1 2 3\nalma 1 2 3\n", Layout::spaced, Format::csv, cp, false,
                     false, true);
    EXPECT_EQ(r.outcome, targyak::Outcome::findings);
    EXPECT_EQ(r.state.refused, 1);
    EXPECT_EQ(r.findings.size(), 1U);
    // A Ctrl-Z that hides bytes after the last record.
    r = convertBytes(
        "a 1 2 3\n\x1A"
        "b",
        Layout::spaced, Format::csv, cp, false, false, true);
    EXPECT_EQ(r.outcome, targyak::Outcome::findings);
    r = convertBytes(
        "a 1 2 3\n\x1A"
        "b",
        Layout::spaced, Format::csv, cp);
    EXPECT_EQ(r.outcome, targyak::Outcome::clean);
    EXPECT_EQ(r.out, csvHead + "a,1,2,3\r\n");
}

}  // namespace
