// The tables' readers. Each takes one record's bytes from the source (a CSV
// row, quoted line breaks and all; a JSON object, to its closing brace),
// then reads the fields from those bytes, so that a finding is placed at the
// line and column of the field it is about.
//
// Errors: whatever keeps a record from being the one the table plainly
// holds: a header row that does not name the four columns once each, a row
// with too few or too many fields, a quote out of place, a number that is
// not a plain whole number of 32 bits (1.5, 1 500, CSV's 3.0, an empty
// field, a JSON string), a kind that is empty or that a data file cannot
// hold cleanly (a control byte), bytes that are not UTF-8 (or that the code
// page leaves undefined), JSON that does not parse. Warnings: what is passed
// over (other columns, title rows, blank rows), a CSV kind that a
// spreadsheet takes for a formula, a kind that a spreadsheet probably
// changed (1.00E+05, a date), UTF-8 read in a single-byte code page.

#include "tables.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ios>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "detect.h"
#include "encoding.h"
#include "writers.h"
#include "xlsx.h"

namespace targyak {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr int eof = std::char_traits<char>::eof();

const char* const fieldWords[4] = {"kind", "pieces", "value", "cost"};

std::string hexByte(unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    return {'0', 'x', hex[c >> 4], hex[c & 15]};
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// An empty record, its kind's storage kept for the next kind.
void clear(adat& d) {
    d.faj.clear();
    d.darab = d.ertek = d.koltseg = 0;
}

void setField(adat& d, int field, int value) {
    (field == 1 ? d.darab : field == 2 ? d.ertek : d.koltseg) = value;
}

// How to get whole numbers out of a spreadsheet as it holds them.
const char* const unformatted =
    "export the numbers unformatted (LibreOffice: untick \"Save cell content as shown\"; Excel: "
    "General format)";

// A kind as a spreadsheet shows a number-like cell it changed: a number in
// scientific notation (1e5 as 1.00E+05, or 1,00E+05 in a Hungarian locale),
// or a date (1/2/26, 2026-01-02, 2026. 01. 02.). Its name for the message,
// or null. Most kinds start with a letter and are passed over at once.
const char* spreadsheetShape(std::string_view kind) {
    if (kind.empty() || kind.size() > 16) return nullptr;
    const std::size_t first = kind[0] == '-' ? 1 : 0;
    if (first >= kind.size() || !isDigit(kind[first])) return nullptr;
    if (kind.find_first_not_of("0123456789.,/-+E ") != npos) return nullptr;
    static const std::regex scientific("-?[0-9]([.,][0-9]+)?E[+-][0-9]{2,3}");
    static const std::regex date(
        "[0-9]{1,2}/[0-9]{1,2}/[0-9]{2}([0-9]{2})?|[0-9]{4}-[0-9]{2}-[0-9]{2}|"
        "[0-9]{4}\\. ?[0-9]{1,2}\\. ?[0-9]{1,2}\\.?|[0-9]{1,2}\\.[0-9]{1,2}\\.[0-9]{4}");
    const std::string k(kind);
    if (std::regex_match(k, scientific)) return "a number in scientific notation";
    if (std::regex_match(k, date)) return "a date";
    return nullptr;
}

// What a number field of CSV holds.
enum class Number { plain, empty, notPlain, separated, decimals, shown, beyond };

// "1 500", "12.345.678": digit groups of three after the first, each after
// one separator that people and spreadsheets write between thousands (a
// blank, a no-break space, a dot, a comma, an apostrophe).
bool thousands(std::string_view v) {
    std::size_t i = !v.empty() && v[0] == '-' ? 1 : 0;
    std::size_t first = i;
    while (i < v.size() && isDigit(v[i]))
        ++i;
    if (i == first || i - first > 3) return false;
    int groups = 0;
    while (i < v.size()) {
        std::size_t sep = 0;
        for (std::string_view s : {" ", ".", ",", "'", "\xC2\xA0", "\xE2\x80\xAF"})
            if (v.substr(i, s.size()) == s) sep = s.size();
        if (sep == 0) return false;
        i += sep;
        for (int k = 0; k < 3; ++k, ++i)
            if (i >= v.size() || !isDigit(v[i])) return false;
        ++groups;
    }
    return groups > 0;
}

// A whole number written with a decimal mark and zeros after it ("3.0",
// "1500,00", "1 500,00"), as a spreadsheet saves a cell formatted so.
bool zeroFraction(std::string_view v, char mark) {
    const std::size_t at = v.rfind(mark);
    if (at == npos || at + 1 == v.size() || v.find_first_not_of('0', at + 1) != npos) return false;
    const std::string_view whole = v.substr(0, at);
    std::size_t i = !whole.empty() && whole[0] == '-' ? 1 : 0;
    if (i == whole.size()) return false;
    while (i < whole.size() && isDigit(whole[i]))
        ++i;
    return i == whole.size() || thousands(whole);
}

bool startsWith(std::string_view s, std::string_view start) {
    return s.substr(0, start.size()) == start;
}

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// "2,15E+09", "2.15e9": a number in E notation, its decimal mark either.
bool eNotation(std::string_view v) {
    std::size_t i = 0;
    while (i < v.size() && isDigit(v[i]))
        ++i;
    if (i == 0) return false;
    if (i < v.size() && (v[i] == ',' || v[i] == '.')) {
        const std::size_t mark = ++i;
        while (i < v.size() && isDigit(v[i]))
            ++i;
        if (i == mark) return false;
    }
    if (i == v.size() || (v[i] != 'E' && v[i] != 'e')) return false;
    ++i;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
    const std::size_t digits = i;
    while (i < v.size() && isDigit(v[i]))
        ++i;
    return i == v.size() && i > digits;
}

// A number saved as a spreadsheet shows it: with a currency or a percent
// sign after it (900 Ft, 1 500 Ft, 25%), an en dash or a minus sign for its
// minus (–9), in E notation (–2,15E+09).
bool shownNumber(std::string_view v) {
    bool shown = false;
    if (startsWith(v, "\xE2\x80\x93") || startsWith(v, "\xE2\x88\x92")) {
        v.remove_prefix(3);
        shown = true;
    } else if (startsWith(v, "-")) {
        v.remove_prefix(1);
    }
    for (std::string_view sign : {"Ft", "HUF", "\xE2\x82\xAC", "EUR", "%"}) {
        if (!endsWith(v, sign)) continue;
        v.remove_suffix(sign.size());
        shown = true;
        for (bool blank = true; blank;) {
            blank = false;
            for (std::string_view s : {" ", "\xC2\xA0", "\xE2\x80\xAF"})
                if (endsWith(v, s)) {
                    v.remove_suffix(s.size());
                    blank = true;
                }
        }
        break;
    }
    if (v.empty()) return false;
    if (eNotation(v)) return true;
    const bool digits = std::all_of(v.begin(), v.end(), isDigit);
    return shown && (digits || thousands(v) || zeroFraction(v, '.') || zeroFraction(v, ','));
}

// What a number field that is not digits alone holds: kept out of
// plainNumber, which every field goes through.
Number notPlain(std::string_view v) {
    return thousands(v)           ? Number::separated
           : zeroFraction(v, '.') ? Number::decimals
           : zeroFraction(v, ',') ? Number::decimals
           : shownNumber(v)       ? Number::shown
                                  : Number::notPlain;
}

// A whole number: an optional minus and digits, nothing else, within the
// 32-bit range.
Number plainNumber(std::string_view v, int& value) {
    value = 0;
    if (v.empty()) return Number::empty;
    const bool negative = v[0] == '-';
    std::size_t i = negative ? 1 : 0;
    if (i == v.size()) return Number::notPlain;
    constexpr long long big = static_cast<long long>(INT_MAX) + 2;
    long long magnitude = 0;
    for (; i < v.size() && isDigit(v[i]); ++i)
        magnitude = std::min(magnitude * 10 + (v[i] - '0'), big);
    if (i < v.size()) return notPlain(v);
    if (magnitude > static_cast<long long>(INT_MAX) + (negative ? 1 : 0)) return Number::beyond;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return Number::plain;
}

// A table's reader: the findings of each record, by offset in its bytes,
// sent in the order of the file with their lines and columns.
class TableReader : public RecordReader {
public:
    TableReader(Source& source, const ExamineSettings& settings, FindingSink sink)
        : source_(source),
          settings_(settings),
          sink_(std::move(sink)),
          folds_(settings.maxFindings) {}

    Read next(adat& d) final {
        error_ = false;
        warning_ = false;
        try {
            return read(d);
        } catch (const std::ios_base::failure&) {
            const int e = source_.readError() != 0 ? source_.readError() : EIO;
            reason_ = "read error at line " + std::to_string(source_.recordLine()) + ": " +
                      std::strerror(e);
            return Read::error;
        }
    }
    bool hasError() const final { return error_; }
    bool hasWarning() const final { return warning_; }
    void add(std::size_t offset, Severity severity, const char* code, std::string message) final {
        found(offset, severity, code, std::move(message));
        release();
    }
    void finish() final {
        for (const Finding& f : folds_.lines())
            sink_(f);
    }
    const Summary& summary() const final { return summary_; }
    const std::string& reason() const final { return reason_; }
    std::string_view record() const final { return raw_; }
    std::string_view kind(const adat& d) const final { return d.faj; }
    bool endMark() const final { return false; }

protected:
    // Reads the next record: its bytes (take() once they are all handed
    // out), its fields into d, its findings through found() and release().
    virtual Read read(adat& d) = 0;

    Source& source() { return source_; }
    const ExamineSettings& settings() const { return settings_; }
    // The bytes handed out since the source's mark are the record's; of a
    // very long one, its first Source::keepMost bytes, and an error.
    void take() {
        raw_ = source_.record();
        cut_ = source_.cut();
        if (cut_ > 0) longRecord();
    }
    // Whether the record just taken is only the start of its bytes.
    bool cut() const { return cut_ > 0; }
    std::string_view raw() const { return raw_; }
    // One more record read.
    void counted() { ++summary_.records; }

    void found(std::size_t offset, Severity severity, const char* code, std::string message) {
        (severity == Severity::error ? error_ : warning_) = true;
        if (folds_.keep(code, severity, offset))
            found_.push_back({offset, severity, code, std::move(message)});
        else
            ++(severity == Severity::error ? summary_.errors : summary_.warnings);
    }

    void longRecord();

    // A warning about the table rather than the record it stands in (a
    // column passed over): it does not count as the record's.
    void note(std::size_t offset, const char* code, std::string message) {
        found_.push_back({offset, Severity::warning, code, std::move(message)});
    }

    // A finding that belongs to no record, at the next byte of the input.
    void frame(const char* code, std::string message) {
        source_.markRecord();
        raw_ = {};
        cut_ = 0;
        found(0, Severity::error, code, std::move(message));
        release();
    }

    // Sends the findings of a row that is no record (a header, a title, a
    // blank row): its warnings are not the next record's.
    void passOver() {
        release();
        warning_ = false;
    }

    // Sends the findings of the record just read, in the order of the file.
    void release() {
        if (folds_.pending()) folds_.placed(raw_, source_.recordLine(), source_.recordColumn());
        if (found_.empty()) return;
        std::stable_sort(found_.begin(), found_.end(),
                         [](const Found& a, const Found& b) { return a.offset < b.offset; });
        Places places(raw_, source_.recordLine(), source_.recordColumn());
        for (Found& f : found_) {
            Finding finding;
            places.place(f.offset, finding);
            finding.severity = f.severity;
            finding.code = f.code;
            finding.message = std::move(f.message);
            ++(f.severity == Severity::error ? summary_.errors : summary_.warnings);
            sink_(finding);
        }
        found_.clear();
    }

    // The kind, at offset: not empty, and no character a data file cannot
    // hold cleanly (a control character; the first one is named).
    void kindFindings(std::string_view kind, std::size_t at) {
        if (kind.empty()) {
            found(at, Severity::error, "empty-kind", "the kind (faj) is empty");
            return;
        }
        if (const char* shape = spreadsheetShape(kind))
            found(at, Severity::warning, "spreadsheet-changed",
                  "the kind " + quoted(kind, Encoding::utf8) + " is how a spreadsheet shows " +
                      shape +
                      ": the kind may have been changed by a spreadsheet (import its "
                      "column as text)");
        std::string_view word;
        if (lostLetter(kind, word) != npos)
            found(at, Severity::warning, "lost-letter", lostLetterMessage(word, Encoding::utf8));
        std::string message;
        if (const char* code = kindControl(kind, message))
            found(at, Severity::error, code, message);
    }

private:
    using Found = FoundAt;

    Source& source_;
    ExamineSettings settings_;
    FindingSink sink_;
    Summary summary_;
    Folds folds_;
    std::string reason_;
    std::string_view raw_;
    long long cut_ = 0;
    std::vector<Found> found_;
    bool error_ = false;
    bool warning_ = false;
};

void TableReader::longRecord() {
    found(raw_.size(), Severity::error, "long-record",
          "a record of " + grouped(static_cast<long long>(raw_.size()) + cut_) +
              " bytes; only its first " + grouped(static_cast<long long>(raw_.size())) +
              " are read");
}

// ---- CSV

class CsvReader final : public TableReader {
public:
    using TableReader::TableReader;

private:
    // A field: its text is the row's bytes [from, from + length), or, when
    // quotes had to be undoubled, a copy.
    struct Cell {
        std::size_t begin = 0;  // offset in the row's bytes
        std::size_t from = 0;
        std::size_t length = 0;
        bool copied = false;
        std::string value;  // the copy
    };
    std::string_view text(const Cell& cell) const {
        return cell.copied ? std::string_view(cell.value) : raw().substr(cell.from, cell.length);
    }
    void keep(Cell& cell, std::size_t b, std::size_t e) const;

    Read read(adat& d) override;
    bool takeRow();
    std::size_t rowEnd() const;
    void split(std::size_t from, std::size_t end);
    std::size_t quotedCell(Cell& cell, std::size_t i, std::size_t end);
    std::size_t plainCell(Cell& cell, std::size_t i, std::size_t end);
    std::size_t delimiterAfter(std::size_t i, std::size_t end) const;
    bool header();
    void titleRows(std::string_view head);
    bool blankRow() const;
    void unnamedCells();
    char delimiterOf(std::string_view body, std::size_t from) const;
    std::string notAHeader(std::string_view body) const;
    void columns(std::size_t end);
    void fields(adat& d);
    void kindField(const Cell& cell, adat& d);
    void numberField(const Cell& cell, int field, adat& d);

    bool started_ = false;
    bool stopped_ = false;
    Encoding saved_ = Encoding::utf8;   // the code page the file is saved in
    std::string kind_;                  // a kind read in it, in UTF-8
    std::vector<std::size_t> unnamed_;  // the columns without a name, passed over
    bool unnamedSaid_ = false;          // ... and the warning that one holds text
    bool utf8Said_ = false;             // the warning that the file reads as UTF-8, or no need
    bool closed_ = false;               // the row just taken ended with its line feed
    char delimiter_ = ',';
    std::vector<int> columns_;  // the field of each column
    // The cells of a row that are read: more than a header names. One more
    // is kept, to say where the others start, and one after it is used
    // again and again, so that a row of millions of empty fields needs no
    // memory for them.
    static constexpr std::size_t cellsKept = cellsMost;
    Cell& spareCell() {
        if (cells_.size() < cellsKept + 2) cells_.emplace_back();
        return cells_.back();
    }
    std::vector<Cell> cells_;
    std::size_t count_ = 0;    // the cells of the row just split
    bool textBeyond_ = false;  // ... one not kept had text
    bool unclosed_ = false;    // ... the last of them never closed its quote
};

// Takes the bytes of the next row, up to and with its line feed outside
// quotes, or to the end of the input; false when no byte is left. A quote
// opens a quoted field only where a field starts (in the header row, before
// its delimiter is known, after any of the three); a quote elsewhere is the
// field's error, not the rest of the file's.
bool CsvReader::takeRow() {
    source().markRecord();
    if (source().sgetc() == eof) return false;
    enum class In { start, field, quoted, quote };  // quote: a quote in a quoted field
    In in = In::start;
    const char d = delimiter_;
    for (;;) {
        const int c = source().sbumpc();
        if (c == eof) {
            closed_ = false;
            break;
        }
        if (in == In::quoted) {
            if (c == '"') in = In::quote;
            continue;
        }
        if (c == '"' && (in == In::start || in == In::quote)) {
            in = In::quoted;
        } else if (c == '\n') {
            closed_ = true;
            break;
        } else {
            const bool delimiter = d != 0 ? c == d : c == ',' || c == ';' || c == '\t';
            in = delimiter ? In::start : In::field;
        }
    }
    take();
    return true;
}

// Where the row's fields end: before its line end.
std::size_t CsvReader::rowEnd() const {
    std::size_t end = raw().size();
    if (closed_ && !cut()) {
        --end;
        if (end > 0 && raw()[end - 1] == '\r') --end;
    }
    return end;
}

// Fields are short: a plain loop, not memchr's call.
std::size_t CsvReader::delimiterAfter(std::size_t i, std::size_t end) const {
    const std::string_view raw = this->raw();
    while (i < end && raw[i] != delimiter_)
        ++i;
    return i;
}

// Splits raw()[from, end) into cells_, with findings for quotes out of place.
void CsvReader::split(std::size_t from, std::size_t end) {
    count_ = 0;
    unclosed_ = false;
    textBeyond_ = false;
    for (std::size_t i = from;; ++i) {  // past the delimiter
        Cell& cell = count_ < cells_.size() ? cells_[count_] : spareCell();
        ++count_;
        cell.begin = i;
        cell.from = i + (i < end && raw()[i] == '"' ? 1 : 0);
        cell.length = 0;
        cell.copied = false;
        i = i < end && raw()[i] == '"' ? quotedCell(cell, i, end) : plainCell(cell, i, end);
        if (count_ > cellsKept + 1 && !text(cell).empty()) textBeyond_ = true;
        if (i >= end) return;
    }
}

// Adds the row's bytes [b, e) to the cell's text: in place while they follow
// on, else in its copy.
void CsvReader::keep(Cell& cell, std::size_t b, std::size_t e) const {
    if (!cell.copied && b == cell.from + cell.length) {
        cell.length += e - b;
        return;
    }
    if (!cell.copied) {
        cell.value.assign(raw().substr(cell.from, cell.length));
        cell.copied = true;
    }
    cell.value.append(raw().substr(b, e - b));
}

// A field in quotes from i; returns where it ends.
std::size_t CsvReader::quotedCell(Cell& cell, std::size_t i, std::size_t end) {
    const std::string_view raw = this->raw();
    for (std::size_t j = i + 1;;) {
        const std::size_t q = raw.find('"', j);
        if (q == npos || q >= end) {
            unclosed_ = true;
            found(cell.begin, Severity::error, "unclosed-quote",
                  "the quote that opens this field is never closed; the rest of the file is read "
                  "as part of the field");
            keep(cell, j, end);
            return end;
        }
        keep(cell, j, q);
        if (q + 1 < end && raw[q + 1] == '"') {
            keep(cell, q, q + 1);  // the first of the two
            j = q + 2;
            continue;
        }
        i = q + 1;
        break;
    }
    if (i < end && raw[i] != delimiter_) {
        found(i, Severity::error, "bad-quote",
              "text after the closing quote of a quoted field (a quote inside a field is written "
              "twice)");
        const std::size_t e = delimiterAfter(i, end);
        keep(cell, i, e);
        i = e;
    }
    return i;
}

// A field without quotes from i; returns where it ends.
std::size_t CsvReader::plainCell(Cell& cell, std::size_t i, std::size_t end) {
    const std::string_view raw = this->raw();
    std::size_t e = i;
    std::size_t q = npos;
    for (; e < end && raw[e] != delimiter_; ++e)
        if (raw[e] == '"' && q == npos) q = e;
    cell.length = e - i;
    if (q != npos)
        found(q, Severity::error, "bad-quote",
              "a quote inside a field that does not start with one; quote the whole field and "
              "write the quote twice");
    return e;
}

// The delimiter given, or the first of the three outside quotes in the
// header row (the names hold none of them); ',' when there is none.
char CsvReader::delimiterOf(std::string_view body, std::size_t from) const {
    if (settings().delimiter != 0) return settings().delimiter;
    bool quoted = false;
    for (std::size_t i = from; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == ',' || c == ';' || c == '\t')) return c;
    }
    return ',';
}

