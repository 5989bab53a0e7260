// check's findings, one table: each finding code at the place it belongs,
// errors where the readers read something other than what the file plainly
// says, warnings where they read it as meant; the texts quoted in messages
// with their escapes and their cut; and the same findings whether the file
// is read from memory or through a small buffer that is refilled often.

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "check.h"
#include "examine.h"
#include "findings.h"
#include "formats.h"
#include "source.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using targyak::Encoding;
using targyak::Layout;

// A finding as "LINE:COLUMN severity code", and its message when the case
// states one (empty: not compared).
struct Expected {
    // Compared as one string, so a finding at the right place with the wrong severity or code
    // fails as plainly as one at the wrong place. Columns count from 1.
    std::string where;
    std::string message;
};

// One row of the table: the input, how to read it, and the findings in the order they must come.
// The row is filled as an aggregate, so a field added anywhere but at the end shifts the values of
// the rows below.
struct CheckCase {
    const char* what;
    // Raw bytes, NULs included. A literal with a NUL in it needs the s suffix, because a string
    // made from a plain char pointer ends at the first NUL.
    std::string bytes;
    Layout layout;
    // Empty means that the input must give no finding at all, and then the outcome must be clean
    // even with strict on.
    std::vector<Expected> findings;
    // Records as the reader counts them, which need not be the number of lines: "a 1 2 3\n\nb 1 2
    // 3\n" is three lines but two records in the spaced layout, while each short line of a fixed
    // file counts as a record of its own.
    long long records;
    // Last and with a default, so that a row can leave it out; the rows that depend on another
    // code page name it.
    Encoding encoding = Encoding::windows1250;
};

constexpr Layout S = Layout::spaced;
constexpr Layout F = Layout::fixed;
constexpr Encoding utf8 = Encoding::utf8;

// The tail that the short-line messages share; the 16 is the sum of the three widths, 10 + 2 + 4.
// It is a char pointer, so the text put before it has to be a std::string, hence the s suffix
// where the two are joined.
const char* const lineNeeds = "; a record needs at least 16: kind (10), pieces (2), value (4)";

// Builds the form the table is written in, such as "1:6 error short-line". A change here must be
// made in each expected string too, and in the test that cuts "4:3" off the front.
std::string where(const targyak::Finding& f) {
    return std::to_string(f.line) + ":" + std::to_string(f.column) + " " +
           targyak::severityName(f.severity) + " " + f.code;
}

struct Result {
    std::vector<targyak::Finding> findings;
    targyak::Summary summary;
    // Starts at a value that no row expects, so a result that was never filled in cannot pass for
    // clean or for findings.
    targyak::Outcome outcome = targyak::Outcome::trouble;
};

// Runs the whole check over bytes in memory and keeps the findings in the order they were
// reported, so comparing the lists also checks that order. The source only views the bytes, which
// is enough because the caller's string lives until the call returns.
Result checkMemory(const std::string& bytes, Layout layout, Encoding encoding, bool strict) {
    Result r;
    targyak::Source source{std::string_view(bytes)};
    // Required by the call but not handed back: the tests tell a failed run by its outcome and its
    // findings.
    std::string reason;
    r.outcome = targyak::checkSource(
        source, {layout, encoding}, strict,
        [&r](const targyak::Finding& f) { r.findings.push_back(f); }, r.summary, reason);
    return r;
}

// The same through a file read a few bytes a fill.
Result checkFile(const std::string& bytes, Layout layout, Encoding encoding) {
    Result r;
    // The order of the locals matters: they are destroyed in reverse, so the source goes before
    // the file it reads through a bare pointer, and the open file goes before the temporary file
    // it was opened on.
    TempFile file(bytes);
    std::string reason;
    targyak::File f = targyak::openData(file.name(), reason);
    // Five bytes is less than even the shortest whole record in the table, "a 1 2 3\n" with its 8
    // bytes, so fields, escape sequences and runs of bytes get split between two fills at many
    // different points.
    targyak::Source source(f.get(), 5);
    // Strict is off as in the run it is compared with; the table takes only the findings from this
    // result.
    r.outcome = targyak::checkSource(
        source, {layout, encoding}, false,
        [&r](const targyak::Finding& found) { r.findings.push_back(found); }, r.summary, reason);
    return r;
}

// Turns findings into lines of text, place first and then message, so that one comparison covers
// number, order, place and wording, and a failure prints lists that can be read side by side.
std::vector<std::string> shown(const std::vector<targyak::Finding>& findings) {
    std::vector<std::string> lines;
    lines.reserve(findings.size());
    for (const targyak::Finding& f : findings)
        lines.push_back(where(f) + ": " + f.message);
    return lines;
}

// What the case expects, in the same form; a finding whose message the
// case leaves open takes the message found, when it is at the same place.
std::vector<std::string> wanted(const std::vector<Expected>& expected,
                                const std::vector<targyak::Finding>& found) {
    // Gives one line for each expected finding and none for extras, so a finding too many or too
    // few shows as lists of different length.
    std::vector<std::string> lines;
    lines.reserve(expected.size());
    // Pairs the two lists by position. With "1:6 error run-on" and no message, a finding at 1:6
    // lends its own message and the lines match; one at 1:7 does not, and the line becomes "1:6
    // error run-on: (any message)", which fails and still shows the place that was wanted. The
    // check of i against the size keeps a short list of findings from being read past its end.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        if (!e.message.empty())
            lines.push_back(e.where + ": " + e.message);
        else if (i < found.size() && where(found[i]) == e.where)
            lines.push_back(e.where + ": " + found[i].message);
        else
            lines.push_back(e.where + ": (any message)");
    }
    return lines;
}

// n records whose kinds read as UTF-8 (körte, dió).
std::string utf8Kinds(int n) {
    std::string text;
    // Only two different kinds take turns, so the 1,000 at which the table expects the guess to be
    // settled is reached by counting records, repeated kinds included, and not different
    // spellings.
    for (int i = 0; i < n; ++i)
        text += i % 2 == 0 ? "k\xC3\xB6rte 1 2 3\n" : "di\xC3\xB3 1 2 3\n";
    return text;
}

