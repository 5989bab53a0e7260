// The command line: targyak check|convert with GNU-style options.

#ifndef TARGYAK_OPTIONS_H
#define TARGYAK_OPTIONS_H

#include <string>
#include <vector>

#include "convert.h"
#include "formats.h"

namespace targyak {

struct Options {
    enum class Command { check, convert };
    Command command = Command::check;
    Layout layout = Layout::fixed;
    std::vector<std::string> files;  // check's
    ConvertOptions convert;          // convert's
};

// Parses the command line into o. Returns -1 when there is work to do;
// otherwise the exit status, having written what goes with it: 0 after
// --help or --version, 2 after a message about a bad command line.
int parseOptions(int argc, char** argv, Options& o);

}  // namespace targyak

#endif
