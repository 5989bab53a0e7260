// The forms convert writes records in: either layout, CSV and JSON.

#ifndef TARGYAK_WRITERS_H
#define TARGYAK_WRITERS_H

#include <string>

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

// Appends the record d to out, or, when the target cannot hold it exactly,
// appends nothing, sets why and returns false. first: no record before it.
bool writeRecord(const WriteSettings& w, const adat& d, bool first, std::string& out,
                 std::string& why);

// Appends what comes after the records: JSON's "]".
void writeTail(const WriteSettings& w, bool any, std::string& out);

}  // namespace targyak

#endif
