// check: the findings of each data file, reported where the bytes that cause
// them stand, as GCC and grep -n report theirs; or as JSON, one object a
// line, for scripts and editors.

#ifndef TARGYAK_CHECK_H
#define TARGYAK_CHECK_H

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "examine.h"
#include "findings.h"
#include "formats.h"
#include "output.h"
#include "parallel.h"
#include "source.h"

namespace targyak {

struct CheckSettings {
    ExamineSettings examine;
    bool strict = false;  // warnings count as errors
    bool quiet = false;   // warnings are not shown
    bool json = false;    // one JSON object a line instead of text
    // --fix applies the findings' fixes, --diff shows them; unsafe ones too
    // with --unsafe-fixes.
    enum class Fixes { report, fix, diff };
    Fixes fixes = Fixes::report;
    bool unsafeFixes = false;
    // Left out on the command line: told from each file's first bytes.
    bool detectLayout = false;
    bool detectEncoding = false;
    Threads threads;  // a large regular data file's parts examined on a pool of threads
    // For tests: called when --fix has written the fixed file, before it
    // takes the file's place (where another program may write meanwhile).
    std::function<void()> beforeReplacing;
};

// Examines every record of source, sending each finding to sink and adding
// up summary. Returns trouble, with reason set, when the input could not be
// read to its end; otherwise findings when a record has an error (or, with
// strict, a warning), clean when none has. stopped: asked now and then; true
// ends the reading there (the report can no longer be written).
Outcome checkSource(Source& source, const ExamineSettings& settings, bool strict,
                    const FindingSink& sink, Summary& summary, std::string& reason,
                    const std::function<bool()>& stopped = nullptr);

// The name a message gives a file: "(standard input)" for "-"; on Windows
// the name as UTF-8 (nameAsUtf8).
std::string shownName(const std::string& name);

// The size of the file name when it is a regular file, else -1.
long long regularSize(const std::string& name);

// A file name or message as a JSON string, escaped as messages are.
std::string jsonString(std::string_view s);

// The line of a finding, without its line end: "NAME:LINE:COLUMN: error:
// message", or its JSON object.
std::string findingLine(const std::string& shown, const Finding& f, bool json);

// Where check sends a file's findings: their lines (or JSON objects) to
// out, warnings left out with settings.quiet. shown, settings and out must
// outlive it.
FindingSink printer(const std::string& shown, const CheckSettings& settings, Output& out);

// A file's summary line, without its line end: "NAME: N records, E errors,
// W warnings", or "NAME: N records, no problems"; or its JSON object.
std::string summaryLine(const std::string& shown, const Summary& s, bool json);

// Checks each file in turn ("-" is standard input): findings and a summary
// line per file on out, "targyak: FILE: reason" on err for a file that
// cannot be read, after the findings before it. What was detected goes to
// err before the file's findings; bytes that do not decide are trouble.
Outcome check(const std::vector<std::string>& files, const CheckSettings& settings, Output& out,
              std::FILE* err);

}  // namespace targyak

#endif
