// convert: the records of a data file in another layout or in CSV or JSON.

#ifndef TARGYAK_CONVERT_H
#define TARGYAK_CONVERT_H

#include <cstdio>
#include <string>

#include "formats.h"
#include "writers.h"

namespace targyak {

struct ConvertOptions {
    Layout layout = Layout::fixed;  // of the input
    WriteSettings write;
    std::string input;   // "-": standard input
    std::string output;  // empty or "-": standardOutput
};

// Reads every record of o.input with the layout's reader and writes it in
// the form o.write asks for. A record the target cannot hold is reported on
// err with its input line and gives findings; nothing is written to a named
// output then (it is written to a temporary file beside it and renamed into
// place only when the whole input converted). An unreadable input, a read
// or write error: trouble.
Outcome convert(const ConvertOptions& o, std::FILE* standardOutput, std::FILE* err);

}  // namespace targyak

#endif