// Columns in the table count bytes, not characters. In the last line of the UTF-8 controls case
// the kind is 2 + 3 + 3 + 3 + 3 = 14 bytes, " 1 2 3 " adds 7, and so the x after the cost stands
// at column 22, although far fewer characters come before it.
std::vector<CheckCase> cases() {
    // Exactly the longest text that is quoted whole. Used alone it must come back unchanged; with
    // a y added it is 41 bytes, and the message shows these 40, then the dots and the full length.
    const std::string forty(40, 'x');
    // Some literals are split in two, as "\x1A" "b", because a hex escape takes in every hex digit
    // that follows it and would swallow the b. For a fixed row, count the columns before changing
    // it: "korte-almafa 3250 1500" splits into "korte-alma", "fa", " 325" and "0 1500", so the
    // pieces field is at fault at column 11, and the cost at column 18, where its digits stop.
    std::vector<CheckCase> c = {
        // Clean records: a last line without a line feed, CR LF, a DOS
        // end-of-file mark as the last byte.
        {"clean", "a 1 2 3\r\nb -1 -2147483648 2147483647\nc 1 2 3", S, {}, 3},
        {"fixed records, the last one without a cost",
         "alma       3 2501500\r\nk\xF6rte     -9-999-1\nc          1   2",
         F,
         {{"3:17 error empty-field", "no cost after column 16; it reads as 0"}},
         3},
        {"Ctrl-Z as the last byte", "a 1 2 3\n\x1A", S, {}, 1},
        {"Ctrl-Z right after the last record", "a 1 2 3\x1A", S, {}, 1},
        {"Ctrl-Z as the last byte, fixed", "alma       3 2501500\n\x1A", F, {}, 1},
        {"only a Ctrl-Z", "\x1A", F, {}, 0},

        // short-line
        {"short line",
         "meggy\n\nalma       3 2501500",
         F,
         {{"1:6 error short-line", "line of 5 characters"s + lineNeeds},
          {"2:1 error short-line", "empty line"s + lineNeeds}},
         3},
        {"short line that is a spaced record",
         "a 1 2 3\n",
         F,
         {{"1:8 error short-line",
           "line of 7 characters"s + lineNeeds +
               "; the line reads as a space-separated record: try -l spaced"}},
         1},
        {"a last line that is short without its end-of-file mark",
         "abcdefghij 1  2\x1A",
         F,
         {{"1:16 error short-line", "line of 15 characters"s + lineNeeds}},
         1},
        {"short line with CR LF",
         "alma 3\r\n",
         F,
         {{"1:7 error short-line", "line of 6 characters"s + lineNeeds}},
         1},

        // run-on
        {"run-on once for the lines it swallows",
         "a 1\nb 2\nc 3 4 5\nd 1 2 3\n",
         S,
         {{"1:4 error run-on",
           "only 2 of the 4 fields on this line; the record runs on into the next line, and the "
           "reader takes both lines as one record"}},
         2},
        {"run-on right after the kind",
         "a \nb 1 2 3\n",
         S,
         {{"1:3 error run-on",
           "the line ends right after the kind; the record runs on into the next line, and the "
           "reader takes both lines as one record"}},
         1},
        {"run-on with CR LF", "a 1 2\r\nb 1 2 3\r\n", S, {{"1:6 error run-on", ""}}, 1},

        // blank-line
        {"blank line",
         "a 1 2 3\n\nb 1 2 3\n",
         S,
         {{"2:1 error blank-line",
           "blank line; the reader takes its line feed as the start of the next kind"}},
         2},
        {"blank line at the end",
         "a 1 2 3\n\r\n",
         S,
         {{"2:1 error blank-line",
           "blank line at the end of the file; the reader takes it as one more record"}},
         2},

        // end-inside-record; a CR LF before the early end is no part of a
        // number; a last record without a line feed is whole.
        {"end after 3 fields",
         "a 1 2",
         S,
         {{"1:6 error end-inside-record",
           "the file ends after 3 of the 4 fields; the fields missing read as 0"}},
         1},
        {"end after 3 fields, CR LF", "a 1 2\r\n", S, {{"1:6 error end-inside-record", ""}}, 1},
        {"a last line without a line feed, examined for its warning",
         "a 1 2  3",
         S,
         {{"1:7 warning extra-space", ""}},
         1},
        {"a last line without a line feed, text after the cost",
         "a 1 2 3 Ft",
         S,
         {{"1:9 warning text-after-cost", ""}},
         1},
        {"end right after the kind",
         "x 1 2 3\na ",
         S,
         {{"2:3 error end-inside-record",
           "the file ends right after the kind; the pieces, value and cost are missing and "
           "read as 0"}},
         2},

        // empty-kind
        {"empty kind",
         " 1 2 3\n",
         S,
         {{"1:1 error empty-kind", "the kind is empty: the line starts with a space"}},
         1},
        {"blank kind",
         "           1   2   3\n",
         F,
         {{"1:1 error empty-kind", "the kind (columns 1-10) is blank"}},
         1},

        // empty-field
        {"two spaces: empty pieces",
         "a  2 3\n",
         S,
         {{"1:3 error empty-field",
           "two spaces in a row: the pieces field between them is empty and reads as 0"}},
         1},
        {"empty value", "a 1  3\n", S, {{"1:5 error empty-field", ""}}, 1},
        {"empty cost",
         "a 1 2 \n",
         S,
         {{"1:7 error empty-field",
           "the line ends after a space: the cost is empty and reads as 0"}},
         1},
        {"blank pieces",
         "a            2   3\n",
         F,
         {{"1:11 error empty-field", "the pieces field (columns 11-12) is blank; it reads as 0"}},
         1},
        {"blank value",
         "a          1     3\n",
         F,
         {{"1:13 error empty-field", "the value field (columns 13-16) is blank; it reads as 0"}},
         1},
        {"no cost, CR LF",
         "alma       3 250\r\n",
         F,
         {{"1:17 error empty-field", "no cost after column 16; it reads as 0"}},
         1},

        // not-a-number
        {"letter in the pieces",
         "a 1x 2 3\n",
         S,
         {{"1:4 error not-a-number",
           "the pieces field \"1x\" is not a plain number; it reads as 1"}},
         1},
        {"a sign alone",
         "a 1 - 3\n",
         S,
         {{"1:5 error not-a-number", "the value field \"-\" is not a plain number; it reads as 0"}},
         1},
        {"a tab right after the fixed kind",
         "abcdefghij\t1   2   3\n",
         F,
         {{"1:11 error not-a-number",
           "the pieces field \"\\t1\" is not a plain number; it reads as 1"}},
         1},
        {"a kind longer than its column",
         "korte-almafa 3250 1500\n",
         F,
         {{"1:11 error not-a-number",
           "the pieces field \"fa\" is not a plain number; it reads as 0; the kind seems longer "
           "than its 10 columns"},
          {"1:18 error thousands-separator",
           "the cost \"0 1500\" reads as 0: the reader stops at the ' '; write the number without "
           "a separator"}},
         1},
        {"a plus in the fixed pieces",
         "narancs    +   11\n",
         F,
         {{"1:12 error not-a-number",
           "the pieces field \" +\" is not a plain number; it reads as 0"}},
         1},
        {"a fixed line read as spaced",
         "alma       3 2501500\n",
         S,
         {{"1:6 error empty-field",
           "two spaces in a row: the pieces field between them is empty and reads as 0; the line "
           "reads as a fixed-column record: try -l fixed"},
          {"1:7 error empty-field", ""},
          {"1:8 warning extra-space", ""},
          {"1:13 error thousands-separator",
           "the cost \"3 2501500\" reads as 3: the reader stops at the ' '; write the number "
           "without a separator"}},
         1},

        // thousands-separator
        {"point",
         "a 1 2 1.500\n",
         S,
         {{"1:8 error thousands-separator",
           "the cost \"1.500\" reads as 1: the reader stops at the '.'; write the number without "
           "a separator"}},
         1},
        {"space",
         "a 1 2 5 6\n",
         S,
         {{"1:8 error thousands-separator",
           "the cost \"5 6\" reads as 5: the reader stops at the ' '; write the number without a "
           "separator"}},
         1},
        {"comma, fixed", "a          1   21,500\n", F, {{"1:18 error thousands-separator", ""}}, 1},

        // Glued to the cost's digits, what makes them another number is an
        // error; a word glued on or after a blank is text after the cost.
        {"an exponent",
         "a 1 2 1e3\n",
         S,
         {{"1:8 error not-a-number",
           "the cost \"1e3\" reads as 1: the reader stops at the 'e'; write the number in plain "
           "decimal digits"}},
         1},
        {"a signed exponent, fixed",
         "alma       3 2501E-2\n",
         F,
         {{"1:18 error not-a-number", ""}},
         1},
        {"a hexadecimal number",
         "a 1 2 0x10 Ft\n",
         S,
         {{"1:8 error not-a-number",
           "the cost \"0x10\" reads as 0: the reader stops at the 'x'; write the number in plain "
           "decimal digits"}},
         1},
        {"a word glued on", "a 1 2 1500Ft\n", S, {{"1:11 warning text-after-cost", ""}}, 1},
        {"a word after a blank", "a 1 2 1500 Ft\n", S, {{"1:12 warning text-after-cost", ""}}, 1},
        {"an x after other digits", "a 1 2 10x5\n", S, {{"1:9 warning text-after-cost", ""}}, 1},
        {"an e and no digit", "a 1 2 1e\n", S, {{"1:8 warning text-after-cost", ""}}, 1},

        // out-of-range: the 32-bit limits and one past them
        {"32-bit limits", "a 2147483647 -2147483648 0\n", S, {}, 1},
        {"one past the limits",
         "a 2147483648 -2147483649 99999999999\n",
         S,
         {{"1:3 error out-of-range",
           "\"2147483648\" is beyond the 32-bit range of a number; it reads as 2147483647"},
          {"1:14 error out-of-range",
           "\"-2147483649\" is beyond the 32-bit range of a number; it reads as -2147483648"},
          {"1:26 error out-of-range", ""}},
         1},

        // control-byte, tab-in-kind, nul-byte
        {"control byte",
         "x\x01y 1 2 3\n",
         S,
         {{"1:2 error control-byte", "control byte 0x01 in the kind"}},
         1},
        {"DEL",
         "x\x7Fy 1 2 3\n",
         S,
         {{"1:2 error control-byte", "control byte 0x7F in the kind"}},
         1},
        {"DEL in a fixed kind",
         "abcdefghi\x7F 1   2   3\n",
         F,
         {{"1:10 error control-byte", "control byte 0x7F in the kind"}},
         1},
        {"a run of control bytes",
         "x\x01\x02\x7Fy 1 2 3\n",
         S,
         {{"1:2 error control-byte",
           "a run of 3 control bytes, from control byte 0x01, in the kind"}},
         1},
        {"Ctrl-Z in a kind",
         "a\x1A"
         "b 1 2 3\n",
         S,
         {{"1:2 error control-byte",
           "Ctrl-Z (0x1A) in the kind; a Windows program reading the file as text stops here"}},
         1},
        {"tab, spaced",
         "a\tb 1 2 3\n",
         S,
         {{"1:2 error tab-in-kind",
           "tab in the kind; the reader keeps it as part of the kind (fields are separated by "
           "single spaces)"}},
         1},
        {"tabs, fixed",
         "k\t\t\tw      1   1 1\n",
         F,
         {{"1:2 error tab-in-kind",
           "a run of 3 tabs in the kind; the reader keeps them as part "
           "of the kind"}},
         1},
        {"NUL",
         "a\0b 1 2 3\n"s,
         S,
         {{"1:2 error nul-byte", "NUL byte (0x00); many programs take it for the end of the text"}},
         1},
        {"NULs in a number",
         "a 1 2\0\0\0 3\n"s,
         S,
         {{"1:6 error nul-byte",
           "a run of 3 NUL bytes (0x00); many programs take it for the end of the text"}},
         1},
        // Each run ends where the other kind of byte starts.
        {"a NUL, then a control byte",
         "a\0\x01"
         "b 1 2 3\n"s,
         S,
         {{"1:2 error nul-byte", ""}, {"1:3 error control-byte", "control byte 0x01 in the kind"}},
         1},
        {"NULs, then a tab, fixed",
         "ab\0\0\tcdefg 1   2   3\n"s,
         F,
         {{"1:3 error nul-byte",
           "a run of 2 NUL bytes (0x00); many programs take it for the end of the text"},
          {"1:5 error tab-in-kind", ""}},
         1},
        {"control bytes, then a NUL",
         "x\x01\x02\0y 1 2 3\n"s,
         S,
         {{"1:2 error control-byte",
           "a run of 2 control bytes, from control byte 0x01, in the kind"},
          {"1:4 error nul-byte", "NUL byte (0x00); many programs take it for the end of the text"}},
         1},

        // undefined-byte, invalid-utf8, byte-order-mark
        {"undefined in windows-1250, with cp852's letter",
         "k\x81 1 2 3\nk\x98 1 2 3\n",
         S,
         {{"1:2 error undefined-byte",
           "byte 0x81 in the kind is not defined in windows-1250; in cp852 it is \"\xC3\xBC\": "
           "try -e cp852"},
          {"2:2 error undefined-byte", "byte 0x98 in the kind is not defined in windows-1250"}},
         2},
        {"undefined at the end of a long kind",
         "abcdefghijk\x83 1 2 3\n",
         S,
         {{"1:12 error undefined-byte", ""}},
         1},
        {"invalid UTF-8",
         "a\xC3 1 2 3\n\xF5\x80\x80\x80 1 2 3\n\xF4\x90\x80\x80 1 2 3\n",
         S,
         {{"1:2 error invalid-utf8", "byte 0xC3 in the kind is not part of a valid UTF-8 sequence"},
          {"2:1 error invalid-utf8", ""},
          {"3:1 error invalid-utf8", ""}},
         3,
         utf8},
        {"valid UTF-8 at its limits, U+0080 a control character",
         "\xF4\x8F\xBF\xBF 1 2 3\n\xC2\x80 1 2 3\n\xC2\xA0 1 2 3\n",
         S,
         {{"2:1 error control-byte", "control character U+0080 in the kind"}},
         3,
         utf8},
        // C1 and bidi controls: errors as C0 ones are, in the code pages
        // that have them; the characters next to them are not.
        {"C1 and bidi controls in UTF-8 kinds",
         "a\xC2\x9B 1 2 3\n\xE2\x80\xAA 1 2 3\nx\xE2\x81\xA9y 1 2 3\n\xC2\x9F\xC2\x85 1 2 3\n"
         "\xC2\xA0\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA 1 2 3 x\xE2\x80\xAE\n",
         S,
         {{"1:2 error control-byte", "control character U+009B in the kind"},
          {"2:1 error control-byte", "bidi control U+202A in the kind"},
          {"3:2 error control-byte", "bidi control U+2069 in the kind"},
          {"4:1 error control-byte", "control character U+009F in the kind"},
          {"5:22 warning text-after-cost", "text after the cost is ignored: \"x\\u202E\""}},
         5,
         utf8},
        {"C1 controls in iso-8859-2",
         "a\x9B 1 2 3\n\x80 1 2 3\n\x9F\xA0 1 2 3 \x85\n",
         S,
         {{"1:2 error control-byte",
           "control byte 0x9B (control character U+009B in iso-8859-2) in the kind"},
          {"2:1 error control-byte",
           "control byte 0x80 (control character U+0080 in iso-8859-2) in the kind"},
          {"3:1 error control-byte",
           "control byte 0x9F (control character U+009F in iso-8859-2) in the kind"},
          {"3:10 warning text-after-cost", "text after the cost is ignored: \"\\x85\""}},
         3,
         Encoding::iso88592},
        {"C1 bytes are letters in cp852", "\x9B\x85 1 2 3\n", S, {}, 1, Encoding::cp852},
        {"C1 bytes are letters in windows-1250", "\x9B\x8A 1 2 3\n", S, {}, 1},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "a 1 2 3\n",
         S,
         {{"1:1 error byte-order-mark",
           "UTF-8 byte-order mark (EF BB BF): the file is UTF-8 with a mark that the reader takes "
           "as part of the first kind"}},
         1,
         utf8},

        // text-after-cost: the escapes of a quoted text, its cut at 40 bytes
        {"a word after the cost",
         "alma       3 2501500 Ft\n",
         F,
         {{"1:22 warning text-after-cost", "text after the cost is ignored: \"Ft\""}},
         1},
        {"escapes",
         "a 1 2 3 x\x7F\"\\\t\xF5\xA0\xAD\x81\n",
         S,
         {{"1:9 warning text-after-cost",
           "text after the cost is ignored: \"x\\x7F\\\"\\\\\\t\xC5\x91\\xA0\\xAD\\x81\""}},
         1},
        {"escapes, cp852",
         "a 1 2 3 \x8B\x81\n",
         S,
         {{"1:9 warning text-after-cost", "text after the cost is ignored: \"\xC5\x91\xC3\xBC\""}},
         1,
         Encoding::cp852},
        {"escapes, utf-8",
         "a 1 2 3 \xC5\x91\xC3\n",
         S,
         {{"1:9 warning text-after-cost", "text after the cost is ignored: \"\xC5\x91\\xC3\""}},
         1,
         utf8},
        {"40 bytes: not cut",
         "a 1 2 3 " + forty + "\n",
         S,
         {{"1:9 warning text-after-cost", "text after the cost is ignored: \"" + forty + "\""}},
         1},
        {"41 bytes: cut",
         "a 1 2 3 " + forty + "y\n",
         S,
         {{"1:9 warning text-after-cost",
           "text after the cost is ignored: \"" + forty + "...\" (41 bytes)"}},
         1},

        // extra-space, ctrl-z, maybe-utf8
        {"two spaces before the cost",
         "a 1 2  3\n",
         S,
         {{"1:7 warning extra-space",
           "more than one space before the cost; the reader skips them, other programs may not"}},
         1},
        {"Ctrl-Z before one byte",
         "a 1 2 3\n\x1A"
         "b",
         S,
         {{"2:1 warning ctrl-z",
           "Ctrl-Z (0x1A), an old end-of-file mark, ends the records here; the 1 byte after it is "
           "never read"}},
         1},
        {"Ctrl-Z before records",
         "a 1 2 3\n\x1A\nb 1 2 3\n",
         S,
         {{"2:1 warning ctrl-z",
           "Ctrl-Z (0x1A), an old end-of-file mark, ends the records here; the 9 bytes after it "
           "are never read"}},
         1},
        {"UTF-8 kinds read as windows-1250, findings after it in order",
         "k\xC3\xB6rte 1 2 3\nb 1 2\n",
         S,
         {{"1:1 warning maybe-utf8",
           "the kind \"k\xC3\xB6rte\" reads as UTF-8, and so do the file's other accented kinds; "
           "the file may be UTF-8: try -e utf-8"},
          {"2:6 error end-inside-record", ""}},
         2},
        {"a byte-order mark before a UTF-8 kind",
         "\xEF\xBB\xBFk\xC3\xB6rte 1 2 3\n",
         S,
         {{"1:1 error byte-order-mark", ""}, {"1:4 warning maybe-utf8", ""}},
         1},
        {"blank lines before a UTF-8 kind",
         "\n\nk\xC3\xB6rte 1 2 3\n",
         S,
         {{"1:1 error blank-line", ""},
          {"2:1 error blank-line", ""},
          {"3:1 warning maybe-utf8", ""}},
         1},
        // The guess is decided after 1,000 kinds that read as UTF-8: a kind
        // after them that does not is no longer evidence against it.
        {"999 UTF-8 kinds, then one in windows-1250",
         utf8Kinds(999) + "k\xF6rte 1 2 3\n",
         S,
         {},
         1000},
        {"1000 UTF-8 kinds, then one in windows-1250",
         utf8Kinds(1000) + "k\xF6rte 1 2 3\n",
         S,
         {{"1:1 warning maybe-utf8", ""}},
         1001},
        {"one kind not UTF-8: no guess",
         "\xC3\xA1 1 2 3 x\nb\xF6 1 2 3\n",
         S,
         {{"1:10 warning text-after-cost", ""}},
         2},
    };

    // A control byte or DEL at each end of kinds of every length up to 17,
    // and an undefined byte at the end: each where it is.
    for (std::size_t n = 1; n <= 17; ++n) {
        // The first and the last byte of the kind. For n = 1 they are the same byte, and the same
        // case is simply run twice.
        for (std::size_t at : {std::size_t{0}, n - 1}) {
            // The first two are control bytes at the two ends of the ASCII range; 0x81 is not a
            // control byte here but has no character in windows-1250, so it must give the other
            // code. It is tried at both ends, like the other two.
            for (char bad : {'\x01', '\x7F', '\x81'}) {
                std::string kind(n, 'k');
                kind[at] = bad;
                // Offsets count from 0 and columns from 1: with n = 10 and the byte at offset 9
                // the finding is due at 1:10.
                const std::string column = std::to_string(at + 1);
                // The message is left open, since the fixed rows above already check the wording;
                // here only place and code count. Comparing bad with '\x81' works whether char is
                // signed or not, because both sides are char.
                c.push_back({"kinds of every length",
                             kind + " 1 2 3\n",
                             S,
                             {{"1:" + column + " error " +
                                   (bad == '\x81' ? "undefined-byte" : "control-byte"),
                               ""}},
                             1});
            }
        }
    }
    // And a C1 or bidi control in UTF-8 at each end of kinds up to 19
    // bytes, across the eight-byte words the search goes by.
    for (std::size_t n = 3; n <= 19; ++n) {
        // One control of two bytes, U+009B, and one of three, U+2066, so that both lengths meet
        // the word boundaries.
        for (const std::string control : {"\xC2\x9B", "\xE2\x81\xA6"}) {
            // The subtraction below is unsigned and would wrap to a huge offset for a kind shorter
            // than the control.
            if (control.size() > n) continue;
            for (std::size_t at : {std::size_t{0}, n - control.size()}) {
                std::string kind(n, 'k');
                // Overwrites as many bytes as it puts in, so the kind stays n bytes long. With n =
                // 9 and the two-byte control at the end, its bytes are at offsets 7 and 8, on
                // either side of an eight-byte step from the start of the kind, and the finding is
                // due at column 8, its first byte.
                kind.replace(at, control.size(), control);
                c.push_back({"UTF-8 kinds of every length",
                             kind + " 1 2 3\n",
                             S,
                             {{"1:" + std::to_string(at + 1) + " error control-byte", ""}},
                             1,
                             utf8});
            }
        }
    }
    // Each of the ten columns of a fixed kind in turn. The rest of the line is a proper record, 1
    // ending at column 12, 2 at column 16 and 3 at column 20, so the control byte is the only
    // thing to find.
    for (std::size_t at = 0; at < 10; ++at) {
        std::string line = "abcdefghij 1   2   3\n";
        line[at] = '\x02';
        c.push_back({"fixed kinds",
                     line,
                     F,
                     {{"1:" + std::to_string(at + 1) + " error control-byte", ""}},
                     1});
    }
    return c;
}

