// The layouts and tables the tool reads, the forms it writes and the code
// pages of the kinds.

#ifndef TARGYAK_FORMATS_H
#define TARGYAK_FORMATS_H

namespace targyak {

// What the tool reads: the two record layouts of item data files, fixed
// columns (read by fread) and space-separated fields (read by xread); and the
// tables it writes and spreadsheets save: CSV and JSON (always UTF-8), and
// .xlsx workbooks (where the build has them, see xlsx.h).
enum class Layout { fixed, spaced, csv, json, xlsx };

inline bool isDataFile(Layout l) {
    return l == Layout::fixed || l == Layout::spaced;
}

// What convert writes: either layout, RFC 4180 CSV, a JSON array or an
// .xlsx workbook of one worksheet.
enum class Format { fixed, spaced, csv, json, xlsx };

// The code page of the kinds' bytes in a data file; CSV and JSON are UTF-8.
enum class Encoding { windows1250, iso88592, cp852, utf8 };

// A common record's text as the examination found it in the input, for
// the line writer to copy: each number's digits (darab, ertek, koltseg) and
// their count, 0 for none; the kind's bytes may be read 16 bytes past their
// end, and are not control bytes.
struct RecordText {
    const char* digits[3] = {};
    int count[3] = {};
};

// Whether this build reads and writes .xlsx (a feature of the builds that
// have its libraries; formats/xlsx_*.cpp answer).
bool xlsxSupported();

// What a run found, from best to worst; main turns it into the exit status.
enum class Outcome { clean = 0, findings = 1, trouble = 2 };

inline Outcome worse(Outcome a, Outcome b) {
    return a < b ? b : a;
}

}  // namespace targyak

#endif
