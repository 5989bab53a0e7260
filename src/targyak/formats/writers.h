// The forms convert writes records in: either layout, CSV and JSON.

#ifndef TARGYAK_WRITERS_H
#define TARGYAK_WRITERS_H

#include <cstddef>
#include <string>
#include <string_view>

#include <hello/records.h>

#include "formats.h"

namespace targyak {

struct WriteSettings {
    Format to = Format::csv;
    Encoding encoding = Encoding::windows1250;  // of the kinds as read (CSV and JSON: utf-8)
    Encoding target = Encoding::windows1250;    // of the kinds written in fixed and spaced
    bool crlf = false;                          // CR LF line ends (not CSV's: always CR LF)
    // CSV: a UTF-8 byte-order mark first; the field delimiter; and the
    // spreadsheets' guard, a ' before a kind that they would take for a
    // formula (see formulaLike).
    bool bom = false;
    char delimiter = ',';
    bool excel = false;
};

// Whether a spreadsheet would take the kind, as a CSV field, for a formula:
// it starts with =, +, -, @, a tab or a CR, or with ' and one of those (the
// guard itself, kept so that reading back takes off exactly the one written).
bool formulaLike(std::string_view faj);

// Appends the kind, in w.encoding, to out in UTF-8 (CSV's, JSON's and
// .xlsx's text); or, when a byte is undefined there, appends nothing, sets
// why and returns false.
bool appendKind(const WriteSettings& w, std::string_view faj, std::string& out, std::string& why);

// Appends what comes before the records: CSV's header row, JSON's "[".
void writeHead(const WriteSettings& w, std::string& out);

// Appends the record d, with the kind faj in place of d.faj (the fixed
// layout's without its padding), to out; or, when the target cannot hold it
// exactly, appends nothing, sets why and returns false. first: no record
// before it.
bool writeRecord(const WriteSettings& w, std::string_view faj, const adat& d, bool first,
                 std::string& out, std::string& why);

// The usual record as a whole CSV or JSON line, formatted straight into
// the output's block: a kind of at most lineKindMost bytes whose every byte
// has a fixed text in the target (in UTF-8, from the code page's table; for
// CSV nothing to quote, for JSON nothing but a quote or backslash to
// escape). Writes the line at p, which has room for lineRoom bytes, and
// returns its end; otherwise returns nullptr, and the record takes
// writeRecord. (JSON's line starts with the comma and line end after the
// record before it, unless first.)
constexpr std::size_t lineKindMost = 48;
constexpr std::size_t lineRoom = 3 * lineKindMost + 80;
// With text (a common record's, see RecordText), numbers are copied from the
// input where their digits are already the number's text.
char* writeLine(const WriteSettings& w, std::string_view faj, const adat& d, const RecordText* text,
                bool first, char* p);
// Whether w asks for the CSV form writeLine writes: comma-separated, without
// the spreadsheets' guard.
inline bool plainCsv(const WriteSettings& w) {
    return w.to == Format::csv && w.delimiter == ',' && !w.excel;
}

// Appends what comes after the records: JSON's "]".
void writeTail(const WriteSettings& w, bool any, std::string& out);

}  // namespace targyak

#endif
