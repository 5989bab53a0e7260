// check: what the readers make of each record of a data file, reported where
// the bytes that cause it stand.

#ifndef TARGYAK_CHECK_H
#define TARGYAK_CHECK_H

#include <cstdio>
#include <string>
#include <vector>

#include "formats.h"
#include "output.h"

namespace targyak {

struct CheckCounts {
    long long records = 0;
    long long errors = 0;
    long long warnings = 0;
};

// Reads the data file open as file (shown as name in the diagnostics) with
// the layout's reader and writes a "NAME:LINE:COLUMN: error|warning: text"
// line to out for each problem, in the order of the file. Returns trouble,
// with reason set, when the file could not be read to its end; otherwise
// findings or clean.
Outcome checkStream(std::FILE* file, const std::string& name, Layout layout, Output& out,
                    CheckCounts& counts, std::string& reason);

// Checks each file in turn ("-" is standard input): diagnostics and a
// summary line per file on out, "targyak: FILE: reason" on err for a file
// that cannot be read.
Outcome check(const std::vector<std::string>& files, Layout layout, Output& out, std::FILE* err);

}  // namespace targyak

#endif
