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

// Appends what comes before the records: CSV's header row, JSON's "[".
void writeHead(const WriteSettings& w, std::string& out);

// Appends the record d, with the kind faj in place of d.faj (the fixed
// layout's without its padding), to out; or, when the target cannot hold it
// exactly, appends nothing, sets why and returns false. first: no record
// before it.
bool writeRecord(const WriteSettings& w, std::string_view faj, const adat& d, bool first,
                 std::string& out, std::string& why);

// The room writePlainCsv needs: a kind of 16, three numbers of 11, the
// separators and the line end.
constexpr std::size_t plainCsvRoom = 64;

// The usual record as a CSV line (for the comma-separated form without the
// spreadsheets' guard): when the kind is short ASCII with nothing
// to quote (at most 16 bytes, none above 0x7F, no comma, quote, CR or LF; the
// same bytes in every code page), writes the line at p, which has room for
// plainCsvRoom bytes, and returns its end; otherwise returns nullptr.
char* writePlainCsv(std::string_view faj, const adat& d, char* p);
// Whether w asks for that form: CSV, comma-separated, without the guard.
inline bool plainCsv(const WriteSettings& w) {
    return w.to == Format::csv && w.delimiter == ',' && !w.excel;
}

// Appends what comes after the records: JSON's "]".
void writeTail(const WriteSettings& w, bool any, std::string& out);

}  // namespace targyak

#endif
