// The fixes of the findings, one table: each fixable finding, the bytes the
// fixes make of its file, and what a check of those bytes still finds; the
// same fixes whether the file is read from memory or through a small buffer
// refilled often (the offsets cross refills); applying them from a file as
// in memory; the diff of a fix; and a file that another program changes
// while it is fixed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "check.h"
#include "findings.h"
#include "fixes.h"
#include "formats.h"
#include "output.h"
#include "source.h"
#include "test_support.h"

namespace {

using namespace std::string_literals;
using targyak::Encoding;
using targyak::Layout;

constexpr Layout S = Layout::spaced;
constexpr Layout F = Layout::fixed;

// One row: what a fix run makes of bytes, and which codes a second check still reports, in the
// order found. Where fixed equals bytes, no fix may touch the file, and left names the findings
// that stay. An empty left means that the fixed file checks without a finding.
struct FixCase {
    const char* what;
    std::string bytes;
    Layout layout;
    bool unsafe;  // the unsafe fixes too
    std::string fixed;
    std::vector<std::string> left;  // the codes a check of fixed finds
    // Last, with a default, so that a row may stop after left. Rows whose bytes are UTF-8 letters
    // have to name utf8: the same bytes mean other characters in windows-1250.
    Encoding encoding = Encoding::windows1250;
};

// What one check yields: the code of each finding as it was reported, and the fixes that the list
// kept, in file order.
struct Examined {
    std::vector<std::string> codes;
    std::vector<targyak::Fix> fixes;
};

// Runs a check and collects its findings through the callback. The unsafe flag goes to the FixList
// and not to checkSource, so it decides which fixes are kept and never which codes are recorded.
Examined examine(targyak::Source& source, Layout layout, Encoding encoding, bool unsafe) {
    Examined e;
    targyak::FixList list(unsafe);
    targyak::Summary summary;
    std::string reason;
    targyak::checkSource(
        source, {layout, encoding}, false,
        [&](const targyak::Finding& f) {
            // Recorded before the list decides about the fix: a finding with no fix, or with an
            // unsafe one that is not wanted, must still show up in codes, as thousands-separator
            // does for "1,500".
            e.codes.emplace_back(f.code);
            list.take(f);
        },
        summary, reason);
    // Asked for once the check is through, since a fix found late can lie earlier in the file or
    // overlap another one. The result keeps its own vector because list ends with this function.
    e.fixes = list.ordered();
    return e;
}

Examined examineMemory(const std::string& bytes, Layout layout, Encoding encoding, bool unsafe) {
    // The braces matter: with parentheses, this line would declare a function that takes a
    // string_view named bytes.
    targyak::Source source{std::string_view(bytes)};
    return examine(source, layout, encoding, unsafe);
}

// Reads in binary, so that CR LF and Ctrl-Z come back as they are on any platform. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A clean line in fixed columns. The value 250 and the cost 1500 touch, as columns divide them and
// not blanks; three bytes of a mark in front therefore shift each later field by three columns.
const std::string fixedLine = "alma       3 2501500\n";

// Takes each row down two paths, memory and file, which must end in the same bytes. The fixes come
// from one examination of the original bytes and are applied once; what they bring about is not
// fixed in turn but has to be listed in left.
TEST(TargyakFixesTest, FixesTable) {
    // Several rows come in pairs that differ in the unsafe flag. "alma 3 250 1 500" stays as it is
    // without it, leaving thousands-separator; with it the cost becomes 1500 and nothing is left.
    // Rows with the flag set and unchanged bytes show findings that have no fix at all.
    const std::vector<FixCase> cases = {
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "alma 3 250 1500\n",
         S,
         false,
         "alma 3 250 1500\n",
         {}},
        {"byte-order mark, UTF-8",
         "\xEF\xBB\xBF"
         "k\xC3\xB6rte 3 250 1500\n",
         S,
         false,
         "k\xC3\xB6rte 3 250 1500\n",
         {},
         Encoding::utf8},
        {"byte-order mark before fixed columns",
         "\xEF\xBB\xBF" + fixedLine,
         F,
         false,
         fixedLine,
         {}},
        // The kind takes three bytes that were not the kind's: the mark goes
        // only where they read clean.
        {"byte-order mark, the moved kind ends in a stray byte: unsafe",
         "\xEF\xBB\xBF"
         "alma     \xBB 3 2501500\n",
         F,
         false,
         "\xEF\xBB\xBF"
         "alma     \xBB 3 2501500\n",
         {"byte-order-mark", "empty-field", "not-a-number"},
         Encoding::utf8},
        {"byte-order mark, the moved kind in windows-1250: unsafe",
         "\xEF\xBB\xBF"
         "alma     \x98 3 2501500\n",
         F,
         false,
         "\xEF\xBB\xBF"
         "alma     \x98 3 2501500\n",
         {"byte-order-mark", "empty-field", "not-a-number"}},
        {"byte-order mark, the moved kind of UTF-8 letters",
         "\xEF\xBB\xBF"
         "k\xC3\xB6rte     3 2501500\n",
         F,
         false,
         "k\xC3\xB6rte     3 2501500\n",
         {},
         Encoding::utf8},
        {"tab between kind and pieces",
         "alma\t3 250 1500\nkorte 2 100 900\n",
         S,
         false,
         "alma 3 250 1500\nkorte 2 100 900\n",
         {}},
        {"tab, the next line not clean: unsafe",
         "alma\t3 250 1500\nkorte 2 100 900 Ft\n",
         S,
         false,
         "alma\t3 250 1500\nkorte 2 100 900 Ft\n",
         {"tab-in-kind", "run-on"}},
        {"... applied with the unsafe ones",
         "alma\t3 250 1500\nkorte 2 100 900 Ft\n",
         S,
         true,
         "alma 3 250 1500\nkorte 2 100 900 Ft\n",
         {"text-after-cost"}},
        {"tab after the pieces, run-on",
         "alma 3\t250 1500\nkorte 2 100 900\n",
         S,
         false,
         "alma 3 250 1500\nkorte 2 100 900\n",
         {}},
        {"two spaces before the pieces", "alma  3 250 1500\n", S, false, "alma 3 250 1500\n", {}},
        {"two spaces before the value, CR LF",
         "alma 3  250 1500\r\n",
         S,
         false,
         "alma 3 250 1500\r\n",
         {}},
        {"spaces before the cost", "alma 3 250   1500\n", S, false, "alma 3 250 1500\n", {}},
        {"a space and a tab", "alma 3 \t250 1500\n", S, false, "alma 3 250 1500\n", {}},
        {"blanks before the kind", "  alma 3 250 1500\n", S, false, "alma 3 250 1500\n", {}},
        {"a tab after the cost", "alma 3 250 1500\t\n", S, false, "alma 3 250 1500\n", {}},
        {"a tab after a fixed cost", "alma       3 2501500 \t\n", F, false, fixedLine, {}},
        {"a kind that holds a tab: no fix",
         "big\tapple 3 250 1500\n",
         S,
         true,
         "big\tapple 3 250 1500\n",
         {"tab-in-kind"}},
        {"a blank line",
         "alma 3 250 1500\n\nkorte 2 100 900\n",
         S,
         false,
         "alma 3 250 1500\nkorte 2 100 900\n",
         {}},
        {"blank lines at the end, CR LF",
         "alma 3 250 1500\r\n\r\n\r\n",
         S,
         false,
         "alma 3 250 1500\r\n",
         {}},
        {"an empty fixed line", fixedLine + "\n" + fixedLine, F, false, fixedLine + fixedLine, {}},
        // Taking the empty lines away brings a mark after them to the file's
        // start, where it is told as one (and a next --fix takes it off).
        {"empty lines before a byte-order mark",
         "\n\n\xEF\xBB\xBF"
         "alma 3 250 1500\n",
         S,
         false,
         "\xEF\xBB\xBF"
         "alma 3 250 1500\n",
         {"byte-order-mark"}},
        {"1 500: unsafe",
         "alma 3 250 1 500\n",
         S,
         false,
         "alma 3 250 1 500\n",
         {"thousands-separator"}},
        {"1 500", "alma 3 250 1 500\n", S, true, "alma 3 250 1500\n", {}},
        {"1.500.000 in fixed columns",
         "alma       3 2501.500.000\n",
         F,
         true,
         "alma       3 2501500000\n",
         {}},
        {"1,500 may be 1.5: no fix",
         "alma 3 250 1,500\n",
         S,
         true,
         "alma 3 250 1,500\n",
         {"thousands-separator"}},
        {"1 50: no fix",
         "alma 3 250 1 50\n",
         S,
         true,
         "alma 3 250 1 50\n",
         {"thousands-separator"}},
        {"groups that are misplaced fields",
         "alma 3  250 1500\n",
         S,
         true,
         "alma 3 250 1500\n",
         {}},
        {"Ft after the cost", "alma 3 250 1500 Ft\r\n", S, true, "alma 3 250 1500\r\n", {}},
        {"Ft after a fixed cost", "alma       3 2501500 Ft\n", F, true, fixedLine, {}},
        {"Ft: unsafe",
         "alma 3 250 1500 Ft\n",
         S,
         false,
         "alma 3 250 1500 Ft\n",
         {"text-after-cost"}},
        {"bytes after a Ctrl-Z",
         "alma 3 250 1500\n\x1Ajunk\nmore\n",
         S,
         true,
         "alma 3 250 1500\n\x1A",
         {}},
        {"the final Ctrl-Z kept", "alma 3 250  1500\n\x1A", S, false, "alma 3 250 1500\n\x1A", {}},
        {"the final Ctrl-Z right after the cost",
         "alma 3 250  1500\x1A",
         S,
         false,
         "alma 3 250 1500\x1A",
         {}},
        {"fixes in several records",
         "\xEF\xBB\xBF"
         "alma\t3 250 1500\nkorte 2 100 900\ndio  4 120 300\n\n",
         S,
         false,
         "alma 3 250 1500\nkorte 2 100 900\ndio 4 120 300\n",
         {}},
    };
    for (const FixCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Examined e = examineMemory(c.bytes, c.layout, c.encoding, c.unsafe);
        const std::string fixed = targyak::appliedTo(c.bytes, e.fixes);
        EXPECT_EQ(fixed, c.fixed);
        // The second check passes false for unsafe in every row: its fixes are thrown away, and
        // the codes do not depend on the flag.
        EXPECT_EQ(examineMemory(fixed, c.layout, c.encoding, false).codes, c.left);
        // A file read a few bytes a fill gives the same fixes; applied from
        // the file they give the same bytes.
        TempFile file(c.bytes);
        std::string reason;
        targyak::File f = targyak::openData(file.name(), reason);
        // At five bytes a fill, a 16-byte line such as "alma 3 250 1500" with its newline needs at
        // least four fills. The offsets in the fixes must still count from the start of the file,
        // not of the buffer.
        targyak::Source source(f.get(), 5);
        const Examined fromFile = examine(source, c.layout, c.encoding, c.unsafe);
        // Compares the number of fixes; their offsets and texts are proved by the bytes they
        // produce below. A mismatch ends the whole test, so later rows do not run.
        ASSERT_EQ(fromFile.fixes.size(), e.fixes.size());
        // The examination has moved the file position forward, while the offsets of the fixes
        // count from the first byte.
        std::rewind(f.get());
        TempFile out("");
        targyak::File o(std::fopen(out.name().c_str(), "wb"));
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(targyak::applyFixes(f.get(), fromFile.fixes, o.get(), reason)) << reason;
        // Closes the file, which writes out what stdio still buffers. Without this, the read by
        // name on the next line could miss the end.
        o.reset();
        EXPECT_EQ(readFile(out.name()), c.fixed);
    }
}

