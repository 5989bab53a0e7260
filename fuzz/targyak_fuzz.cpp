// libFuzzer target: the tool over arbitrary bytes, in both layouts, into every
// target, through the functions the command line calls (checkSource and
// convertSource over the bytes in memory, and the convert command itself
// over them as a file). The code page of the kinds, CR LF line ends and
// --strict are picked from the input's size.
//
// Properties:
// - check's findings come in file order, each at a line and column inside
//   the file, each in the record whose bytes hold it; a record has an error
//   (a warning) exactly when a finding in it is one; the summary counts them.
// - convert reports check's findings, and cannot-write for a record without
//   an error exactly when the target cannot hold it; it refuses exactly the
//   records with an error (with --strict, a warning) or a cannot-write, so a
//   conversion is clean exactly when check finds no error and nothing is
//   cannot-write.
// - What convert writes, read back (fread and xread for the layouts, a
//   strict RFC 4180 parser for CSV, nlohmann-json for JSON), gives the
//   records written: all those not refused with --skip-bad, otherwise those
//   before the first refused one, each as the input's reader read it (the
//   fixed kind without its padding, CSV's and JSON's in UTF-8).
// - The command writes nothing when a record is refused (unless
//   --skip-bad), otherwise what convertSource wrote.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <hello/records.h>

#include "check.h"
#include "convert.h"
#include "encoding.h"
#include "examine.h"
#include "findings.h"
#include "formats.h"
#include "model.h"
#include "output.h"
#include "source.h"
#include "writers.h"

namespace {

using targyak::Encoding;
using targyak::Finding;
using targyak::Format;
using targyak::Layout;
using targyak::Severity;

constexpr std::size_t npos = std::string_view::npos;

// Where each line of the input starts.
struct Lines {
    std::vector<std::size_t> starts{0};
    std::size_t size;
    explicit Lines(std::string_view in) : size(in.size()) {
        for (std::size_t i = 0; i < in.size(); ++i)
            if (in[i] == '\n') starts.push_back(i + 1);
    }
    // The offset of a finding's place, which must be inside the file: on one
    // of its lines, at most one past the line's last byte.
    std::size_t offset(const Finding& f) const {
        FUZZ_CHECK(f.line >= 1 && static_cast<std::size_t>(f.line) <= starts.size());
        FUZZ_CHECK(f.column >= 1);
        const auto line = static_cast<std::size_t>(f.line - 1);
        const std::size_t end = line + 1 < starts.size() ? starts[line + 1] - 1 : size;
        const std::size_t at = starts[line] + static_cast<std::size_t>(f.column - 1);
        FUZZ_CHECK(at <= end);
        return at;
    }
};

struct Record {
    std::size_t start;
    bool error;
    bool warning;
    adat d;
    std::string kind;  // without the fixed column's padding
};

std::vector<Record> recordsOf(std::string_view in, const targyak::ExamineSettings& settings) {
    targyak::Source source(in);
    targyak::Examination examination(source, settings, [](const Finding&) {});
    const Lines lines(in);
    std::vector<Record> records;
    adat d;
    while (examination.next(d) == targyak::Read::record) {
        Finding at;
        at.line = source.recordLine();
        at.column = source.recordColumn();
        records.push_back({lines.offset(at), examination.hasError(), examination.hasWarning(), d,
                           std::string(examination.kind(d))});
    }
    return records;
}

// Findings that come after the record they are about, or with none.
bool late(const Finding& f) {
    return std::strcmp(f.code, "maybe-utf8") == 0 || std::strcmp(f.code, "ctrl-z") == 0;
}

bool same(const Finding& a, const Finding& b) {
    return a.line == b.line && a.column == b.column && a.severity == b.severity &&
           std::strcmp(a.code, b.code) == 0 && a.message == b.message;
}

// The record whose bytes hold offset: the last one starting at or before it.
std::size_t recordAt(const std::vector<Record>& records, std::size_t offset) {
    std::size_t lo = 0;
    std::size_t hi = records.size();
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        (records[mid].start <= offset ? lo : hi) = mid;
    }
    return lo;
}