// Why a first row that names no column is not the header row, with a hint
// when another delimiter would have split it.
std::string CsvReader::notAHeader(std::string_view body) const {
    std::string message =
        std::string("the first row is not the header row; it must name the columns ") + theColumns;
    if (count_ != 1) return message;
    for (const char other : {',', ';', '\t'}) {
        if (other == delimiter_ || body.find(other) == npos) continue;
        message +=
            std::string("; its fields seem separated by ") +
            (other == '\t' ? std::string("tabs: try --delimiter tab")
                           : std::string{'\'', other} + "': try --delimiter '" + other + "'");
        break;
    }
    return message;
}

// Which field each header column names, matched as foldedName matches
// them; findings for the columns that are repeated or missing (at end, the
// header's end), and one warning for the others, which are passed over. A
// column without a name is passed over silently while its cells are empty.
void CsvReader::columns(std::size_t end) {
    const std::size_t kept = std::min(count_, cellsKept);
    columns_.assign(kept, -1);
    unnamed_.clear();
    std::size_t at[4] = {npos, npos, npos, npos};  // each field's column
    std::string others;
    std::size_t othersAt = npos;
    if (count_ > kept)
        found(cells_[cellsKept].begin, Severity::error, "unknown-column",
              pastCellsMost("the header row", static_cast<long long>(count_), "columns",
                            "the columns are"));
    for (std::size_t k = 0; k < kept; ++k) {
        const Cell& cell = cells_[k];
        const std::string name = foldedName(saved_, text(cell));
        const int field = headerNamed(name, settings().headers);
        if (name.empty()) {
            unnamed_.push_back(k);
        } else if (field < 0) {
            others += (others.empty() ? "" : ", ") + quoted(text(cell), saved_);
            othersAt = std::min(othersAt, cell.begin);
        } else if (at[field] != npos) {
            found(cell.begin, Severity::error, "repeated-column",
                  std::string("column \"") + columnNames[field] + "\" again; it is column " +
                      std::to_string(at[field] + 1) + " already");
        } else {
            at[field] = k;
            columns_[k] = field;
        }
    }
    if (othersAt != npos)
        found(othersAt, Severity::warning, "extra-column",
              std::string(others.find(", ") == npos ? "a column besides " : "columns besides ") +
                  theColumns + ", passed over (not written): " + others);
    for (int field = 0; field < 4; ++field)
        if (at[field] == npos)
            found(end, Severity::error, "missing-column",
                  std::string("no column \"") + columnNames[field] +
                      "\"; the header row must name " + theColumns);
}

