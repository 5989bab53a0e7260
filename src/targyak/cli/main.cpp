// targyak ("items"): checks item data files and converts them.
//
//     targyak check --layout fixed|spaced|csv|json [options] FILE...
//     targyak convert --layout fixed|spaced|csv|json --to fixed|spaced|csv|json [-o OUTPUT] FILE...

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "check.h"
#include "console.h"
#include "convert.h"
#include "fixes.h"
#include "options.h"
#include "output.h"
#include "replace.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Standard input, output and error, closed by the caller, are opened on
// /dev/null, so that no file the tool opens takes their number: a temporary
// file as descriptor 2 would get the reports written into it. Whether
// standard output was closed.
bool openStandardDescriptors() {
    bool outputClosed = false;
#ifndef _WIN32
    for (int fd = 0; fd <= 2; ++fd) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is the way to ask
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 1) outputClosed = true;
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
        const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // The lowest free number is fd itself; anything else means there is
        // no /dev/null to keep the place, and the run cannot be trusted.
        if (opened != fd) _exit(2);
    }
#endif
    return outputClosed;
}

}  // namespace

int main(int argc, char** argv) {
    const bool outputClosed = openStandardDescriptors();
    targyak::Options o;
    int status = targyak::parseOptions(argc, argv, o);
    if (status >= 0) return status;

    // A report appended to a file it examines (`check F >> F`) would be read
    // back as the file's records.
    if (o.command == targyak::Options::Command::check) {
        for (const std::string& file : o.files) {
            if (targyak::writesInput(1, file)) {
                targyak::writeText(stderr,
                                   "targyak: (standard output): is an input file; "
                                   "write the report to another file\n");
                return 2;
            }
        }
    }
    targyak::Output out(stdout);
    out.asText();
    for (const std::string& note : o.notes)
        targyak::writeText(stderr, "targyak: " + note + "\n");
    targyak::Outcome outcome = targyak::Outcome::clean;
    try {
        outcome = o.command != targyak::Options::Command::check
                      ? targyak::convert(o.convert, stdout, stderr)
                  : o.check.fixes == targyak::CheckSettings::Fixes::report
                      ? targyak::check(o.files, o.check, out, stderr)
                      : targyak::fixFiles(o.files, o.check, out, stderr);
    } catch (const std::bad_alloc&) {
        // Whatever ran out, the work stops here: what was held is freed by
        // now, and a temporary beside OUTPUT is gone, the file as it was.
        out.discard();
        targyak::writeText(stderr, "targyak: out of memory\n");
        return 2;
    }
    // What went to standard output must have arrived there. (convert has
    // reported its own write errors.)
    errno = 0;
    bool arrived = out.flush() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    int error = errno;
    // A closed standard output took nothing of what was meant for it.
    const bool toStandardOutput = o.command == targyak::Options::Command::check ||
                                  o.convert.output.empty() || o.convert.output == "-" ||
                                  targyak::descriptorNamed(o.convert.output) == 1;
    if (outputClosed && toStandardOutput) {
        arrived = false;
        error = EBADF;
    }
    if (outcome == targyak::Outcome::trouble && o.command == targyak::Options::Command::convert)
        return 2;
    if (!arrived) {
        std::string reason = out.failed() ? out.reason() : std::strerror(error != 0 ? error : EIO);
        targyak::writeText(stderr, "targyak: write error: " + reason + "\n");
        return 2;
    }
    return static_cast<int>(outcome);
}
