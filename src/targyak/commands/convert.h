// convert: the records of data files in another layout, as CSV or as JSON.
// Every record is examined first, as check examines it; a record with an
// error is refused, never written as the reader would misread it.

#ifndef TARGYAK_CONVERT_H
#define TARGYAK_CONVERT_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "examine.h"
#include "findings.h"
#include "formats.h"
#include "output.h"
#include "parallel.h"
#include "source.h"
#include "writers.h"

namespace targyak {

class Workbook;

struct ConvertSettings {
    ExamineSettings examine;  // the input's layout and code page
    WriteSettings write;      // what to write
    bool strict = false;      // a record with a warning is refused too
    bool skipBad = false;     // write the records without an error, skip the others
    // The line ends of the input's first line, in place of write.crlf (from
    // one layout to the other, unless --crlf or --lf chose).
    bool keepLineEnds = false;
    bool ctrlZ = false;  // --ctrl-z: a data file ends with the DOS end-of-file mark
};

// What a conversion of several inputs into one output carries from one input
// to the next.
struct ConvertState {
    bool first = true;      // no record written yet
    long long written = 0;  // records (examined only or written)
    long long sent = 0;     // records written to the output
    long long refused = 0;  // records with an error, not written
    // With --strict: warnings known only after their record was written
    // (with --skip-bad), which refuse nothing but still give status 1.
    long long lateWarnings = 0;
    // Once out holds more than this many bytes (0: no limit), overflow is
    // called; it may set examineOnly, after which nothing more is written.
    std::size_t limit = 0;
    std::function<void()> overflow;
    bool examineOnly = false;
    bool broken = false;         // an input has an error outside any record (a table's header)
    bool lineEndsKnown = false;  // with keepLineEnds: crlf is the first input's
    bool crlf = false;
    bool endMark = false;      // an input ended with the DOS end-of-file mark
    bool partial = false;      // the records before a refused one went out as they came
    bool writeFailed = false;  // a write to the output failed: the run stops there
    // Called after each record with the count read so far, when set (a
    // test's seam: it may change the file being read).
    std::function<void(long long)> onRecord;
    Workbook* workbook = nullptr;  // where the records go when writing .xlsx
    // Working space kept from record to record (convertRecord).
    std::string scratch;
    std::string why;
};

// Whether a conversion refused what it read: a record, or an input whose
// header or frame could not be read.
inline bool refusedAny(const ConvertState& s) {
    return s.refused > 0 || s.broken || s.lateWarnings > 0;
}

// Examines and converts every record of source. Records go to out, or
// nowhere when out is null (examine only); once a record is refused, no
// later one is written unless settings.skipBad. Each finding goes to sink:
// the examination's, and an error for a record the target cannot hold.
// writeHead and writeTail, around all the inputs, are the caller's.
// Returns trouble, with reason set, when source could not be read to its end,
// and (state.writeFailed set) at the first failed write to out.
Outcome convertSource(Source& source, const ConvertSettings& settings, Output* out,
                      ConvertState& state, const FindingSink& sink, Summary& summary,
                      std::string& reason);

// One record just read from reader, written to out or refused, as
// convertSource does for each; late: the findings that came after their
// record (convertSource). False, with reason set, when a write failed.
bool convertRecord(RecordReader& reader, const ConvertSettings& settings, WriteSettings& w,
                   const adat& d, Output* out, ConvertState& state, long long& late,
                   std::string& reason);

// convertSource for the regular data file name, of size bytes, in parts of
// part bytes on jobs threads (Threads), written to out as they come.
// Returns trouble with reason empty when the file must be read by one
// examination after all (nothing was done).
Outcome convertInParts(const std::string& name, const Seen& opened, long long size, long long part,
                       int jobs, const ConvertSettings& settings, Output& out, ConvertState& state,
                       const FindingSink& sink, Summary& summary, std::string& reason);

struct ConvertOptions {
    ConvertSettings settings;
    bool quiet = false;               // warnings are not shown
    std::vector<std::string> inputs;  // "-": standard input
    std::string output;               // empty or "-": standard output
    // Left out on the command line: told from each input's first bytes.
    bool detectLayout = false;
    bool detectEncoding = false;
    // The kinds are written in the code page detected for the input (none
    // was named for the output).
    bool targetIsInput = false;
    // Output that cannot be taken back is held in memory up to this many
    // bytes; past it, inputs that can be read twice are examined to their
    // end first and read again to write.
    std::size_t holdLimit = std::size_t{8} << 20;
    // A large regular data file's parts examined on a pool of threads
    // (written as they come, to a file or to standard output that is one).
    Threads threads;
    // Called between the examination and the second read, when set (a
    // test's seam: it may change an input).
    std::function<void()> betweenPasses;
    // Called after each record with the count of the input's records read
    // so far, in either pass, when set (the same seam).
    std::function<void(long long)> onRecord;
};

// The command: reads every input in turn and writes their records as one
// output. Findings go to err. A refused record leaves a named OUTPUT as it
// was and, unless an input is a pipe that cannot be read twice, writes
// nothing to standard output either; status 1. Trouble (an input that cannot
// be read, a read or write error): status 2, and OUTPUT untouched.
Outcome convert(const ConvertOptions& o, std::FILE* standardOutput, std::FILE* err);

// What convert says last when it refused records, without "targyak: " and
// the line end: "N records with errors; nothing written", or, skipping
// them, "N records with errors skipped". With --strict a warning refuses
// too: "with errors or warnings".
std::string refusedLine(long long refused, bool skipBad, bool partial = false, bool strict = false);

}  // namespace targyak

#endif