// Rows before the header row, when the first rows of head show one (a
// title a spreadsheet's sheet has above its table): each is skipped, with
// a warning.
void CsvReader::titleRows(std::string_view head) {
    char separator = 0;
    const int line = csvHeaderLine(head, saved_, separator, settings().headers);
    if (line <= 0 || (settings().delimiter != 0 && separator != settings().delimiter)) return;
    delimiter_ = separator;
    for (int k = 0; k < line && takeRow(); ++k) {
        found(0, Severity::warning, "title-row",
              "a row before the header row (a title?); it is skipped");
        passOver();
    }
}

// Whether the row just split holds no text at all (";;;", ",,,\"\""): what a
// spreadsheet saves for rows it keeps empty, a cleared row or a formula
// copied down past the data.
bool CsvReader::blankRow() const {
    if (unclosed_ || cut() || textBeyond_) return false;
    for (std::size_t k = 0; k < std::min(count_, cells_.size()); ++k)
        if (!text(cells_[k]).empty()) return false;
    return true;
}

// A warning, once, for the first text in a column without a name (pandas'
// index column, or notes beside the table): it is passed over.
void CsvReader::unnamedCells() {
    if (unnamedSaid_) return;
    for (std::size_t k : unnamed_) {
        if (k >= count_ || text(cells_[k]).empty()) continue;
        unnamedSaid_ = true;
        note(cells_[k].begin, "extra-column",
             "column " + std::to_string(k + 1) + " has no name but holds " +
                 quoted(text(cells_[k]), saved_) + "; it is passed over (not written)");
        return;
    }
}