// A byte-order mark stands before the first kind only: the kinds after it
// are examined from their first byte, common records among them.
TEST(TargyakCheckTest, ByteOrderMarkOnlyBeforeTheFirstKind) {
    // The mark is three bytes in front of the k and is reported at the start of the file; the
    // record itself is otherwise in order.
    std::string text = "\xEF\xBB\xBFk 1 2 3\n";
    for (int i = 0; i < 12; ++i)  // enough after the third for the common route
        text += i == 2 ? "di\xF3 1 2 3\n" : "alma 1 2 3\n";
    const Result r = checkMemory(text, Layout::spaced, Encoding::utf8, false);
    // Stops the test here if the number differs, because the next lines index both findings.
    ASSERT_EQ(r.findings.size(), 2U);
    EXPECT_STREQ(r.findings[0].code, "byte-order-mark");
    EXPECT_STREQ(r.findings[1].code, "invalid-utf8");
    // Column 3 is the byte after "di". If three bytes were skipped for a mark on this line too,
    // the bad byte would be passed over and nothing found.
    EXPECT_EQ(where(r.findings[1]).substr(0, 3), "4:3");
}

// Runs every row several ways: from memory, with strict on, through the five-byte buffer and,
// where the row allows it, again in the middle of a longer file. A new row therefore gets all
// these checks without any code of its own.
TEST(TargyakCheckTest, FindingsTable) {
    for (const CheckCase& c : cases()) {
        // PrintToString escapes control bytes, so a failing row can be told from its input even
        // where the name is shared, as it is by the rows made in loops.
        SCOPED_TRACE(std::string(c.what) + ": " + testing::PrintToString(c.bytes));
        const Result r = checkMemory(c.bytes, c.layout, c.encoding, false);
        EXPECT_EQ(shown(r.findings), wanted(c.findings, r.findings));
        EXPECT_EQ(r.summary.records, c.records);
        // Counted afresh from the findings delivered, so the summary's own counters are held
        // against what was really reported.
        long long errors = 0;
        for (const targyak::Finding& f : r.findings)
            errors += f.severity == targyak::Severity::error;
        EXPECT_EQ(r.summary.errors, errors);
        // What is not an error must be a warning, so the two counters together must come to the
        // number of findings.
        EXPECT_EQ(r.summary.warnings, static_cast<long long>(r.findings.size()) - errors);
        // A row with warnings alone is clean here and becomes findings only in the strict run
        // below.
        EXPECT_EQ(r.outcome, errors > 0 ? targyak::Outcome::findings : targyak::Outcome::clean);
        // Warnings count with --strict.
        EXPECT_EQ(checkMemory(c.bytes, c.layout, c.encoding, true).outcome,
                  r.findings.empty() ? targyak::Outcome::clean : targyak::Outcome::findings);
        // The same findings, at the same places, through a buffer that is
        // refilled every five bytes.
        EXPECT_EQ(shown(checkFile(c.bytes, c.layout, c.encoding).findings), shown(r.findings));
        // And a line further down, between plain records, where the
        // examination tells a common record at once: a one-record case that
        // neither runs on nor depends on being first or last in the file.
        if (c.records == 1 && !c.bytes.empty() && c.bytes.back() == '\n' &&
            c.bytes.find_first_of(std::string("\x1A\xEF", 2)) == std::string::npos &&
            std::count(c.bytes.begin(), c.bytes.end(), '\n') == 1 &&
            std::none_of(r.findings.begin(), r.findings.end(), [](const targyak::Finding& f) {
                // Copied into a string because the code is a char pointer, and == on pointers
                // would compare addresses instead of text.
                const std::string code = f.code;
                // These four say something about the neighbouring lines or the file as a whole, so
                // more records around the line could change them. The search for 0x1A and 0xEF
                // above drops, in the same way, the rows whose Ctrl-Z would end the records before
                // the added lines, and those with a byte-order mark, which counts only at the
                // start of a file.
                return code == "end-inside-record" || code == "run-on" || code == "blank-line" ||
                       code == "maybe-utf8";
            })) {
            // Must be a clean record in the layout of the row: any finding of its own would turn
            // up among those of the line under test.
            const std::string plain =
                c.layout == Layout::fixed ? "alma       3 2501500\n" : "alma 3 250 1500\n";
            std::string text = plain;
            text += c.bytes;
            // Three after and one before make five records with the one under test, the number
            // checked at the end.
            for (int i = 0; i < 3; ++i)
                text += plain;
            const Result between = checkMemory(text, c.layout, c.encoding, false);
            std::vector<std::string> further;
            for (const targyak::Finding& f : r.findings) {
                targyak::Finding g = f;
                ++g.line;
                further.push_back(where(g) + ": " + g.message);
            }
            EXPECT_EQ(shown(between.findings), further) << "between plain records";
            EXPECT_EQ(between.summary.records, 5);
        }
    }
}

