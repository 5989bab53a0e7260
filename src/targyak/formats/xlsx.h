// .xlsx workbooks, written with libxlsxwriter and read with minizip and
// expat. A build without those libraries (a static one without their
// archives) has neither direction: the command line says so.

#ifndef TARGYAK_XLSX_H
#define TARGYAK_XLSX_H

#include <memory>
#include <string>
#include <string_view>

#include <hello/records.h>

#include "examine.h"
#include "findings.h"
#include "reader.h"
#include "source.h"
#include "writers.h"

namespace targyak {

constexpr const char* noXlsxSupport = "this build of targyak has no .xlsx support";

// The reader of a workbook's worksheet (settings.sheet, or the first): the
// header row naming the four columns, then one record a row. Findings are
// placed at the cell's row (as the line) and column number, their message
// starting with the cell's reference ("Sheet1!C7: ").
std::unique_ptr<RecordReader> openXlsxReader(Source& source, const ExamineSettings& settings,
                                             FindingSink sink);

// A workbook of one worksheet, written to a file by close(): the header row
// (frozen, with an autofilter), then one row a record, the kind a text cell
// and the numbers number cells.
class Workbook {
public:
    explicit Workbook(const std::string& path);
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;
    Workbook(Workbook&&) = delete;
    Workbook& operator=(Workbook&&) = delete;

    // Whether the sheet holds the record as its next row (the kind faj in
    // w.encoding), and, when write, adds it; false, with why set, when the
    // sheet cannot hold it.
    bool add(const WriteSettings& w, std::string_view faj, const adat& d, bool write,
             std::string& why);
    // Writes the workbook to its file; false, with reason set, on failure.
    bool close(std::string& reason);

private:
    struct Book;
    std::unique_ptr<Book> book_;
};

}  // namespace targyak

#endif