// The header row: the delimiter, and which field each column holds.
bool CsvReader::header() {
    delimiter_ = settings().delimiter;
    bool whole = false;
    const std::string_view head = source().head(detectionBytes, whole);
    const bool mark = head.substr(0, 3) == "\xEF\xBB\xBF";
    // The mark says UTF-8, whatever the code page given.
    saved_ = mark ? Encoding::utf8 : settings().saved;
    const std::string notCsv = head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF"
                                   ? std::string()
                                   : notText(head);
    if (notCsv.empty()) titleRows(head.substr(mark ? 3 : 0));
    if (!takeRow()) {
        frame("no-header",
              "the file is empty; a CSV file starts with the header row faj,darab,ertek,koltseg");
        return false;
    }
    const std::string_view body = raw().substr(0, rowEnd());
    const std::size_t from = body.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    if (body.substr(0, 2) == "\xFF\xFE" || body.substr(0, 2) == "\xFE\xFF") {
        found(0, Severity::error, "no-header",
              "the file is UTF-16 (it starts with that byte-order mark); CSV is read as UTF-8: "
              "save it as CSV UTF-8");
    } else if (!notCsv.empty()) {
        found(0, Severity::error, "no-header", notCsv);
    } else {
        delimiter_ = delimiterOf(body, from);
        split(from, body.size());
        int known = 0;
        for (std::size_t k = 0; k < std::min(count_, cellsKept); ++k)
            known +=
                headerNamed(foldedName(saved_, text(cells_[k])), settings().headers) >= 0 ? 1 : 0;
        if (known == 0)
            found(from, Severity::error, "no-header", notAHeader(body));
        else
            columns(body.size());
    }
    passOver();
    return !hasError();
}