// Every class of character in a file name and in a message, through both
// forms of a finding's line and of the summary: nothing that acts on a
// terminal, and only UTF-8, reaches it.
TEST(TargyakCheckTest, LinesEscapeWhatActsOnATerminal) {
    const struct {
        const char* what;
        std::string raw;
        std::string text;  // as the text form shows it
        std::string json;  // in the JSON string
    } cases[] = {
        {"ASCII letter", "a", "a", "a"},
        {"tab", "\t", "\\t", "\\u0009"},
        {"C0 control (ESC)", "\x1B", "\\x1B", "\\u001b"},
        {"line feed", "\n", "\\x0A", "\\u000a"},
        {"DEL", "\x7F", "\\x7F", "\\u007f"},
        {"C1 control (CSI)", "\xC2\x9B", "\\u009B", "\\u009b"},
        {"bidi override", "\xE2\x80\xAE", "\\u202E", "\\u202e"},
        {"bidi isolate, the last", "\xE2\x81\xA9", "\\u2069", "\\u2069"},
        {"next to the bidi controls", "\xE2\x80\xA9\xE2\x81\xAA", "\xE2\x80\xA9\xE2\x81\xAA",
         "\xE2\x80\xA9\xE2\x81\xAA"},
        {"Hungarian letter", "\xC5\x91", "\xC5\x91", "\xC5\x91"},
        {"other non-ASCII", "\xF0\x9F\x8D\x8E", "\xF0\x9F\x8D\x8E", "\xF0\x9F\x8D\x8E"},
        {"invalid UTF-8 byte", "\xFF", "\\xFF", "\\\\xFF"},
        {"truncated sequence", "\xE2\x82", "\\xE2\\x82", "\\\\xE2\\\\x82"},
        {"a surrogate's bytes", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\\\xED\\\\xA0\\\\x80"},
        {"quote and backslash", "\"\\", "\"\\", "\\\"\\\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The severity is not set, and the expected lines below say "error", so this also relies
        // on error being what a new finding starts with.
        targyak::Finding f;
        f.line = 1;
        f.column = 2;
        f.code = "c";
        // The raw bytes go into the message and, with an n in front, into the file name, so each
        // class is tried in both places of the same line. The letter in front shows that text
        // before the bytes is kept.
        f.message = "m" + c.raw;
        // The text form leaves out the finding's code, while the JSON form carries it; that is why
        // the "c" set above appears only in the second comparison.
        EXPECT_EQ(targyak::findingLine("n" + c.raw, f, false),
                  "n" + c.text + ":1:2: error: m" + c.text);
        EXPECT_EQ(targyak::findingLine("n" + c.raw, f, true),
                  "{\"file\":\"n" + c.json +
                      "\",\"line\":1,\"column\":2,\"severity\":\"error\",\"code\":\"c\","
                      "\"message\":\"m" +
                      c.json + "\"}");
        // Nothing has been counted, so the text form must say "no problems" and the JSON form must
        // still write all three numbers as 0.
        const targyak::Summary s;
        // Here the raw bytes are the whole file name, with no letter before them, so an escape at
        // the very start of the line is tried as well.
        EXPECT_EQ(targyak::summaryLine(c.raw, s, false), c.text + ": 0 records, no problems");
        EXPECT_EQ(targyak::summaryLine(c.raw, s, true),
                  "{\"file\":\"" + c.json + "\",\"records\":0,\"errors\":0,\"warnings\":0}");
    }
}

// A line of a megabyte of NULs: one finding for the run, and the fields the
// reader made of it.
TEST(TargyakCheckTest, MegabyteOfNuls) {
    const std::string nuls(1 << 20, '\0');
    // In the fixed layout the line is cut by column however long it is, so the pieces, value and
    // cost fields at columns 11, 13 and 17 are NULs too and none of them is a number. The NULs
    // themselves are reported once, at column 1, and not again for each field.
    const Result fixed = checkMemory(nuls + "\n", F, Encoding::windows1250, false);
    std::vector<std::string> found;
    for (const targyak::Finding& f : fixed.findings)
        found.push_back(where(f));
    EXPECT_EQ(found,
              (std::vector<std::string>{"1:1 error nul-byte", "1:11 error not-a-number",
                                        "1:13 error not-a-number", "1:17 error not-a-number"}));
    // Uses at, which throws on an empty list: the comparison above does not stop the test when it
    // fails.
    EXPECT_EQ(fixed.findings.at(0).message,
              "a run of 1048576 NUL bytes (0x00); many programs take it for the end of the text");
    // No line feed this time and no space anywhere, so all 1048576 bytes belong to the kind and
    // the file ends one column later, at 1048577, with the other three fields missing.
    const Result spaced = checkMemory(nuls, S, Encoding::windows1250, false);
    found.clear();
    for (const targyak::Finding& f : spaced.findings)
        found.push_back(where(f));
    EXPECT_EQ(found, (std::vector<std::string>{"1:1 error nul-byte",
                                               "1:1048577 error end-inside-record"}));
}

// A fixed-column line too short for a record, which the examination tells
// from the bytes in hand without fread's exception: the record as fread
// leaves it (the fields that start within the line stored, the others as
// they were), from memory and through a buffer refilled every five bytes.
TEST(TargyakCheckTest, ShortLinesAsFreadLeavesThem) {
    // The lengths fall on and around the ends of the fields: 10 bytes stop right after the kind,
    // 12 right after the pieces, and 15 inside the value. A carriage return counts as a byte of
    // the line when fields are cut, which is what the lines ending in one try out. "alma       3
    // 250\r" has its 16 columns and lacks only the cost, which is an error as well.
    const std::vector<std::string> lines = {"",
                                            "\r",
                                            "meggy",
                                            "alma      ",
                                            "alma       3",
                                            "alma -7 2",
                                            "alma      -7 25",
                                            "alma       3 25\r",
                                            "alma       3 250\r",
                                            " \t\x1A 12 +9",
                                            "12345678901234\r"};
    for (const std::string& line : lines) {
        // Each line is tried as the last of the file and with a whole record behind it, so that
        // reading beyond the short line would show in the fields or in the record's bytes.
        for (const std::string& after : {std::string(), std::string("alma       3 2501500\n")}) {
            std::string text = line;
            text += '\n';
            text += after;
            SCOPED_TRACE(testing::PrintToString(text));
            // No field is empty or 0, so a field that was left alone can be told from one that was
            // read as blank or zero. Both readers start from this same record.
            const adat before{"elozo", 7, 8, 9};
            std::istringstream in(text);
            adat want = before;
            Statusz s = abnorm;
            try {
                // This is the program's own fread, taking a stream, a status and a record, not the
                // C library function. Its result is the standard for the comparison, so nothing
                // about the fields is written out by hand.
                fread(in, s, want);
            } catch (const std::out_of_range&) {
            }
            // 0 stands for the run from memory and 5 for the run through the file; both sources
            // are built each time, but the examination gets only one of them.
            for (const std::size_t buffer : {std::size_t{0}, std::size_t{5}}) {
                TempFile file(text);
                std::string reason;
                targyak::File f = targyak::openData(file.name(), reason);
                targyak::Source fromFile(f.get(), buffer);
                targyak::Source fromMemory{std::string_view(text)};
                targyak::Examination examination(buffer == 0 ? fromMemory : fromFile, {F},
                                                 [](const targyak::Finding&) {});
                adat got = before;
                // A line too short is still handed out as a record, with its error beside it, so
                // the caller goes on to the next line instead of stopping.
                ASSERT_EQ(examination.next(got), targyak::Read::record);
                EXPECT_EQ(got.faj, want.faj);
                EXPECT_EQ(got.darab, want.darab);
                EXPECT_EQ(got.ertek, want.ertek);
                EXPECT_EQ(got.koltseg, want.koltseg);
                // The record's bytes include its line feed, hence the + 1, and nothing of the
                // record that may follow.
                EXPECT_EQ(examination.record(), text.substr(0, line.size() + 1));
                EXPECT_TRUE(examination.hasError());
            }
        }
    }
}

// A record longer than the source keeps: its first bytes are examined, and
// the record is an error that says so, while the reader takes it whole; a
// space-separated kind is examined whole, in the record the reader stored.
// The bytes after a Ctrl-Z are counted, however many.
TEST(TargyakCheckTest, RecordLongerThanKept) {
    struct Case {
        Layout layout;
        std::string bytes;
        // Compared with what the reader stored, so it shows that the limit on kept bytes does not
        // shorten the record handed to the caller.
        std::string kind;  // the first record's, as the reader stores it
        std::vector<std::string> shown;
    };
    // 20 bytes with the control byte at column 15, past the 12 bytes the source is told to keep.
    // It can be found only because the kind is also looked at in the stored record, and for the
    // same reason the message says "first 20" and not "first 12". With " 1 2 3\n" the record is 20
    // + 7 = 27 bytes.
    const std::string kind = std::string(14, 'k') + "\x01" + std::string(5, 'k');
    const std::vector<Case> cases = {
        {S,
         kind + " 1 2 3\nalma 1 2 3\n\x1A" + std::string(100, 'x'),
         kind,
         {"1:15 error control-byte: control byte 0x01 in the kind",
          "1:21 error long-record: a record of 27 bytes; the bytes after its first 20 are not "
          "examined",
          "3:1 warning ctrl-z: Ctrl-Z (0x1A), an old end-of-file mark, ends the records here; the "
          "100 bytes after it are never read"}},
        {F,
         "alma       3 2501500" + std::string(20, 'x') + "\nalma       3 2501500\n",
         "alma      ",
         {"1:21 warning text-after-cost: text after the cost is ignored: \"xxxxxxxxxx\"",
          "1:31 error long-record: a record of 41 bytes; the bytes after its first 30 are not "
          "examined"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        TempFile file(c.bytes);
        std::string reason;
        targyak::File f = targyak::openData(file.name(), reason);
        targyak::Source source(f.get(), 5);
        // For the fixed case, 20 columns of record, 20 x's and a line feed make 41 bytes, of which
        // 30 are kept. So the text after the cost is quoted with ten x's only, and the long-record
        // error stands at column 31, the first byte not examined.
        source.keepAtMost(c.layout == S ? 12 : 30);
        std::vector<targyak::Finding> found;
        targyak::Examination examination(
            source, {c.layout}, [&found](const targyak::Finding& g) { found.push_back(g); });
        adat d;
        ASSERT_EQ(examination.next(d), targyak::Read::record);
        EXPECT_EQ(d.faj, c.kind);
        // The cost comes after the bytes that were kept in the spaced case, so a right value shows
        // that the reader did not stop at the limit.
        EXPECT_EQ(d.koltseg, c.layout == S ? 3 : 1500);
        EXPECT_TRUE(examination.hasError());
        ASSERT_EQ(examination.next(d), targyak::Read::record);
        // The flag speaks of the latest record alone: the error of the long record before it must
        // not carry over.
        EXPECT_FALSE(examination.hasError());
        // The findings are compared only after the end has been reached, since the warning for the
        // Ctrl-Z and its 100 following bytes belongs to the end of the records and to neither of
        // them.
        EXPECT_EQ(examination.next(d), targyak::Read::end);
        EXPECT_EQ(shown(found), c.shown);
    }
}

// Past --max-findings the findings of a code are counted, and one finding
// at the first of the others says how many there were and to which line;
// the summary counts them all. In data files and tables alike.
TEST(TargyakCheckTest, FindingsPastTheLimitAreFolded) {
    struct Case {
        Layout layout;
        std::string bytes;
        std::vector<std::string> shown;
    };
    const std::string blanks(6, '\n');
    const std::vector<Case> cases = {
        {F,
         blanks + "alma       3 2501500\n",
         {"1:1 error short-line: empty line"s + lineNeeds,
          "2:1 error short-line: empty line"s + lineNeeds,
          "3:1 error short-line: \xE2\x80\xA6 and 4 more short lines like it, to line 6"}},
        {S,
         "a\x01"
         "b\x01"
         "c\x01"
         "d 1 2 3\nalma 1 2 3\n",
         {"1:2 error control-byte: control byte 0x01 in the kind",
          "1:4 error control-byte: control byte 0x01 in the kind",
          "1:6 error control-byte: \xE2\x80\xA6 and 1 more like it, at line 1"}},
        {Layout::csv,
         "faj,darab,ertek,koltseg\n,1,2,3\n,1,2,3\na,1,2,3\n,1,2,3\n,1,2,3\n",
         {"2:1 error empty-kind: the kind (faj) is empty",
          "3:1 error empty-kind: the kind (faj) is empty",
          "5:1 error empty-kind: \xE2\x80\xA6 and 2 more empty kinds like it, to line 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        targyak::Source source{std::string_view(c.bytes)};
        targyak::ExamineSettings settings{c.layout, Encoding::windows1250};
        if (c.layout == Layout::csv) settings.encoding = utf8;
        // The limit goes by code: two findings are reported in full and the third becomes the
        // folded one, so each case needs at least three of the same code.
        settings.maxFindings = 2;
        std::vector<targyak::Finding> found;
        targyak::Summary summary;
        std::string reason;
        EXPECT_EQ(targyak::checkSource(
                      source, settings, false,
                      [&found](const targyak::Finding& f) { found.push_back(f); }, summary, reason),
                  targyak::Outcome::findings);
        EXPECT_EQ(shown(found), c.shown);
        const targyak::Finding& last = found.back();
        // The folded finding adds the number it stands for and not one more for itself: 2 + 4, 2 +
        // 1 and 2 + 2 errors in the three cases.
        EXPECT_EQ(summary.errors, 2 + last.folded);
        EXPECT_EQ(last.lastLine, std::stoll(c.shown.back().substr(c.shown.back().rfind(' ') + 1)));
    }
}

}  // namespace
