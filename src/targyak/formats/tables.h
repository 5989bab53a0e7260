// Reading the tables back: CSV as convert writes it and spreadsheets save it,
// and JSON as programs write it, record by record, with findings as check
// reports them for data files.
//
// CSV: RFC 4180 with a header row naming the four fields (faj, darab, ertek,
// koltseg) in any order, in any case, with blanks and accents (Érték), among
// other columns, which are passed over, and below title rows, which are
// skipped; the delimiter ',', ';' or a tab, as the header row has it unless
// one is given; UTF-8 or the code page it was saved in (ExamineSettings::
// saved; a UTF-8 byte-order mark decides for UTF-8); CR LF or LF line ends;
// quoted fields with doubled quotes and line breaks; rows of empty cells
// skipped. JSON (UTF-8): an array of objects with those four keys, JSON
// Lines, or pandas' orient="table" object with the records in "data"; each
// object parsed on its own, so that memory stays the same however long the
// file. The numbers are whole numbers that fit in 32 bits, and nothing else
// (in JSON, 3.0 is 3). The kinds come out in UTF-8.

#ifndef TARGYAK_TABLES_H
#define TARGYAK_TABLES_H

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "examine.h"
#include "findings.h"
#include "reader.h"
#include "source.h"

namespace targyak {

// The reader for settings.layout: the examination of a data file, or a
// table's reader. Findings go to sink in the order of the file.
std::unique_ptr<RecordReader> openReader(Source& source, const ExamineSettings& settings,
                                         FindingSink sink);

// The four columns of a table, as its header row names them, in the
// fields' order (faj, darab, ertek, koltseg), and "faj, darab, ertek and
// koltseg" for messages.
extern const char* const columnNames[4];
extern const char* const theColumns;
// The column a (folded) header name names, or -1.
int columnNamed(std::string_view name);
// The column a folded header cell names as people write it: a field's
// name, or its header given (headers, by field; --column), either of them
// followed by a unit in parentheses, after a comma or on a line of its own
// ("érték (ft)", "költség, ft"); or -1.
int headerNamed(std::string_view name, const std::array<std::string, 4>& headers);
// "the pieces field (darab)".
std::string fieldName(int field);

// A row is read as far as its first cellsMost cells (a JSON object as far
// as its first members), so that a row of millions of them needs no memory
// for them: the others are counted, and a wider row is an error, in these
// words: "[what] has 300 [cells]; those after the 256th are not read;
// [named] faj, darab, ertek and koltseg".
constexpr std::size_t cellsMost = 256;
std::string pastCellsMost(const char* what, long long count, const char* cells, const char* named);

// The first character of a kind (UTF-8) that a data file cannot hold
// cleanly: a control, C0 (NUL, a tab, another), DEL, C1 or bidi. Returns
// the finding's code with message saying which, as a CSV's and a JSON's
// kinds are told; or nullptr.
const char* kindControl(std::string_view kind, std::string& message);

// A number given as a spreadsheet's text cell, by the rules of a CSV field:
// a whole number of 32 bits, an optional minus and digits. Returns nullptr
// with value set; or the finding's code, with message saying what is wrong
// (field: 1 darab, 2 ertek, 3 koltseg).
const char* textNumber(std::string_view v, int field, int& value, std::string& message);

}  // namespace targyak

#endif