Read CsvReader::read(adat& d) {
    if (stopped_) return Read::end;
    if (!started_) {
        started_ = true;
        if (!header()) {
            stopped_ = true;
            return Read::end;
        }
    }
    for (;;) {
        if (!takeRow()) return Read::end;
        const std::size_t end = rowEnd();
        if (end == 0) {
            // Nothing on the line: no record, and no field to misread.
            found(0, Severity::warning, "blank-line", "blank line; it is skipped");
            passOver();
            continue;
        }
        split(0, end);
        if (blankRow()) {
            found(0, Severity::warning, "blank-line", "a row of empty fields; it is skipped");
            passOver();
            continue;
        }
        counted();
        clear(d);
        if (!unnamed_.empty() && !unclosed_) unnamedCells();
        // A quote never closed took the rest of the file: that is all
        // there is to say about the row.
        if (!unclosed_) fields(d);
        if (!unclosed_ && count_ < columns_.size())
            found(end, Severity::error, "too-few-fields",
                  "only " + std::to_string(count_) + " of the " + std::to_string(columns_.size()) +
                      " fields of the header row");
        else if (!unclosed_ && count_ > columns_.size())
            found(cells_[columns_.size()].begin, Severity::error, "too-many-fields",
                  std::to_string(count_) + " fields; the header row has " +
                      std::to_string(columns_.size()));
        release();
        return Read::record;
    }
}

void CsvReader::fields(adat& d) {
    const std::size_t n = std::min(count_, columns_.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (columns_[k] < 0) continue;  // passed over
        if (columns_[k] == 0)
            kindField(cells_[k], d);
        else
            numberField(cells_[k], columns_[k], d);
    }
}

void CsvReader::kindField(const Cell& cell, adat& d) {
    std::string_view kind = text(cell);
    if (saved_ == Encoding::utf8) {
        if (const std::size_t bad = firstUndefined(Encoding::utf8, kind); bad != npos) {
            found(cell.begin, Severity::error, "invalid-utf8",
                  "byte " + hexByte(static_cast<unsigned char>(kind[bad])) +
                      " in the kind is not part of a valid UTF-8 sequence; CSV is read as UTF-8 "
                      "(a spreadsheet saves it as \"CSV UTF-8\")");
            d.faj = kind;
            return;
        }
    } else {
        kind_.clear();
        if (const std::size_t bad = appendUtf8(saved_, kind, kind_); bad != npos) {
            found(cell.begin, Severity::error, "undefined-byte",
                  "byte " + hexByte(static_cast<unsigned char>(kind[bad])) +
                      " in the kind is undefined in " + encodingName(saved_));
            d.faj = kind;
            return;
        }
        // Text in a single-byte code page forms UTF-8 sequences only by rare
        // chance: said once, at the first kind that does, unless a kind
        // before it was plainly not UTF-8.
        const bool high = kind_.size() > kind.size();
        if (high && !validUtf8(kind)) utf8Said_ = true;  // the code page shows itself
        if (!utf8Said_ && high) {
            utf8Said_ = true;
            found(cell.begin, Severity::warning, "maybe-utf8",
                  "the kind " + quoted(kind, saved_) + " read in " + encodingName(saved_) +
                      " is UTF-8 text (" + quoted(kind, Encoding::utf8) +
                      "); if the file is UTF-8, give -e utf-8");
        }
        kind = kind_;
    }
    // A spreadsheet takes a field that starts so for a formula; with the
    // guard, ' before it, it is text, and the guard is not the kind's.
    const char c = kind.empty() ? '\0' : kind[0];
    if (c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r') {
        const std::string first = c == '\t'   ? std::string("a tab")
                                  : c == '\r' ? std::string("a CR")
                                              : std::string{'\'', c, '\''};
        found(cell.begin, Severity::warning, "formula-like",
              "the kind " + quoted(kind, Encoding::utf8) + " starts with " + first +
                  ": a spreadsheet opening the file may take it for a formula (--excel writes "
                  "a ' before it)");
    }
    if (settings().excel && c == '\'' && formulaLike(kind.substr(1))) kind.remove_prefix(1);
    kindFindings(kind, cell.begin);
    d.faj = kind;
}

void CsvReader::numberField(const Cell& cell, int field, adat& d) {
    int value = 0;
    const std::string_view v = text(cell);
    auto shown = [&]() { return fieldName(field) + " " + quoted(v, saved_); };
    switch (plainNumber(v, value)) {
        case Number::plain:
            setField(d, field, value);
            return;
        case Number::empty:
            found(cell.begin, Severity::error, "empty-field", fieldName(field) + " is empty");
            return;
        case Number::notPlain:
            found(cell.begin, Severity::error, "not-a-number",
                  shown() + " is not a whole number (digits, with a minus for a negative one)");
            return;
        case Number::separated:
            found(cell.begin, Severity::error, "thousands-separator",
                  shown() + " has a thousands separator; " + unformatted);
            return;
        case Number::decimals:
            found(cell.begin, Severity::error, "not-a-number",
                  shown() + " is a whole number written with decimals; " + unformatted);
            return;
        case Number::shown:
            found(cell.begin, Severity::error, "not-a-number",
                  shown() + " is a number saved as the spreadsheet shows it; " + unformatted);
            return;
        case Number::beyond:
            found(cell.begin, Severity::error, "out-of-range",
                  shown() + " is beyond the 32-bit range of a number");
            return;
    }
}

// ---- JSON

// The members of one object as nlohmann-json's SAX parser reports them:
// each key of the object itself and what its value is.
class ObjectEvents final : public nlohmann::json_sax<nlohmann::json> {
public:
    enum class Type { string, integer, whole, fraction, boolean, null, object, array };
    struct Member {
        std::string key;
        Type type = Type::null;
        std::string text;  // a string's value, a fraction's digits
        long long integer = 0;
        unsigned long long whole = 0;
        std::size_t ordinal = 0;  // the how-manieth member of the object, from 0
    };

    // The members of an object kept, of its own level; more than the four
    // known keys, so that each known one is seen.
    static constexpr std::size_t membersKept = cellsMost;
    // Past them, the known keys are kept too, wherever they are (this many
    // more at most: each of the four, and some repeated).
    static constexpr std::size_t knownPast = 16;

    void clear() {
        members_.clear();
        beyond_ = 0;
        count_ = 0;
        kept_ = false;
        depth_ = 0;
        failed_ = false;
    }
    const std::vector<Member>& members() const { return members_; }
    // How many members there were past membersKept (counted, not kept).
    std::size_t beyond() const { return beyond_; }
    bool failed() const { return failed_; }
    std::size_t errorPosition() const { return errorPosition_; }
    const std::string& errorMessage() const { return errorMessage_; }