// Whether the target holds the record exactly, as the writers promise.
bool fits(Format to, const Record& r, Encoding e) {
    const std::string_view k = r.kind;
    const bool ctrlZ = !k.empty() && k[0] == '\x1A';
    switch (to) {
        case Format::fixed:
            return k.size() <= 10 && k.find('\n') == npos && !ctrlZ && r.d.darab >= -9 &&
                   r.d.darab <= 99 && r.d.ertek >= -999 && r.d.ertek <= 9999;
        case Format::spaced:
            return k.find_first_of(" \n") == npos && !ctrlZ;
        case Format::csv:
        case Format::json: {
            std::string utf8;
            return targyak::appendUtf8(e, k, utf8) == npos;
        }
    }
    return false;
}

std::string utf8Kind(const Record& r, Encoding e) {
    std::string s;
    targyak::appendUtf8(e, r.kind, s);
    return s;
}

// RFC 4180: records ended by CR LF, fields by commas; a quoted field may
// hold anything, its quotes doubled; an unquoted one no quote, CR or LF.
// One field from t[i], i left after it.
std::string csvField(std::string_view t, std::size_t& i) {
    std::string field;
    if (i < t.size() && t[i] == '"') {
        for (++i;; ++i) {
            FUZZ_CHECK(i < t.size());
            if (t[i] != '"') {
                field += t[i];
            } else if (i + 1 < t.size() && t[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                ++i;
                return field;
            }
        }
    }
    while (i < t.size() && t[i] != ',' && t[i] != '\r') {
        FUZZ_CHECK(t[i] != '"' && t[i] != '\n');
        field += t[i++];
    }
    return field;
}

std::vector<std::vector<std::string>> parseCsv(std::string_view t) {
    std::vector<std::vector<std::string>> rows;
    std::size_t i = 0;
    while (i < t.size()) {
        std::vector<std::string> row;
        for (;;) {
            row.push_back(csvField(t, i));
            FUZZ_CHECK(i < t.size());
            if (t[i] != ',') break;
            ++i;
        }
        FUZZ_CHECK(t.substr(i, 2) == "\r\n");
        i += 2;
        rows.push_back(row);
    }
    return rows;
}

// What was written, read back, against the records that should be there:
// the layouts with their readers.
void readBackLayout(const std::string& out, Format to, bool crlf,
                    const std::vector<const Record*>& want) {
    std::istringstream in(out);
    std::size_t n = 0;
    for (;; ++n) {
        adat d;
        Statusz s = norm;
        try {
            if (to == Format::fixed)
                fread(in, s, d);
            else
                xread(in, s, d);
        } catch (const std::out_of_range&) {
            fuzzFailure("a short line in the fixed output");
        }
        if (s == abnorm) break;
        FUZZ_CHECK(n < want.size());
        std::string_view kind = d.faj;
        if (to == Format::fixed) {
            FUZZ_CHECK(kind.size() == 10);
            while (!kind.empty() && kind.back() == ' ')
                kind.remove_suffix(1);
        }
        FUZZ_CHECK(kind == want[n]->kind);
        FUZZ_CHECK(d.darab == want[n]->d.darab && d.ertek == want[n]->d.ertek &&
                   d.koltseg == want[n]->d.koltseg);
    }
    FUZZ_CHECK(n == want.size());
    const std::string eol = crlf ? "\r\n" : "\n";
    FUZZ_CHECK(out.empty() || out.substr(out.size() - eol.size()) == eol);
}

void readBack(const std::string& out, Format to, bool crlf, Encoding e,
              const std::vector<const Record*>& want) {
    if (to == Format::fixed || to == Format::spaced) {
        readBackLayout(out, to, crlf, want);
    } else if (to == Format::csv) {
        const auto rows = parseCsv(out);
        FUZZ_CHECK(rows.size() == want.size() + 1);
        FUZZ_CHECK((rows[0] == std::vector<std::string>{"faj", "darab", "ertek", "koltseg"}));
        for (std::size_t n = 0; n < want.size(); ++n) {
            const Record& r = *want[n];
            FUZZ_CHECK(
                (rows[n + 1] == std::vector<std::string>{utf8Kind(r, e), std::to_string(r.d.darab),
                                                         std::to_string(r.d.ertek),
                                                         std::to_string(r.d.koltseg)}));
        }
    } else {
        const auto parsed = nlohmann::ordered_json::parse(out, nullptr, false);
        FUZZ_CHECK(!parsed.is_discarded() && parsed.is_array() && parsed.size() == want.size());
        for (std::size_t n = 0; n < want.size(); ++n) {
            const Record& r = *want[n];
            const nlohmann::ordered_json wanted = {{"faj", utf8Kind(r, e)},
                                                   {"darab", r.d.darab},
                                                   {"ertek", r.d.ertek},
                                                   {"koltseg", r.d.koltseg}};
            FUZZ_CHECK(parsed[n] == wanted);
            FUZZ_CHECK(parsed[n].begin().key() == "faj");
        }
    }
}

struct Checked {
    std::vector<Finding> findings;
    targyak::Summary summary;
    long long errors = 0;
    long long warnings = 0;
    long long lateWarnings = 0;
};

Checked checkAll(std::string_view in, const targyak::ExamineSettings& settings,
                 const std::vector<Record>& records) {
    Checked c;
    targyak::Source source(in);
    std::string reason;
    const targyak::Outcome o = targyak::checkSource(
        source, settings, false, [&c](const Finding& f) { c.findings.push_back(f); }, c.summary,
        reason);
    FUZZ_CHECK(o != targyak::Outcome::trouble);

    const Lines lines(in);
    std::vector<bool> error(records.size());
    std::vector<bool> warning(records.size());
    const Finding* before = nullptr;
    for (const Finding& f : c.findings) {
        const std::size_t at = lines.offset(f);
        FUZZ_CHECK(!before || before->line < f.line ||
                   (before->line == f.line && before->column <= f.column));
        before = &f;
        FUZZ_CHECK(std::strcmp(f.code, "cannot-write") != 0);
        if (f.severity == Severity::error) {
            ++c.errors;
            FUZZ_CHECK(!records.empty());
            error[recordAt(records, at)] = true;
        } else if (late(f)) {
            ++c.warnings;
            ++c.lateWarnings;
        } else {
            ++c.warnings;
            FUZZ_CHECK(!records.empty());
            warning[recordAt(records, at)] = true;
        }
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        FUZZ_CHECK(records[i].error == error[i]);
        // One finding at a place: an error may hide a warning at its byte.
        FUZZ_CHECK(records[i].warning == warning[i] || error[i]);
    }
    FUZZ_CHECK(c.summary.records == static_cast<long long>(records.size()));
    FUZZ_CHECK(c.summary.errors == c.errors && c.summary.warnings == c.warnings);
    FUZZ_CHECK(o == (c.errors > 0 ? targyak::Outcome::findings : targyak::Outcome::clean));
    return c;
}

// One conversion through convertSource, into memory, as the command runs it.
struct Conversion {
    std::string out;
    bool refused;
};

Conversion convertOnce(std::string_view in, const targyak::ConvertSettings& settings,
                       const std::vector<Record>& records, const Checked& checked) {
    const Lines lines(in);
    std::string out;
    targyak::Output output(out);
    targyak::writeHead(settings.write, output.text());
    output.written();
    targyak::ConvertState state;
    targyak::Summary summary;
    std::string reason;
    std::size_t next = 0;  // check's next finding
    std::vector<bool> cannot(records.size());
    targyak::Source source(in);
    const targyak::Outcome o = targyak::convertSource(
        source, settings, &output, state,
        [&](const Finding& f) {
            if (std::strcmp(f.code, "cannot-write") == 0) {
                FUZZ_CHECK(f.severity == Severity::error);
                const std::size_t r = recordAt(records, lines.offset(f));
                FUZZ_CHECK(records[r].start == lines.offset(f) && !cannot[r]);
                cannot[r] = true;
                return;
            }
            FUZZ_CHECK(next < checked.findings.size() && same(f, checked.findings[next]));
            ++next;
        },
        summary, reason);
    FUZZ_CHECK(o != targyak::Outcome::trouble);
    FUZZ_CHECK(next == checked.findings.size());

    const Format to = settings.write.to;
    const Encoding e = settings.write.encoding;
    long long refused = settings.strict ? checked.lateWarnings : 0;
    std::vector<const Record*> written;
    bool stopped = false;
    bool anyCannot = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        const bool examinedOut = r.error || (settings.strict && r.warning);
        FUZZ_CHECK(cannot[i] == (!examinedOut && !fits(to, r, e)));
        anyCannot = anyCannot || cannot[i];
        if (examinedOut || cannot[i]) {
            ++refused;
            stopped = true;
        } else if (!stopped || settings.skipBad) {
            written.push_back(&r);
        }
    }
    FUZZ_CHECK(state.refused == refused);
    FUZZ_CHECK(o == (refused > 0 ? targyak::Outcome::findings : targyak::Outcome::clean));
    // Clean exactly when check finds nothing that refuses and nothing is
    // cannot-write.
    const long long counted = checked.errors + (settings.strict ? checked.warnings : 0);
    FUZZ_CHECK((o == targyak::Outcome::clean) == (counted == 0 && !anyCannot));

    if (state.refused == 0 || settings.skipBad)
        targyak::writeTail(settings.write, !state.first, output.text());
    FUZZ_CHECK(output.flush());
    // A refused run is dropped by the command; what it wrote up to the
    // first refused record must still read back.
    std::string whole = out;
    if (to == Format::json && state.refused > 0 && !settings.skipBad) {
        std::string tail;
        targyak::writeTail(settings.write, !state.first, tail);
        whole += tail;
    }
    readBack(whole, to, settings.write.crlf, e, written);
    return {out, state.refused > 0};
}