TEST(TargyakFixesTest, OverlappingFixesKeepTheFirst) {
    // Takes unsafe fixes too, so that overlap alone can drop one here.
    targyak::FixList list(true);
    auto finding = [](long long offset, std::size_t length, const char* text) {
        targyak::Finding f;
        f.fix = targyak::Fix{offset, length, text, true};
        return f;
    };
    // Covers bytes 5 to 7. The next fix covers 2 to 5, so the two share byte 5 and the one that
    // starts earlier in the file wins, although it was taken second.
    list.take(finding(5, 3, "x"));
    list.take(finding(2, 4, "y"));  // found later, earlier in the file
    // Lies inside the fix at 5, but that one is dropped, and a dropped fix must not block another.
    list.take(finding(6, 1, "z"));
    // Length 0 replaces nothing: it inserts before byte 8.
    list.take(finding(8, 0, "w"));
    const std::vector<targyak::Fix>& fixes = list.ordered();
    // An assertion that stops the test, because the lines below index into the vector.
    ASSERT_EQ(fixes.size(), 3U);
    EXPECT_EQ(fixes[0].text, "y");
    EXPECT_EQ(fixes[1].text, "z");  // right after it: no overlap
    // Traced: "01" stays, y replaces 2345, z replaces 6, "7" stays, w goes in, "89" stays.
    EXPECT_EQ(targyak::appliedTo("0123456789", fixes), "01yz7w89");
}