    bool null() override { return value(Type::null); }
    bool boolean(bool /*b*/) override { return value(Type::boolean); }
    bool number_integer(number_integer_t n) override {
        if (at()) members_.back().integer = n;
        return value(Type::integer);
    }
    bool number_unsigned(number_unsigned_t n) override {
        if (at()) members_.back().whole = n;
        return value(Type::whole);
    }
    bool number_float(number_float_t /*n*/, const string_t& s) override {
        if (at()) members_.back().text = s;
        return value(Type::fraction);
    }
    bool string(string_t& s) override {
        if (at()) members_.back().text = std::move(s);
        return value(Type::string);
    }
    bool binary(binary_t& /*b*/) override { return value(Type::null); }
    bool start_object(std::size_t /*elements*/) override {
        value(Type::object);
        ++depth_;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ != 1) return true;
        kept_ = members_.size() < membersKept ||
                (members_.size() < membersKept + knownPast && columnNamed(k) >= 0);
        if (kept_) {
            members_.emplace_back();
            members_.back().key = std::move(k);
            members_.back().ordinal = count_;
        } else {
            ++beyond_;
        }
        ++count_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t /*elements*/) override {
        value(Type::array);
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t position, const std::string& /*lastToken*/,
                     const nlohmann::detail::exception& e) override {
        failed_ = true;
        errorPosition_ = position;
        // "[json.exception.parse_error.101] parse error at line 1, column 9:
        // syntax error ..." without what comes before the syntax error.
        const std::string what = e.what();
        const std::size_t colon = what.find(": ", what.find("parse error"));
        // It quotes the bytes last read as they are, which may be a part of
        // a UTF-8 sequence.
        errorMessage_ = shownText(colon == std::string::npos ? what : what.substr(colon + 2));
        return false;
    }

private:
    // A member's value at the object's own level.
    bool at() const { return depth_ == 1 && kept_; }
    bool value(Type t) {
        if (at()) members_.back().type = t;
        return true;
    }

    std::vector<Member> members_;
    std::size_t beyond_ = 0;
    std::size_t count_ = 0;  // the object's members so far
    bool kept_ = false;      // the last key's member is kept
    int depth_ = 0;
    bool failed_ = false;
    std::size_t errorPosition_ = 0;
    std::string errorMessage_;
};

class JsonReader final : public TableReader {
public:
    using TableReader::TableReader;

private:
    enum class Stage { start, first, element, after, end, lines, done };
    using Member = ObjectEvents::Member;

    Read read(adat& d) override;
    void start();
    void tableStart();
    bool tableEnd();
    bool member(std::string& key);
    bool element(adat& d);
    bool readObject(adat& d);
    void after();
    void end();
    void skipSpace();
    bool takeValue();
    bool scan();
    void object(adat& d);
    void member(std::size_t k, bool (&seen)[4], adat& d);
    void number(const Member& m, std::size_t k, int field, adat& d);
    std::size_t valueOffset(std::size_t k) const;
    std::string valueText(std::size_t k) const;

    Stage stage_ = Stage::start;
    JsonForm form_ = JsonForm::array;
    std::vector<std::size_t> keys_;    // where each member's key starts, in the object's bytes
    std::vector<std::size_t> colons_;  // ... and its colon
    ObjectEvents events_;
};

void JsonReader::skipSpace() {
    for (int c = source().sgetc(); c == ' ' || c == '\t' || c == '\r' || c == '\n';
         c = source().sgetc())
        source().sbumpc();
}

// Takes the bytes of the value that starts here: an object or an array to
// its closing bracket, a string to its closing quote, anything else to the
// next delimiter; false when the input ends inside it.
bool JsonReader::takeValue() {
    keys_.clear();
    colons_.clear();
    int c = source().sgetc();
    if (c == '{' || c == '[' || c == '"') return scan();
    while (c != eof && std::strchr(",]} \t\r\n", c) == nullptr) {
        source().sbumpc();
        c = source().sgetc();
    }
    return true;
}

// An object, an array or a string to its end; for an object, notes where
// its own members' keys and colons are.
bool JsonReader::scan() {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    std::size_t stringStart = 0;
    for (std::size_t offset = 0;; ++offset) {
        const int c = source().sbumpc();
        if (c == eof) return false;
        if (inString) {
            inString = escaped || c != '"';
            escaped = !escaped && c == '\\';
            if (!inString && depth == 0) return true;
        } else if (c == '"') {
            inString = true;
            stringStart = offset;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) return true;
        } else if (c == ':' && depth == 1 && keys_.size() < ObjectEvents::membersKept) {
            keys_.push_back(stringStart);
            colons_.push_back(offset);
        }
    }
}

std::size_t JsonReader::valueOffset(std::size_t k) const {
    if (k >= colons_.size()) return 0;
    std::size_t i = colons_[k] + 1;
    while (i < raw().size() && std::strchr(" \t\r\n", raw()[i]) != nullptr)
        ++i;
    return i;
}

// A member's value as the file writes it (a number, a literal), for a
// message.
std::string JsonReader::valueText(std::size_t k) const {
    const std::size_t b = valueOffset(k);
    std::size_t e = b;
    while (e < raw().size() && std::strchr(",}] \t\r\n", raw()[e]) == nullptr)
        ++e;
    return std::string(raw().substr(b, std::min<std::size_t>(e - b, 40)));
}

// The start: an optional byte-order mark (Windows programs write one), then
// '[', or the first of the objects of JSON Lines, or the object whose "data"
// holds the records.
void JsonReader::start() {
    stage_ = Stage::done;
    bool whole = false;
    const std::string_view head = source().head(detectionBytes, whole);
    if (source().sgetc() == 0xEF) {
        source().sbumpc();
        if (source().sbumpc() != 0xBB || source().sbumpc() != 0xBF) {
            frame("not-an-array", "the file is not JSON: it starts with bytes that are not UTF-8");
            return;
        }
    }
    skipSpace();
    const int c = source().sgetc();
    if (c == '[') {
        source().sbumpc();
        stage_ = Stage::first;
        return;
    }
    form_ = jsonForm(head.substr(head.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0));
    if (form_ == JsonForm::lines) {
        stage_ = Stage::lines;
        return;
    }
    if (form_ == JsonForm::table) {
        source().sbumpc();
        tableStart();
        return;
    }
    const std::string notJson = notText(head);
    frame("not-an-array", c == eof ? "the file is empty; it must hold a JSON array of objects "
                                     "with the keys faj, darab, ertek and koltseg"
                          : !notJson.empty()
                              ? notJson
                              : "the JSON text is not an array; it must be an array of "
                                "objects with the keys faj, darab, ertek and koltseg");
}

// A member of an object outside the records, to its colon: its key, with
// its quotes; false, with the error, when it is not one.
bool JsonReader::member(std::string& key) {
    skipSpace();
    if (source().sgetc() != '"') {
        frame("json-syntax", "a key in quotes expected");
        return false;
    }
    source().markRecord();
    const bool closed = scan();
    take();
    key.assign(raw());
    skipSpace();
    if (!closed || source().sbumpc() != ':') {
        frame("json-syntax", "a ':' expected after the key " + quoted(key, Encoding::utf8));
        return false;
    }
    skipSpace();
    return true;
}

