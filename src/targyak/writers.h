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
    Encoding encoding = Encoding::windows1250;  // of the kinds, for CSV and JSON
    bool crlf = false;                          // CR LF line ends (not CSV's: always CR LF)
};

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

// The usual record as a CSV line: when the kind is short ASCII with nothing
// to quote (at most 16 bytes, none above 0x7F, no comma, quote, CR or LF; the
// same bytes in every code page), writes the line at p, which has room for
// plainCsvRoom bytes, and returns its end; otherwise returns nullptr.
char* writePlainCsv(std::string_view faj, const adat& d, char* p);

// Appends what comes after the records: JSON's "]".
void writeTail(const WriteSettings& w, bool any, std::string& out);

}  // namespace targyak

#endif