TEST(TargyakFixesTest, DiffOfTheFixes) {
    std::string bytes =
        "\xEF\xBB\xBF"
        "alma 3 250 1500\n";
    for (int i = 0; i < 9; ++i)
        bytes += "k\xF6rte " + std::to_string(i) + " 100 900\n";
    bytes += "\ndi\xF3 4  120 300";
    const Examined e = examineMemory(bytes, S, Encoding::windows1250, false);
    TempFile file(bytes);
    std::string reason;
    targyak::File f = targyak::openData(file.name(), reason);
    std::string diff;
    targyak::Output out(diff);
    ASSERT_TRUE(
        targyak::diffFixes(f.get(), e.fixes, "items.txt", Encoding::windows1250, out, reason));
    // Output may still hold text back; diff is complete only after this.
    out.flush();
    // The diff is UTF-8 whatever the file's encoding: byte F6 comes out as C3 B6. The mark's three
    // bytes are letters in windows-1250, yet they show as escapes, so that the removal can be
    // seen.
    EXPECT_EQ(diff,
              "--- items.txt\n+++ items.txt\n"
              "@@ -1,4 +1,4 @@\n"
              "-\\xEF\\xBB\\xBFalma 3 250 1500\n"
              "+alma 3 250 1500\n"
              " k\xC3\xB6rte 0 100 900\n k\xC3\xB6rte 1 100 900\n k\xC3\xB6rte 2 100 900\n"
              "@@ -8,5 +8,4 @@\n"
              " k\xC3\xB6rte 6 100 900\n k\xC3\xB6rte 7 100 900\n k\xC3\xB6rte 8 100 900\n"
              "-\n"
              "-di\xC3\xB3 4  120 300\n"
              "\\ No newline at end of file\n"
              "+di\xC3\xB3 4 120 300\n"
              "\\ No newline at end of file\n");
}

