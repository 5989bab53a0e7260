// libFuzzer target: the CSV reader over arbitrary bytes, with the delimiter
// taken from the header row or given, and with or without --excel (picked
// from the input's size).
//
// Properties, besides those every table reader keeps (tables_common.h):
// - Read by a plain RFC 4180 parser written here, a header row that names
//   the four columns once each is taken, and then every row that is not
//   blank is a record, at the row's bytes; a record has an error exactly
//   when the row plainly does not hold one: a field count other than the
//   header's, a quote out of place or never closed, a kind that is empty,
//   not UTF-8 or holds a control character (C0, C1, bidi, DEL), a number
//   that is not an optional minus and digits within 32 bits. A record
//   without an error holds the row's fields.
// - A number field's error is at the field's first byte and names what is
//   wrong: empty, out of range, a thousands separator (a blank, a no-break
//   space, a dot, a comma, an apostrophe between groups of three), or not
//   a number at all.
// - A column the header row does not name is reported at the header row's
//   end (other header rows the reader may take or refuse).
// - convert, skipping the records with an error, writes the others as CSV
//   and as JSON that read back as them, through the tool's readers and
//   through the plain parser and nlohmann-json.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "detect.h"
#include "tables_common.h"

namespace {

using tablefuzz::CsvField;
using tablefuzz::CsvRow;
using tablefuzz::csvRow;
using tablefuzz::Placed;
using tablefuzz::TableRecord;

const char* const names[4] = {"faj", "darab", "ertek", "koltseg"};

bool digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Groups of three digits after a first of one to three, each after one
// separator.
bool thousands(std::string_view body) {
    std::size_t i = 0;
    while (i < body.size() && i < 4 && body[i] >= '0' && body[i] <= '9')
        ++i;
    if (i == 0 || i > 3 || i == body.size()) return false;
    while (i < body.size()) {
        std::size_t sep = 0;
        for (std::string_view s : {" ", ".", ",", "'", "\xC2\xA0", "\xE2\x80\xAF"})
            if (body.substr(i, s.size()) == s) sep = s.size();
        const std::string_view group = body.substr(i + std::min(sep, body.size() - i), 3);
        if (sep == 0 || group.size() < 3 || !digits(group)) return false;
        i += sep + 3;
    }
    return true;
}

// What is wrong with a number field's text, as a finding's code; empty when
// it is a plain number within 32 bits (value set).
std::string numberCode(std::string_view v, long long& value) {
    if (v.empty()) return "empty-field";
    const bool minus = v[0] == '-';
    const std::string_view body = v.substr(minus ? 1 : 0);
    if (digits(body)) {
        const std::size_t first = std::min(body.find_first_not_of('0'), body.size());
        if (body.size() - first > 10) return "out-of-range";
        value = first == body.size() ? 0 : std::stoll(std::string(body.substr(first)));
        if (minus) value = -value;
        return value >= INT_MIN && value <= INT_MAX ? "" : "out-of-range";
    }
    return thousands(body) ? "thousands-separator" : "not-a-number";
}

bool hasFinding(const TableRecord& r, std::size_t at, const char* code) {
    return std::any_of(r.findings.begin(), r.findings.end(), [&](const Placed& p) {
        return p.offset == at && std::strcmp(p.finding.code, code) == 0;
    });
}

// A spreadsheet's formula sign first, as --excel guards it.
bool formulaSign(char c) {
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// The row of a record against the header's columns: whether it plainly
// holds a record, and that record; each number field's code checked
// against the reader's finding at the field.
bool judgeRow(const CsvRow& row, const std::vector<int>& columns, bool excel, const TableRecord& r,
              adat& d) {
    if (row.unclosed) return false;
    bool good = row.fields.size() == columns.size();
    const std::size_t n = std::min(row.fields.size(), columns.size());
    for (std::size_t k = 0; k < n; ++k) {
        const CsvField& f = row.fields[k];
        if (f.badQuote) {
            good = false;
            continue;
        }
        if (columns[k] == 0) {
            std::string kind = f.text;
            const std::size_t sign = kind.find_first_not_of('\'');
            if (excel && !kind.empty() && kind[0] == '\'' && sign != std::string::npos &&
                formulaSign(kind[sign]))
                kind.erase(0, 1);
            if (!tablefuzz::cleanKind(kind)) {
                good = false;
                FUZZ_CHECK(r.error);
            }
            d.faj = kind;
            continue;
        }
        long long value = 0;
        const std::string code = numberCode(f.text, value);
        if (!code.empty()) {
            good = false;
            FUZZ_CHECK(hasFinding(r, f.begin, code.c_str()));
            continue;
        }
        (columns[k] == 1   ? d.darab
         : columns[k] == 2 ? d.ertek
                           : d.koltseg) = static_cast<int>(value);
    }
    return good;
}

// The header row: the columns it names, or false when it is not four
// names once each.
bool header(std::string_view body, char delimiter, std::vector<int>& columns) {
    // Split with its delimiter, the row may end early: at a line feed
    // that quotes after another delimiter held, which no name holds.
    const CsvRow row = csvRow(body, 0, delimiter);
    bool seen[4] = {};
    bool good = !row.unclosed && row.end == body.size();
    for (const CsvField& f : row.fields) {
        const auto* name = std::find_if(std::begin(names), std::end(names),
                                        [&](const char* n) { return f.text == n; });
        const int field = name == std::end(names) ? -1 : static_cast<int>(name - names);
        good = good && !f.badQuote && field >= 0 && !seen[field];
        if (field >= 0) seen[field] = true;
        columns.push_back(field);
    }
    return good && std::all_of(std::begin(seen), std::end(seen), [](bool s) { return s; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as chars
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    targyak::ExamineSettings settings;
    settings.layout = targyak::Layout::csv;
    settings.encoding = targyak::Encoding::utf8;
    // Mostly the header row's delimiter, so that the seeds' rows are read.
    settings.delimiter = "\0\0\0\0\0,;\t"[size % 8];
    settings.excel = (size / 8) % 2 == 1;
    const tablefuzz::Table t = tablefuzz::readTable(in, settings);

    // The header row as the reader takes it: to its line feed outside
    // quotes, any of the three delimiters starting a field.
    const std::size_t from = in.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const CsvRow first = csvRow(in, 0, settings.delimiter);
    const std::string_view body = in.substr(from, std::max(first.bodyEnd, from) - from);
    char delimiter = settings.delimiter;
    if (delimiter == 0) {
        const CsvRow split = csvRow(body, 0, 0);
        delimiter = split.firstDelimiter != 0 ? split.firstDelimiter : ',';
    }
    std::vector<int> columns;
    // A first row that names the four columns once each, exactly, is the
    // header row of a text file (not one that only looks like a workbook,
    // an image or UTF-16); other first rows the reader may take too (in
    // another case, with other columns, below a title), or refuse.
    const bool good = !in.empty() && header(body, delimiter, columns) &&
                      targyak::notText(in.substr(0, targyak::detectionBytes)).empty();
    if (good) {
        FUZZ_CHECK(!t.endError);
        std::size_t k = 0;
        for (std::size_t i = first.end; i < in.size();) {
            const CsvRow row = csvRow(in, i, delimiter);
            i = row.end;
            // A row of empty fields, quoted or not, is skipped as a blank
            // line is.
            const bool empty =
                !row.unclosed &&
                std::all_of(row.fields.begin(), row.fields.end(),
                            [](const CsvField& f) { return f.text.empty() && !f.badQuote; });
            if (row.blank() || empty) continue;
            FUZZ_CHECK(k < t.records.size());
            const TableRecord& r = t.records[k++];
            FUZZ_CHECK(r.start == row.begin);
            // A record cut at the reader's limit: nothing more to say.
            if (r.end != row.end) continue;
            adat d;
            const bool plain = judgeRow(row, columns, settings.excel, r, d);
            FUZZ_CHECK(plain == !r.error);
            if (plain) FUZZ_CHECK(tablefuzz::sameRecord(d, r.d));
        }
        FUZZ_CHECK(k == t.records.size());
    }
    // Columns missing from the header row: at its end (the first row's,
    // unless title rows were skipped).
    const bool titled = std::any_of(t.outside.begin(), t.outside.end(), [](const Placed& p) {
        return std::strcmp(p.finding.code, "title-row") == 0;
    });
    for (const Placed& p : t.outside)
        if (!titled && std::strcmp(p.finding.code, "missing-column") == 0)
            FUZZ_CHECK(p.offset == first.bodyEnd);

    tablefuzz::convertBoth(in, settings, t, size / 16);
    return 0;
}
