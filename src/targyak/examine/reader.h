// What check and convert read records through: the examination of a data
// file (examine.h) and the readers of CSV and JSON tables (tables.h) both
// give records one at a time, with their findings, in the same way.

#ifndef TARGYAK_READER_H
#define TARGYAK_READER_H

#include <cstddef>
#include <string>
#include <string_view>

#include <hello/records.h>

#include "findings.h"
#include "source.h"

namespace targyak {

class RecordReader {
public:
    RecordReader() = default;
    virtual ~RecordReader() = default;
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    RecordReader(RecordReader&&) = delete;
    RecordReader& operator=(RecordReader&&) = delete;

    // Reads the next record into d: Read::record, Read::end once the input
    // has ended, Read::error when it could not be read (reason() says why).
    virtual Read next(adat& d) = 0;
    // Whether the record just read has an error; after Read::end, whether
    // the input ended on an error of its own, outside any record (a table
    // whose header or frame cannot be read).
    virtual bool hasError() const = 0;
    // Whether the record just read has a warning (also one not sent yet).
    virtual bool hasWarning() const = 0;
    // A finding of the caller's about the record just read, at an offset in
    // its bytes (convert's: a record the target cannot hold).
    virtual void add(std::size_t offset, Severity severity, const char* code,
                     std::string message) = 0;
    // Sends the findings held back, once the input has ended.
    virtual void finish() = 0;

    virtual const Summary& summary() const = 0;
    virtual const std::string& reason() const = 0;
    // The record just read, as the input's bytes.
    virtual std::string_view record() const = 0;
    // The kind as the input holds it (a fixed column's padding dropped).
    virtual std::string_view kind(const adat& d) const = 0;
    // A common record's text, for the line writer to copy (see
    // RecordText); null for any other.
    virtual const RecordText* recordText() const { return nullptr; }
    // Whether the input ended with the DOS end-of-file mark (a last 0x1A).
    virtual bool endMark() const = 0;
};

}  // namespace targyak

#endif