// In the object pandas writes with orient="table", after its '{': the
// members before "data" (the schema) are passed over, and the records are
// the elements of its array.
void JsonReader::tableStart() {
    std::string key;
    for (;;) {
        if (!member(key)) return;
        if (key == "\"data\"") {
            if (source().sgetc() != '[') {
                frame("not-an-array", "\"data\" is not an array; it must hold the records");
                return;
            }
            source().sbumpc();
            stage_ = Stage::first;
            return;
        }
        if (!takeValue()) break;
        skipSpace();
        const int c = source().sbumpc();
        if (c == ',') continue;
        if (c == '}') {
            frame("not-an-array", "the JSON object has no \"data\" array of records");
            return;
        }
        break;
    }
    frame("json-syntax", "',' or '}' expected after a member of the object");
}

// After the "data" array: the members after it, to the object's '}'; false,
// with the error, when they do not close it.
bool JsonReader::tableEnd() {
    std::string key;
    for (;;) {
        skipSpace();
        const int c = source().sgetc();
        if (c == '}') {
            source().sbumpc();
            return true;
        }
        if (c != ',') break;
        source().sbumpc();
        if (!member(key)) return false;
        if (!takeValue()) break;
    }
    frame("json-syntax", "',' or '}' expected after a member of the object");
    return false;
}

// An element of the array, or its end; true when it read a record.
bool JsonReader::element(adat& d) {
    skipSpace();
    const int c = source().sgetc();
    if (c == ']') {
        if (stage_ == Stage::element) frame("json-syntax", "a comma before the ']'");
        source().sbumpc();
        stage_ = Stage::end;
        return false;
    }
    if (c == eof) {
        frame("json-syntax", "the file ends inside the array; its ']' is missing");
        stage_ = Stage::done;
        return false;
    }
    // Cut short by the end of the input: that is this record's error, and
    // nothing follows.
    stage_ = readObject(d) ? Stage::after : Stage::done;
    return true;
}

// A record's object (or what stands in its place) from here; false when the
// input ends inside it.
bool JsonReader::readObject(adat& d) {
    source().markRecord();
    const bool whole = takeValue();
    take();
    counted();
    clear(d);
    object(d);
    release();
    return whole;
}

// After an element: ',' or ']'.
void JsonReader::after() {
    skipSpace();
    const int c = source().sgetc();
    if (c == ',' || c == ']') {
        source().sbumpc();
        stage_ = c == ',' ? Stage::element : Stage::end;
        return;
    }
    frame("json-syntax", c == eof ? "the file ends inside the array; its ']' is missing"
                                  : "',' or ']' expected after an element of the array");
    stage_ = Stage::done;
}

// After the array: nothing but blanks (in pandas' object, the object's
// end first).
void JsonReader::end() {
    stage_ = Stage::done;
    if (form_ == JsonForm::table && !tableEnd()) return;
    skipSpace();
    if (source().sgetc() != eof) frame("json-syntax", "text after the array's closing ']'");
    stage_ = Stage::done;
}

Read JsonReader::read(adat& d) {
    for (;;) {
        switch (stage_) {
            case Stage::start:
                start();
                break;
            case Stage::first:
            case Stage::element:
                if (element(d)) return Read::record;
                break;
            case Stage::after:
                after();
                break;
            case Stage::end:
                end();
                break;
            case Stage::lines:
                // JSON Lines: objects one after another, blanks between.
                skipSpace();
                if (source().sgetc() == eof) return Read::end;
                if (std::strchr(",]}", source().sgetc()) != nullptr) {
                    frame("json-syntax", "JSON Lines hold one object a line, nothing between");
                    stage_ = Stage::done;
                    break;
                }
                stage_ = readObject(d) ? Stage::lines : Stage::done;
                return Read::record;
            case Stage::done:
                return Read::end;
        }
    }
}

void JsonReader::object(adat& d) {
    if (raw().empty() || raw()[0] != '{') {
        found(0, Severity::error, "not-an-object",
              std::string(form_ == JsonForm::lines ? "a line that is not an object: "
                                                   : "an element of the array that is not an "
                                                     "object: ") +
                  quoted(raw(), Encoding::utf8));
        return;
    }
    events_.clear();
    nlohmann::json::sax_parse(raw().begin(), raw().end(), &events_);
    if (events_.failed()) {
        const std::size_t at = events_.errorPosition();
        found(at > 0 ? at - 1 : 0, Severity::error, "json-syntax", events_.errorMessage());
        return;
    }
    bool seen[4] = {};
    for (std::size_t k = 0; k < events_.members().size(); ++k)
        member(k, seen, d);
    if (events_.beyond() > 0)
        found(keys_.empty() ? 0 : keys_.back(), Severity::error, "unknown-key",
              pastCellsMost("the object",
                            static_cast<long long>(events_.members().size()) +
                                static_cast<long long>(events_.beyond()),
                            "members", "an object's keys are"));
    for (int field = 0; field < 4; ++field)
        if (!seen[field])
            found(0, Severity::error, "missing-key",
                  std::string("the object has no key \"") + columnNames[field] + "\"");
}

// The object's k-th member: its key, and its value into d.
void JsonReader::member(std::size_t k, bool (&seen)[4], adat& d) {
    const Member& m = events_.members()[k];
    const std::size_t keyAt = m.ordinal < keys_.size() ? keys_[m.ordinal] : 0;
    const int field = columnNamed(m.key);
    // pandas' row label, which its "schema" names the index.
    if (field < 0 && form_ == JsonForm::table && m.key == "index") return;
    if (field < 0) {
        found(keyAt, Severity::error, "unknown-key",
              "unknown key " + quoted(m.key, Encoding::utf8) + "; an object's keys are " +
                  theColumns);
        return;
    }
    if (seen[field]) {
        found(keyAt, Severity::error, "repeated-key",
              std::string("the key \"") + columnNames[field] + "\" again in this object");
        return;
    }
    seen[field] = true;
    if (field != 0) {
        number(m, k, field, d);
    } else if (m.type != ObjectEvents::Type::string) {
        const std::string what = m.type == ObjectEvents::Type::object  ? "an object"
                                 : m.type == ObjectEvents::Type::array ? "an array"
                                                                       : valueText(k);
        found(valueOffset(k), Severity::error, "not-a-string",
              "the kind (faj) is " + what + ", not a string");
    } else {
        kindFindings(m.text, valueOffset(k));
        d.faj = m.text;
    }
}