// The diff's lines show the bytes as messages do: nothing a terminal would
// act on goes out raw.
TEST(TargyakFixesTest, DiffLinesShowControls) {
    struct Case {
        const char* what;
        std::string line;
        Encoding encoding;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"C1 control, UTF-8", "k\xC2\x9B 1", Encoding::utf8, "k\\u009B 1"},
        {"bidi override, UTF-8", "k\xE2\x80\xAE 1", Encoding::utf8, "k\\u202E 1"},
        {"bidi isolate, UTF-8", "\xE2\x81\xA6", Encoding::utf8, "\\u2066"},
        {"Hungarian letter, UTF-8", "k\xC5\x91", Encoding::utf8, "k\xC5\x91"},
        {"a line separator is no control", "\xE2\x80\xA8", Encoding::utf8, "\xE2\x80\xA8"},
        {"undefined byte, windows-1250", "k\x81", Encoding::windows1250, "k\\x81"},
        {"escape and tab", "\x1B[2J\t", Encoding::utf8, "\\x1B[2J\\t"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(targyak::shownBytes(c.line, c.encoding), c.shown) << c.what;
}

// Another program appends to the file, or saves another in its place, after
// the examination: the fixed old content never replaces what it wrote.
TEST(TargyakFixesTest, ChangedWhileFixedIsNotReplaced) {
    namespace fs = std::filesystem;
    const std::string bytes = "alma\t3 250 1500\nkorte 2 100 900\n";
    const std::string fixed = "alma 3 250 1500\nkorte 2 100 900\n";
    const std::string added = "dio 1 2 3\n";
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;  // null: nothing changes
        std::string left;                                // the file afterwards
    };
    const std::vector<Case> cases = {
        {"nothing changed", nullptr, fixed},
        {"appended to",
         [&](const std::string& name) {
             // The temporary stream closes at the end of the statement, so the added bytes are in
             // the file before the fixing goes on.
             std::ofstream(name, std::ios::binary | std::ios::app) << added;
         },
         bytes + added},
        {"rewritten in place, the same size",
         [&](const std::string& name) {
             // Opening for reading as well as writing keeps the content; for writing alone it
             // would be truncated. "berk" covers "alma" byte for byte, so the size cannot give the
             // change away.
             std::fstream f(name, std::ios::binary | std::ios::in | std::ios::out);
             f << "berk";
         },
         "berk" + bytes.substr(4)},
        {"saved in its place",
         [&](const std::string& name) {
             std::ofstream(name + ".new", std::ios::binary) << added;
             // The name now leads to another file. A handle opened earlier may still show the old
             // one, so this change has to be noticed through the name.
             fs::rename(name + ".new", name);
         },
         added},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFile file(bytes);
        // Written a while ago, as a data file is: any change moves the time.
        fs::last_write_time(file.name(),
                            fs::last_write_time(file.name()) - std::chrono::seconds(5));
        targyak::CheckSettings settings;
        settings.examine = {S, Encoding::windows1250};
        settings.fixes = targyak::CheckSettings::Fixes::fix;
        // Runs the change after the examination and before the file is replaced, so each case hits
        // that gap every time and does not depend on timing.
        settings.beforeReplacing = [&] {
            // Calling an empty std::function throws, and the first case has none.
            if (c.change) c.change(file.name());
        };
        std::string report;
        targyak::Output out(report);
        const TempFile errors("");
        std::FILE* err = std::fopen(errors.name().c_str(), "wb");  // NOLINT(*-owning-memory)
        ASSERT_NE(err, nullptr);
        const targyak::Outcome o = targyak::fixFiles({file.name()}, settings, out, err);
        std::fclose(err);  // NOLINT(cppcoreguidelines-owning-memory)
        out.flush();
        EXPECT_EQ(readFile(file.name()), c.left);
        // The control case: with no change the fix must go through, which shows that the refusals
        // below come from the change and not from the setup.
        if (!c.change) {
            EXPECT_EQ(o, targyak::Outcome::clean);
            EXPECT_EQ(readFile(errors.name()), "");
            continue;
        }
        EXPECT_EQ(o, targyak::Outcome::trouble);
        // A refused file must not be reported as fixed either.
        EXPECT_EQ(report, "");
        EXPECT_EQ(readFile(errors.name()),
                  "targyak: " + file.name() + ": changed while it was fixed; nothing written\n");
        // No temporary file left beside it.
        const std::string hidden = "." + fs::path(file.name()).filename().string();
        // rfind with position 0 matches at the start of the name alone, so this tests for a
        // prefix. The directory may hold unrelated files; just a dot followed by this file's own
        // name counts.
        for (const auto& e : fs::directory_iterator(fs::path(file.name()).parent_path()))
            EXPECT_NE(e.path().filename().string().rfind(hidden, 0), 0U) << e.path();
    }
}

}  // namespace
