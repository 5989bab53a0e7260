// A large data file examined in parts on a pool of threads, with the
// findings (and convert's output) exactly those of one examination from its
// first byte to its last.
//
// The file is split at line starts into parts. Each part's examination
// starts at its part's first byte in the state of a record in the middle of
// a file (no byte-order mark, the code page settled), reads on past its
// part's end to finish the record it is in, and stops at the first record
// that starts at or after it. The merge takes the parts in order; it takes a
// part's findings only when the part before ended exactly where it began,
// in the state it assumed (the UTF-8 guess, a read error pending). Anywhere
// else (a spaced record running on over the seam, a Ctrl-Z ending the
// records, a guess still holding findings back) the examination of the part
// before reads on alone until a record starts exactly at a later part's
// first byte, in the state that part assumed, and takes that part's results
// from there; the end of the file when none does. Correctness never rests
// on the parts, only speed does. TARGYAK_PARTS_TAKEN, for tests, names a
// file that gets a line with the count of parts whose results counted.

#ifndef TARGYAK_PARALLEL_H
#define TARGYAK_PARALLEL_H

#include <memory>
#include <string>

#include <hello/records.h>

#include "examine.h"
#include "findings.h"
#include "replace.h"
#include "source.h"

namespace targyak {

struct Threads {
    // The pool's size; 1: the file is read by one examination, as always.
    int jobs = 1;
    // The size of the parts, and the least a file must have to be split; 0:
    // chosen from the file's size. Tests make it small, so that seams fall
    // everywhere.
    long long partBytes = 0;
};

// The cores this process may run on (its affinity, where the system tells).
int coresAvailable();

// The parts' size for a file of size bytes with these threads; 0 when the
// file is not split (one thread, too small a file).
long long partSize(long long size, const Threads& threads);

// What is done with each record a part's examination reads.
class RecordWork {
public:
    RecordWork() = default;
    virtual ~RecordWork() = default;
    RecordWork(const RecordWork&) = delete;
    RecordWork& operator=(const RecordWork&) = delete;
    RecordWork(RecordWork&&) = delete;
    RecordWork& operator=(RecordWork&&) = delete;

    // The record just read; late: how many of the findings sent with it
    // are the ones that come after their record (maybe-utf8, ctrl-z).
    // False ends the run (a failed write).
    virtual bool record(Examination& exam, const adat& d, long long late) = 0;
};

// What a command does with the parts.
class PartJob {
public:
    PartJob() = default;
    virtual ~PartJob() = default;
    PartJob(const PartJob&) = delete;
    PartJob& operator=(const PartJob&) = delete;
    PartJob(PartJob&&) = delete;
    PartJob& operator=(PartJob&&) = delete;

    // A part's own work, made in its thread; first: the part at the
    // file's first byte.
    virtual std::unique_ptr<RecordWork> part(bool first) = 0;
    // Whether what a part assumed of the command's own state holds after
    // the parts merged before it.
    virtual bool follows(RecordWork& part) = 0;
    // Takes a part's results in, after the parts before; false ends the
    // run (a failed write).
    virtual bool take(RecordWork& part) = 0;
    // The work of the records read past a seam that does not hold,
    // straight into the results.
    virtual std::unique_ptr<RecordWork> rest() = 0;
    // Called after each part merged, with the count of records so far.
    virtual void merged(long long records) { (void)records; }
};

struct PartsResult {
    Summary summary;
    Read read = Read::end;  // how the input ended: Read::end or Read::error
    std::string reason;     // Read::error's
    bool stopped = false;   // the job ended the run
    bool endMark = false;   // the file ended with the DOS end-of-file mark
    // Nothing was done, nothing sent: the file's first part could not be
    // examined alone (its first record too long), and one examination reads
    // the file.
    bool sequential = false;
    // The findings that come after their record (maybe-utf8) sent once
    // the input had ended.
    long long lateAtEnd = 0;
};

// Examines the regular file name, of size bytes, in parts of partBytes on
// jobs threads, with settings (layout and code page decided). Findings go
// to sink in the order of the file. opened: the file the caller opened by
// the name; a part that the name leads to another file ends the run
// (Read::error, "the file changed while it was read").
PartsResult examineInParts(const std::string& name, const Seen& opened, long long size,
                           long long partBytes, int jobs, const ExamineSettings& settings,
                           PartJob& job, const FindingSink& sink);

}  // namespace targyak

#endif
