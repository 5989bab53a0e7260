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
#include "options.h"
#include "output.h"

int main(int argc, char** argv) {
    targyak::Options o;
    int status = targyak::parseOptions(argc, argv, o);
    if (status >= 0) return status;

    targyak::Output out(stdout);
    out.asText();
    for (const std::string& note : o.notes)
        targyak::writeText(stderr, "targyak: " + note + "\n");
    targyak::Outcome outcome = targyak::Outcome::clean;
    try {
        outcome = o.command == targyak::Options::Command::check
                      ? targyak::check(o.files, o.check, out, stderr)
                      : targyak::convert(o.convert, stdout, stderr);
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
    if (outcome == targyak::Outcome::trouble && o.command == targyak::Options::Command::convert)
        return 2;
    if (!arrived) {
        std::string reason = out.failed() ? out.reason() : std::strerror(error != 0 ? error : EIO);
        targyak::writeText(stderr, "targyak: write error: " + reason + "\n");
        return 2;
    }
    return static_cast<int>(outcome);
}
