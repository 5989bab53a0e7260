// The command line: targyak check|convert with GNU-style options.

#ifndef TARGYAK_OPTIONS_H
#define TARGYAK_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "convert.h"
#include "formats.h"

namespace targyak {

struct Options {
    enum class Command { check, convert };
    Command command = Command::check;
    CheckSettings check;             // check's
    std::vector<std::string> files;  // check's
    ConvertOptions convert;          // convert's
    // What the command line asked that will have no effect: one line each
    // for standard error, before the work.
    std::vector<std::string> notes;
};

// The code page a name stands for, written as people write it: any case,
// "utf8" or "UTF-8", "cp1250" or "windows-1250", "latin2" or "iso-8859-2",
// "852" or "ibm852".
std::optional<Encoding> encodingNamed(const std::string& name);

// Parses the command line into o. Returns -1 when there is work to do;
// otherwise the exit status, having written what goes with it: 0 after
// --help or --version, 2 after a message about a bad command line (or when
// the help could not be written).
int parseOptions(int argc, char** argv, Options& o);

}  // namespace targyak

#endif
