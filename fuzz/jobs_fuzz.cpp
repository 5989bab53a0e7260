// libFuzzer target: a data file read in parts on threads (--jobs) against the
// same file read by one examination. The input's first two bytes pick the
// layout, code page, --max-findings, --strict, the report's form, convert's
// target and the parts' size (1 to 24 bytes, so that seams fall
// everywhere); the rest is the file.
//
// Property: check with 4 threads writes exactly the report and the messages
// of check with 1 and has its outcome; so does convert, and it writes the
// same output file (or none).

#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "check.h"
#include "convert.h"
#include "formats.h"
#include "model.h"
#include "output.h"
#include "parallel.h"
#include "signal_handlers.h"
#include "source.h"

namespace {

using targyak::Encoding;
using targyak::Format;
using targyak::Layout;

// A file of the process's own, named once.
std::string scratch(const char* what) {
    return "/tmp/fuzz-jobs-" + std::to_string(getpid()) + "-" + what;
}

std::string contents(const std::string& path) {
    std::string s;
    if (const targyak::File f{
            std::fopen(path.c_str(), "rb")}) {  // NOLINT(cppcoreguidelines-owning-memory)
        char block[4096];
        std::size_t n = 0;
        while ((n = std::fread(block, 1, sizeof block, f.get())) > 0)
            s.append(block, n);
    } else {
        s = "(none)";
    }
    return s;
}

struct Seen {
    targyak::Outcome outcome;
    std::string out;
    std::string err;
    std::string file;
    bool operator==(const Seen& o) const {
        return outcome == o.outcome && out == o.out && err == o.err && file == o.file;
    }
};

// What check says of the file with these threads.
Seen check(const targyak::CheckSettings& base, const std::string& path, int jobs, long long part) {
    targyak::CheckSettings settings = base;
    settings.threads = {jobs, part};
    Seen seen{};
    const std::string errPath = scratch("err");
    {
        const targyak::File err{
            std::fopen(errPath.c_str(), "wb")};  // NOLINT(cppcoreguidelines-owning-memory)
        targyak::Output out(seen.out);
        seen.outcome = targyak::check({path}, settings, out, err.get());
        out.flush();
    }
    seen.err = contents(errPath);
    return seen;
}

// What convert says and writes with these threads.
Seen convert(const targyak::ConvertOptions& base, int jobs, long long part) {
    targyak::ConvertOptions o = base;
    o.threads = {jobs, part};
    std::remove(o.output.c_str());
    Seen seen{};
    const std::string errPath = scratch("err");
    {
        const targyak::File err{
            std::fopen(errPath.c_str(), "wb")};  // NOLINT(cppcoreguidelines-owning-memory)
        const Handlers kept;
        seen.outcome = targyak::convert(o, stdout, err.get());
    }
    seen.err = contents(errPath);
    seen.file = contents(o.output);
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned pick = data[0];
    const long long part = 1 + data[1] % 24;
    const std::string path = scratch("in");
    if (const targyak::File f{
            std::fopen(path.c_str(), "wb")})  // NOLINT(cppcoreguidelines-owning-memory)
        std::fwrite(data + 2, 1, size - 2, f.get());
    static const Encoding encodings[] = {Encoding::windows1250, Encoding::utf8, Encoding::cp852,
                                         Encoding::iso88592};
    static const long long most[] = {100, 0, 1, 2};
    static const Format targets[] = {Format::csv, Format::json, Format::fixed, Format::spaced};

    targyak::CheckSettings c;
    c.examine.layout = pick & 1 ? Layout::spaced : Layout::fixed;
    c.examine.encoding = encodings[(pick >> 1) & 3];
    c.examine.maxFindings = most[(pick >> 3) & 3];
    c.strict = (pick & 32) != 0;
    c.json = (pick & 64) != 0;
    FUZZ_CHECK(check(c, path, 1, 0) == check(c, path, 4, part));

    targyak::ConvertOptions o;
    o.settings.examine = c.examine;
    o.settings.strict = c.strict;
    o.settings.skipBad = (pick & 128) != 0;
    o.settings.write.to = targets[(data[1] / 24) & 3];
    o.settings.write.encoding = c.examine.encoding;
    o.settings.write.target = c.examine.encoding;
    o.settings.keepLineEnds =
        o.settings.write.to == Format::fixed || o.settings.write.to == Format::spaced;
    o.inputs = {path};
    o.output = scratch("out");
    FUZZ_CHECK(convert(o, 1, 0) == convert(o, 4, part));
    return 0;
}