// A whole number written as a decimal, with zeros after the point ("3.0",
// as pandas writes a column of numbers that has an empty cell), within the
// 32-bit range: its value.
bool wholeDecimal(std::string_view text, int& value) {
    const std::size_t point = text.find('.');
    if (point == npos || point + 1 == text.size() || text.find_first_not_of('0', point + 1) != npos)
        return false;
    // The digits before the point, as plainNumber reads them; parsed here
    // so that plainNumber keeps one caller, the CSV's every field.
    const std::string_view whole = text.substr(0, point);
    const bool negative = !whole.empty() && whole[0] == '-';
    long long magnitude = 0;
    std::size_t i = negative ? 1 : 0;
    if (i == whole.size()) return false;
    for (; i < whole.size(); ++i) {
        if (!isDigit(whole[i])) return false;
        magnitude =
            std::min(magnitude * 10 + (whole[i] - '0'), static_cast<long long>(INT_MAX) + 2);
    }
    if (magnitude > static_cast<long long>(INT_MAX) + (negative ? 1 : 0)) return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

// A number member: a whole number of 32 bits, nothing else.
void JsonReader::number(const Member& m, std::size_t k, int field, adat& d) {
    using Type = ObjectEvents::Type;
    const std::size_t at = valueOffset(k);
    const std::string name = fieldName(field);
    int value = 0;
    // Beyond 64 bits the parser gives digits alone as a fraction.
    const bool big = m.type == Type::whole ? m.whole > INT_MAX
                     : m.type == Type::integer
                         ? m.integer < INT_MIN
                         : m.type == Type::fraction &&
                               m.text.find_first_not_of("-0123456789") == std::string::npos;
    if (big)
        found(at, Severity::error, "out-of-range",
              name + " " + valueText(k) + " is beyond the 32-bit range of a number");
    else if (m.type == Type::whole || m.type == Type::integer)
        setField(
            d, field,
            static_cast<int>(m.type == Type::whole ? static_cast<long long>(m.whole) : m.integer));
    else if (m.type == Type::string)
        found(at, Severity::error, "not-a-number",
              name + " is the string " + quoted(m.text, Encoding::utf8) +
                  "; write the number without quotes");
    else if (m.type == Type::fraction && wholeDecimal(m.text, value))
        setField(d, field, value);
    else if (m.type == Type::fraction)
        found(at, Severity::error, "not-a-number",
              name + " " + valueText(k) + " is not a whole number");
    else
        found(at, Severity::error, "not-a-number",
              name + " is " +
                  (m.type == Type::object  ? std::string("an object")
                   : m.type == Type::array ? std::string("an array")
                                           : valueText(k)) +
                  ", not a number");
}

}  // namespace

const char* const columnNames[4] = {"faj", "darab", "ertek", "koltseg"};
const char* const theColumns = "faj, darab, ertek and koltseg";

int columnNamed(std::string_view name) {
    for (int i = 0; i < 4; ++i)
        if (name == columnNames[i]) return i;
    return -1;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

int headerNamed(std::string_view name, const std::array<std::string, 4>& headers) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 4; ++i)
            if (!headers[static_cast<std::size_t>(i)].empty() &&
                name == headers[static_cast<std::size_t>(i)])
                return i;
        if (const int field = columnNamed(name); field >= 0) return field;
        const std::size_t unit = name.find_first_of("(,\n\r");
        // Not the header of a CSV in one cell ("faj,darab,ertek,koltseg").
        if (pass > 0 || unit == npos || unit == 0 || name.find_first_of(";\t") != npos ||
            (name[unit] == ',' &&
             columnNamed(trimmed(name.substr(unit + 1, name.find(',', unit + 1) - unit - 1))) >= 0))
            break;
        name = trimmed(name.substr(0, unit));
    }
    return -1;
}

std::string fieldName(int field) {
    return std::string("the ") + fieldWords[field] + " field (" + columnNames[field] + ")";
}

const char* kindControl(std::string_view kind, std::string& message) {
    for (char ch : kind) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == 0) {
            message = "NUL byte (0x00) in the kind; many programs take it for the end of the text";
            return "nul-byte";
        }
        if (c == '\t') {
            message = "tab in the kind " + quoted(kind, Encoding::utf8) +
                      "; a data file cannot hold it cleanly";
            return "tab-in-kind";
        }
        message = "control byte " + hexByte(c) + " in the kind " + quoted(kind, Encoding::utf8) +
                  "; a data file cannot hold it cleanly";
        return "control-byte";
    }
    // C1 and bidi controls act on a terminal as the C0 ones do.
    char32_t control = 0;
    if (firstHighControl(Encoding::utf8, kind, control) == npos) return nullptr;
    message = controlName(control) + " in the kind " + quoted(kind, Encoding::utf8) +
              "; a data file cannot hold it cleanly";
    return "control-byte";
}

std::string pastCellsMost(const char* what, long long count, const char* cells, const char* named) {
    return std::string(what) + " has " + grouped(count) + " " + cells + "; those after the " +
           std::to_string(cellsMost) + "th are not read; " + named + " " + theColumns;
}

const char* textNumber(std::string_view v, int field, int& value, std::string& message) {
    // A spreadsheet's text cell: the fix is in the cell, not in an export.
    const char* const asNumber = "the cell holds text: enter the number as a number";
    auto shown = [&]() { return fieldName(field) + " " + quoted(v, Encoding::utf8); };
    switch (plainNumber(v, value)) {
        case Number::plain:
            return nullptr;
        case Number::empty:
            message = fieldName(field) + " is empty";
            return "empty-field";
        case Number::notPlain:
            message = shown() + " is not a whole number (digits, with a minus for a negative one)";
            return "not-a-number";
        case Number::separated:
            message = shown() + " has a thousands separator; " + asNumber;
            return "thousands-separator";
        case Number::decimals:
            message = shown() + " is a whole number written with decimals; " + asNumber;
            return "not-a-number";
        case Number::shown:
            message = shown() + " is a number as the spreadsheet shows it; " + asNumber;
            return "not-a-number";
        case Number::beyond:
            message = shown() + " is beyond the 32-bit range of a number";
            return "out-of-range";
    }
    return nullptr;
}

std::unique_ptr<RecordReader> openReader(Source& source, const ExamineSettings& settings,
                                         FindingSink sink) {
    switch (settings.layout) {
        case Layout::csv:
            return std::make_unique<CsvReader>(source, settings, std::move(sink));
        case Layout::json:
            return std::make_unique<JsonReader>(source, settings, std::move(sink));
        case Layout::xlsx:
            return openXlsxReader(source, settings, std::move(sink));
        case Layout::fixed:
        case Layout::spaced:
            break;
    }
    return std::make_unique<Examination>(source, settings, std::move(sink));
}

}  // namespace targyak