// The convert command over the input as a file, to an output it cannot take
// back (a memory stream, as standard output is).
void command(const std::string& path, const targyak::ConvertSettings& settings,
             const std::string& expected, bool refused) {
    targyak::ConvertOptions options;
    options.settings = settings;
    options.inputs = {path};
    char* outBytes = nullptr;
    std::size_t outSize = 0;
    char* errBytes = nullptr;
    std::size_t errSize = 0;
    std::FILE* out = open_memstream(&outBytes, &outSize);
    std::FILE* err = open_memstream(&errBytes, &errSize);
    FUZZ_CHECK(out && err);
    const targyak::Outcome o = targyak::convert(options, out, err);
    std::fclose(out);  // NOLINT(cppcoreguidelines-owning-memory)
    std::fclose(err);  // NOLINT(cppcoreguidelines-owning-memory)
    const std::string written(outBytes, outSize);
    std::free(outBytes);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    std::free(errBytes);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
    FUZZ_CHECK(o == (refused ? targyak::Outcome::findings : targyak::Outcome::clean));
    if (refused && !settings.skipBad)
        FUZZ_CHECK(written.empty());
    else
        FUZZ_CHECK(written == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as chars
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto encoding = static_cast<Encoding>(size % 4);
    const bool crlf = (size / 4) % 2 == 1;
    const bool skipBad = (size / 8) % 2 == 1;
    const bool strict = (size / 16) % 2 == 1;
    const auto commandLayout = static_cast<Layout>((size / 32) % 2);
    const auto commandTarget = static_cast<Format>((size / 64) % 4);

    static const std::string path = "/tmp/targyak-fuzz-" + std::to_string(getpid()) + ".txt";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {  // NOLINT(cppcoreguidelines-owning-memory)
        FUZZ_CHECK(std::fwrite(in.data(), 1, in.size(), f) == in.size());
        std::fclose(f);  // NOLINT(cppcoreguidelines-owning-memory)
    }

    for (Layout layout : {Layout::fixed, Layout::spaced}) {
        const targyak::ExamineSettings examine{layout, encoding};
        const std::vector<Record> records = recordsOf(in, examine);
        const Checked checked = checkAll(in, examine, records);
        for (Format to : {Format::fixed, Format::spaced, Format::csv, Format::json}) {
            targyak::ConvertSettings settings;
            settings.examine = examine;
            settings.write.to = to;
            settings.write.encoding = encoding;
            settings.write.crlf = crlf;
            settings.skipBad = skipBad;
            settings.strict = strict;
            const Conversion c = convertOnce(in, settings, records, checked);
            if (layout == commandLayout && to == commandTarget)
                command(path, settings, c.out, c.refused);
        }
    }
    return 0;
}
