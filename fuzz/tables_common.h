// What the tables' fuzz targets share: a table read whole through the tool's
// reader, with each finding placed back at its byte and each record at its
// bytes, and the properties every reader keeps (findings in file order and
// inside the input, a record with an error exactly when one of its findings
// is one, the summary counting them); and a conversion of the records
// without an error into CSV and JSON, read back through the tool's readers.

#ifndef HELLO_FUZZ_TABLES_COMMON_H
#define HELLO_FUZZ_TABLES_COMMON_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <hello/records.h>

#include "convert.h"
#include "encoding.h"
#include "examine.h"
#include "findings.h"
#include "formats.h"
#include "model.h"
#include "output.h"
#include "source.h"
#include "tables.h"
#include "writers.h"

namespace tablefuzz {

// Where each line of the input starts, to turn a line and column back into
// an offset.
struct Lines {
    std::vector<std::size_t> starts{0};
    std::size_t size;
    explicit Lines(std::string_view in) : size(in.size()) {
        for (std::size_t i = 0; i < in.size(); ++i)
            if (in[i] == '\n') starts.push_back(i + 1);
    }
    // A place inside the input: on one of its lines, at most one past the
    // line's last byte.
    std::size_t offset(long long line, long long column) const {
        FUZZ_CHECK(line >= 1 && static_cast<std::size_t>(line) <= starts.size());
        FUZZ_CHECK(column >= 1);
        const auto l = static_cast<std::size_t>(line - 1);
        const std::size_t end = l + 1 < starts.size() ? starts[l + 1] - 1 : size;
        const std::size_t at = starts[l] + static_cast<std::size_t>(column - 1);
        FUZZ_CHECK(at <= end);
        return at;
    }
};

struct Placed {
    targyak::Finding finding;
    std::size_t offset;
};

struct TableRecord {
    std::size_t start;
    std::size_t end;  // past its bytes, line end included
    bool error;
    bool warning;
    adat d;
    std::vector<Placed> findings;  // its own
};

struct Table {
    std::vector<Placed> findings;  // all, in the order sent
    std::vector<TableRecord> records;
    std::vector<Placed> outside;  // in no record: a header's, a frame's, a blank line's
    bool endError = false;        // the input ended on an error outside any record
};

inline bool anyError(const std::vector<Placed>& fs) {
    return std::any_of(fs.begin(), fs.end(), [](const Placed& p) {
        return p.finding.severity == targyak::Severity::error;
    });
}

// A finding's message as every reader writes it: one line, not empty.
inline void checkMessageLine(const std::string& message) {
    FUZZ_CHECK(!message.empty());
    FUZZ_CHECK(message.find_first_of("\n\r") == std::string::npos);
}

// The reader's summary counts the table's records and its findings, errors
// and warnings apart.
inline void checkSummary(const targyak::Summary& s, const Table& t) {
    long long errors = 0;
    for (const Placed& p : t.findings)
        errors += p.finding.severity == targyak::Severity::error ? 1 : 0;
    FUZZ_CHECK(s.records == static_cast<long long>(t.records.size()));
    FUZZ_CHECK(s.errors == errors);
    FUZZ_CHECK(s.warnings == static_cast<long long>(t.findings.size()) - errors);
}

// Reads the whole table with the tool's reader, checking as it goes that
// each finding is in the input, in file order, and in the record it is sent
// with or before it (outside any record); that a record has an error exactly
// when one of its findings is one, and a warning when one is (or one was
// sent with it); and that the summary counts the records and findings.
inline Table readTable(std::string_view in, const targyak::ExamineSettings& settings) {
    Table t;
    const Lines lines(in);
    targyak::Source source(in);
    const auto reader = targyak::openReader(source, settings, [&](const targyak::Finding& f) {
        const std::size_t at = lines.offset(f.line, f.column);
        FUZZ_CHECK(t.findings.empty() || t.findings.back().offset <= at);
        // nlohmann-json's message quotes what it last read raw, invalid
        // UTF-8 included: until such messages are escaped, only they are
        // let through.
        FUZZ_CHECK(targyak::validUtf8(f.message) || std::strcmp(f.code, "json-syntax") == 0);
        checkMessageLine(f.message);
        t.findings.push_back({f, at});
    });
    std::size_t last = 0;  // where the last record ended
    for (;;) {
        adat d;
        const std::size_t before = t.findings.size();
        const targyak::Read r = reader->next(d);
        FUZZ_CHECK(r == targyak::Read::record || r == targyak::Read::end);
        if (r == targyak::Read::end) {
            bool error = false;
            for (std::size_t i = before; i < t.findings.size(); ++i) {
                FUZZ_CHECK(t.findings[i].offset >= last);
                t.outside.push_back(t.findings[i]);
                error = error || t.findings[i].finding.severity == targyak::Severity::error;
            }
            FUZZ_CHECK(reader->hasError() == error);
            t.endError = error;
            break;
        }
        TableRecord rec{};
        rec.start = lines.offset(source.recordLine(), source.recordColumn());
        const std::string_view raw = reader->record();
        // Empty for a JSON element that is missing ("[1,,2]").
        FUZZ_CHECK(rec.start >= last && in.substr(rec.start, raw.size()) == raw);
        rec.end = rec.start + raw.size();
        bool warningSent = false;
        for (std::size_t i = before; i < t.findings.size(); ++i) {
            const Placed& p = t.findings[i];
            warningSent = warningSent || p.finding.severity == targyak::Severity::warning;
            if (p.offset >= rec.start) {
                FUZZ_CHECK(p.offset <= rec.end);
                rec.findings.push_back(p);
            } else {
                FUZZ_CHECK(p.offset >= last);
                t.outside.push_back(p);
            }
        }
        rec.error = anyError(rec.findings);
        FUZZ_CHECK(reader->hasError() == rec.error);
        rec.warning = reader->hasWarning();
        // A warning about the table rather than the record (a column
        // passed over) is not the record's.
        for (const Placed& p : rec.findings)
            if (p.finding.severity == targyak::Severity::warning &&
                std::strcmp(p.finding.code, "extra-column") != 0)
                FUZZ_CHECK(rec.warning);
        // A warning sent with the record but outside it (a CSV blank
        // line's before it) is the record's too, as the reader has it now:
        // --strict refuses that record.
        FUZZ_CHECK(!rec.warning || warningSent);
        FUZZ_CHECK(std::string_view(reader->kind(d)) == d.faj);
        rec.d = d;
        t.records.push_back(rec);
        last = rec.end;
    }
    reader->finish();
    checkSummary(reader->summary(), t);
    return t;
}

// A record as a data file cannot misread it: a kind of UTF-8 text, not
// empty, without a control character: C0, DEL, C1 (U+0080 to U+009F, C2 80
// to C2 9F) or a bidi control (U+202A to U+202E, U+2066 to U+2069: E2 80 AA
// to AE, E2 81 A6 to A9), which all act on a terminal.
inline bool cleanKind(std::string_view k) {
    if (k.empty() || !targyak::validUtf8(k)) return false;
    for (std::size_t i = 0; i < k.size(); ++i) {
        // Valid UTF-8: a C2 has one continuation byte after it, an E2 two.
        const auto at = [&](std::size_t n) { return static_cast<unsigned char>(k[i + n]); };
        if (at(0) < 0x20 || at(0) == 0x7F) return false;
        if (at(0) == 0xC2 && at(1) <= 0x9F) return false;
        if (at(0) == 0xE2 && ((at(1) == 0x80 && at(2) >= 0xAA && at(2) <= 0xAE) ||
                              (at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9)))
            return false;
    }
    return true;
}

inline bool sameRecord(const adat& a, const adat& b) {
    return a.faj == b.faj && a.darab == b.darab && a.ertek == b.ertek && a.koltseg == b.koltseg;
}

// convert over the input into CSV or JSON, skipping the records with an
// error: it refuses exactly those, and what it writes reads back through the
// tool's reader of that table as the others, without an error. Returns what
// was written, head and tail included.
inline std::string convertTable(std::string_view in, const targyak::ExamineSettings& examine,
                                const Table& t, const targyak::WriteSettings& write) {
    targyak::ConvertSettings settings;
    settings.examine = examine;
    settings.write = write;
    settings.skipBad = true;
    std::string out;
    targyak::Output output(out);
    targyak::writeHead(write, output.text());
    output.written();
    targyak::ConvertState state;
    targyak::Summary summary;
    std::string reason;
    targyak::Source source(in);
    const targyak::Outcome o = targyak::convertSource(
        source, settings, &output, state, [](const targyak::Finding&) {}, summary, reason);
    FUZZ_CHECK(o != targyak::Outcome::trouble);
    std::vector<const TableRecord*> clean;
    for (const TableRecord& r : t.records)
        if (!r.error) clean.push_back(&r);
    FUZZ_CHECK(state.refused == static_cast<long long>(t.records.size() - clean.size()));
    FUZZ_CHECK(state.written == static_cast<long long>(clean.size()));
    FUZZ_CHECK(state.broken == t.endError);
    targyak::writeTail(write, !state.first, output.text());
    FUZZ_CHECK(output.flush());

    targyak::ExamineSettings back;
    back.layout = write.to == targyak::Format::csv ? targyak::Layout::csv : targyak::Layout::json;
    back.encoding = targyak::Encoding::utf8;
    back.delimiter = write.delimiter;
    back.excel = write.excel;
    const Table again = readTable(out, back);
    FUZZ_CHECK(again.records.size() == clean.size() && !anyError(again.findings));
    for (std::size_t i = 0; i < clean.size(); ++i) {
        FUZZ_CHECK(cleanKind(clean[i]->d.faj));
        FUZZ_CHECK(sameRecord(again.records[i].d, clean[i]->d));
    }
    return out;
}

// RFC 4180 as the readers take it, written here from the format alone: a
// field that starts with a quote runs to the quote that is not doubled; a
// quote elsewhere is out of place (badQuote), as is text after the closing
// quote; a row ends at a line feed outside quotes, a CR before it part of
// the line end. delimiter 0: any of ',', ';' and a tab (a header row before
// its delimiter is known).
struct CsvField {
    std::size_t begin = 0;  // its first byte, a quote included
    std::string text;
    bool quoted = false;
    bool badQuote = false;
};

struct CsvRow {
    std::size_t begin = 0;
    std::size_t bodyEnd = 0;  // before its line end
    std::size_t end = 0;      // after it
    bool lineFeed = false;
    bool crlf = false;
    bool unclosed = false;  // a quoted field that the input ends in
    char firstDelimiter = 0;
    std::vector<CsvField> fields;
    bool blank() const { return bodyEnd == begin; }
};

inline bool delimits(char c, char delimiter) {
    return delimiter != 0 ? c == delimiter : c == ',' || c == ';' || c == '\t';
}

inline bool lineEndAt(std::string_view in, std::size_t at) {
    return in[at] == '\n' || (in[at] == '\r' && at + 1 < in.size() && in[at + 1] == '\n');
}

// The field from in[i] into f; returns where it ends (at its delimiter,
// its row's line end or the input's end), or npos when a quote opens it
// that the input ends in.
inline std::size_t csvField(std::string_view in, std::size_t i, char delimiter, CsvField& f) {
    const std::size_t n = in.size();
    f.begin = i;
    if (i < n && in[i] == '"') {
        f.quoted = true;
        for (++i;; ++i) {
            if (i == n) return std::string_view::npos;
            if (in[i] != '"') {
                f.text += in[i];
            } else if (i + 1 < n && in[i + 1] == '"') {
                f.text += '"';
                ++i;
            } else {
                ++i;
                break;
            }
        }
        f.badQuote = i < n && !delimits(in[i], delimiter) && !lineEndAt(in, i);
    }
    for (; i < n && !delimits(in[i], delimiter) && !lineEndAt(in, i); ++i) {
        f.badQuote = f.badQuote || in[i] == '"';
        f.text += in[i];
    }
    return i;
}

inline CsvRow csvRow(std::string_view in, std::size_t i, char delimiter) {
    CsvRow row;
    row.begin = i;
    for (;;) {
        CsvField f;
        i = csvField(in, i, delimiter, f);
        row.fields.push_back(f);
        if (i == std::string_view::npos || i == in.size()) {
            row.unclosed = i == std::string_view::npos;
            row.bodyEnd = row.end = in.size();
            return row;
        }
        if (lineEndAt(in, i)) {
            row.bodyEnd = i;
            row.crlf = in[i] == '\r';
            row.end = i + (row.crlf ? 2 : 1);
            row.lineFeed = true;
            return row;
        }
        if (row.firstDelimiter == 0) row.firstDelimiter = in[i];
        ++i;
    }
}

// What convert wrote as CSV, read by the plain parser above: every row
// ended by CR LF, no quote out of place, the header row, then each record's
// kind (with the spreadsheets' guard where asked) and numbers.
inline void checkCsvOutput(std::string_view out, const targyak::WriteSettings& w,
                           const std::vector<adat>& want) {
    std::size_t i = 0;
    if (w.bom) {
        FUZZ_CHECK(out.substr(0, 3) == "\xEF\xBB\xBF");
        i = 3;
    }
    std::vector<std::vector<std::string>> rows;
    while (i < out.size()) {
        const CsvRow row = csvRow(out, i, w.delimiter);
        FUZZ_CHECK(!row.unclosed && row.lineFeed && row.crlf);
        std::vector<std::string> fields;
        for (const CsvField& f : row.fields) {
            FUZZ_CHECK(!f.badQuote);
            fields.push_back(f.text);
        }
        rows.push_back(fields);
        i = row.end;
    }
    FUZZ_CHECK(rows.size() == want.size() + 1);
    FUZZ_CHECK((rows[0] == std::vector<std::string>{"faj", "darab", "ertek", "koltseg"}));
    for (std::size_t k = 0; k < want.size(); ++k) {
        const adat& d = want[k];
        const std::string kind = (w.excel && targyak::formulaLike(d.faj) ? "'" : "") + d.faj;
        FUZZ_CHECK((rows[k + 1] == std::vector<std::string>{kind, std::to_string(d.darab),
                                                            std::to_string(d.ertek),
                                                            std::to_string(d.koltseg)}));
    }
}

// What convert wrote as JSON, parsed by nlohmann-json: an array of the
// records, each an object of the four keys, faj first.
inline void checkJsonOutput(const std::string& out, const std::vector<adat>& want) {
    const auto parsed = nlohmann::ordered_json::parse(out, nullptr, false);
    FUZZ_CHECK(!parsed.is_discarded() && parsed.is_array() && parsed.size() == want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        const adat& d = want[k];
        const nlohmann::ordered_json wanted = {
            {"faj", d.faj}, {"darab", d.darab}, {"ertek", d.ertek}, {"koltseg", d.koltseg}};
        FUZZ_CHECK(parsed[k] == wanted);
        FUZZ_CHECK(parsed[k].begin().key() == "faj");
    }
}

// The records without an error, converted into CSV (in the form settings
// pick) and into JSON: through the tool's readers and the plain parsers.
inline void convertBoth(std::string_view in, const targyak::ExamineSettings& examine,
                        const Table& t, std::size_t pick) {
    std::vector<adat> clean;
    for (const TableRecord& r : t.records)
        if (!r.error) clean.push_back(r.d);
    targyak::WriteSettings csv;
    csv.to = targyak::Format::csv;
    csv.encoding = targyak::Encoding::utf8;
    csv.excel = pick % 2 == 1;
    csv.bom = csv.excel || (pick / 2) % 2 == 1;
    csv.delimiter = ",;\t"[(pick / 4) % 3];
    checkCsvOutput(convertTable(in, examine, t, csv), csv, clean);
    targyak::WriteSettings json;
    json.to = targyak::Format::json;
    json.encoding = targyak::Encoding::utf8;
    checkJsonOutput(convertTable(in, examine, t, json), clean);
}

}  // namespace tablefuzz

#endif
