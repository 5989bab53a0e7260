// libFuzzer target: the tool over arbitrary bytes, in both layouts, into every
// target, through the functions the command line calls (checkSource and
// convertSource over the bytes in memory, and the convert command itself
// over them as a file). The code page of the kinds, CR LF line ends and
// --strict are picked from the input's size.
//
// Properties:
// - check's findings come in file order, each at a line and column inside
//   the file, each in the record whose bytes hold it and at the byte its code
//   is about (a NUL, a tab or control byte in the kind, ...); a record has an
//   error (a warning) exactly when a finding in it is one; the summary
//   counts them. A record that plainly says what it holds (printable ASCII,
//   plain numbers, as the layout has them) has no error; one that plainly
//   holds what the readers cannot read as meant (a NUL, a control byte in
//   the kind, a fixed line too short) has one. Messages are one line of
//   UTF-8 without control bytes, a quoted text cut only beyond 40 bytes.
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
// - The safe fixes, applied round after round, leave none and find no code
//   more often; --diff of them is GNU diff -U3 of the file and the file
//   fixed (the same hunks and lines).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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
#include "fixes.h"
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
    std::string bytes;
};

bool digit(char c) {
    return c >= '0' && c <= '9';
}

bool printable(char c) {
    return c >= 0x20 && c < 0x7F;
}

bool control(char c) {
    return (c >= 0 && c < 0x20) || c == 0x7F;
}

// A plain number at s[i]: an optional minus, one to ten digits, within the
// 32-bit range; i left after it.
bool plainNumber(std::string_view s, std::size_t& i) {
    const std::size_t from = i;
    if (i < s.size() && s[i] == '-') ++i;
    const std::size_t digits = i;
    while (i < s.size() && digit(s[i]))
        ++i;
    if (i == digits || i - digits > 10) return false;
    const long long n = std::stoll(std::string(s.substr(from, i - from)));
    return n >= INT32_MIN && n <= INT32_MAX;
}

// After the cost: nothing, or a blank and a word of printable ASCII (a
// warning at most).
bool plainEnd(std::string_view s, std::size_t i) {
    if (i == s.size()) return true;
    if (s[i] != ' ' || i + 1 == s.size()) return false;
    const char c = s[i + 1];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    for (++i; i < s.size(); ++i)
        if (!printable(s[i])) return false;
    return true;
}

// Blanks, a plain number, blanks: a fixed number column.
bool plainColumn(std::string_view s) {
    std::size_t i = s.find_first_not_of(' ');
    if (i == npos || !plainNumber(s, i)) return false;
    return s.find_first_not_of(' ', i) == npos;
}

// Whether the record plainly says what it holds, in printable ASCII, as the
// layout has it: no reader can take it differently, so no error.
bool plainRecord(std::string_view r, Layout layout) {
    if (!r.empty() && r.back() == '\n') r.remove_suffix(1);
    if (!r.empty() && r.back() == '\r') r.remove_suffix(1);
    if (layout == Layout::fixed) {
        if (r.size() < 17) return false;
        const std::string_view kind = r.substr(0, 10);
        for (char c : kind)
            if (!printable(c)) return false;
        std::size_t i = r.find_first_not_of(' ', 16);
        return kind.find_first_not_of(' ') != npos && plainColumn(r.substr(10, 2)) &&
               plainColumn(r.substr(12, 4)) && i != npos && plainNumber(r, i) && plainEnd(r, i);
    }
    std::size_t i = 0;
    while (i < r.size() && printable(r[i]) && r[i] != ' ')
        ++i;
    if (i == 0) return false;
    for (int field = 0; field < 3; ++field) {
        if (i == r.size() || r[i] != ' ') return false;
        ++i;
        if (field == 2)  // more blanks before the cost: a warning
            while (i < r.size() && r[i] == ' ')
                ++i;
        if (!plainNumber(r, i)) return false;
    }
    return plainEnd(r, i);
}

// Whether the record plainly holds what the readers cannot read as meant: a
// NUL, a control byte in the kind, a fixed line too short for a record.
bool surelyWrong(std::string_view r, Layout layout, bool first) {
    if (r.find('\0') != npos) return true;
    if (first && r.substr(0, 3) == "\xEF\xBB\xBF") return true;
    if (layout == Layout::fixed) {
        std::string_view body = r;
        if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
        if (body.size() < 16) return true;
        return std::any_of(body.begin(), body.begin() + 10, control);
    }
    const std::string_view kind = r.substr(0, std::min(r.find(' '), r.size()));
    return std::any_of(kind.begin(), kind.end(), control);
}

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
        // The kind as the layout holds it: the fixed column's trailing
        // blanks are padding.
        std::string kind = d.faj;
        if (settings.layout == Layout::fixed) kind.erase(kind.find_last_not_of(' ') + 1);
        FUZZ_CHECK(examination.kind(d) == kind);
        const std::string_view bytes = examination.record();
        FUZZ_CHECK(!plainRecord(bytes, settings.layout) || !examination.hasError());
        FUZZ_CHECK(!surelyWrong(bytes, settings.layout, records.empty()) || examination.hasError());
        records.push_back({lines.offset(at), examination.hasError(), examination.hasWarning(), d,
                           kind, std::string(bytes)});
    }
    return records;
}

// A message is one line of text: no control character (C1 and bidi ones
// included), valid UTF-8; a quoted text is cut only beyond 40 bytes.
void checkMessage(const std::string& m) {
    FUZZ_CHECK(std::none_of(m.begin(), m.end(), control));
    FUZZ_CHECK(targyak::validUtf8(m));
    char32_t c = 0;
    FUZZ_CHECK(targyak::firstHighControl(targyak::Encoding::utf8, m, c) == npos);
    for (std::size_t cut = m.find("...\" ("); cut != npos; cut = m.find("...\" (", cut + 1)) {
        const std::size_t n = std::strtoull(m.c_str() + cut + 6, nullptr, 10);
        FUZZ_CHECK(n > 40);
    }
}

// A finding stands at the byte its code is about.
void checkPlace(const Finding& f, std::string_view in, std::size_t at, Layout layout) {
    const char c = at < in.size() ? in[at] : '\0';
    const std::size_t lineStart = at - (static_cast<std::size_t>(f.column) - 1);
    // Within the kind: its ten columns, or before the line's first blank.
    const bool inKind = layout == Layout::fixed
                            ? f.column <= 10
                            : in.substr(lineStart, at - lineStart).find(' ') == npos;
    const std::string_view code = f.code;
    if (code == "nul-byte") {
        FUZZ_CHECK(at < in.size() && c == '\0');
    } else if (code == "tab-in-kind") {
        FUZZ_CHECK(c == '\t' && inKind);
    } else if (code == "control-byte") {
        // A C0 control or DEL, or the first byte of a C1 or bidi control.
        FUZZ_CHECK(
            at < in.size() && inKind &&
            ((control(c) && c != '\0' && c != '\t') || static_cast<unsigned char>(c) >= 0x80));
    } else if (code == "undefined-byte" || code == "invalid-utf8") {
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x80 && inKind);
    } else if (code == "byte-order-mark") {
        FUZZ_CHECK(at == 0 && in.substr(0, 3) == "\xEF\xBB\xBF");
    } else if (code == "ctrl-z") {
        FUZZ_CHECK(c == '\x1A' && f.column == 1);
    } else if (code == "blank-line" || code == "empty-kind") {
        FUZZ_CHECK(f.column == 1);
    } else if (code == "end-inside-record") {
        FUZZ_CHECK(in.substr(at).find_first_not_of("\r\n\x1A") == npos);
    } else if (code == "short-line" || code == "run-on") {
        FUZZ_CHECK(at == in.size() || c == '\r' || c == '\n' || c == '\x1A');
    }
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
        case Format::json:
        case Format::xlsx: {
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
        checkMessage(f.message);
        checkPlace(f, in, at, settings.layout);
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
    // With --skip-bad a late warning refuses no record: its record was written.
    FUZZ_CHECK(state.refused + state.lateWarnings == refused);
    FUZZ_CHECK(o == (refused > 0 ? targyak::Outcome::findings : targyak::Outcome::clean));
    // Clean exactly when check finds nothing that refuses and nothing is
    // cannot-write.
    const long long counted = checked.errors + (settings.strict ? checked.warnings : 0);
    FUZZ_CHECK((o == targyak::Outcome::clean) == (counted == 0 && !anyCannot));

    const bool dataFile = to == Format::fixed || to == Format::spaced;
    if (state.refused == 0 || settings.skipBad) {
        targyak::writeTail(settings.write, !state.first, output.text());
        // A DOS file's end-of-file mark goes back into the data file, as
        // the command writes it.
        if (state.endMark && dataFile) output.text() += '\x1A';
    }
    FUZZ_CHECK(output.flush());
    // A refused run is dropped by the command; what it wrote up to the
    // first refused record must still read back.
    std::string whole = out;
    if (to == Format::json && state.refused > 0 && !settings.skipBad) {
        std::string tail;
        targyak::writeTail(settings.write, !state.first, tail);
        whole += tail;
    }
    // The readers take the mark for the end of the input.
    if (dataFile && !whole.empty() && whole.back() == '\x1A') whole.pop_back();
    readBack(whole, to, settings.write.crlf, e, written);
    return {out, targyak::refusedAny(state)};
}

// The convert command over the input as a file, to an output it cannot take
// back (a memory stream, as standard output is).
void command(std::string_view in, const targyak::ConvertSettings& settings,
             const std::string& expected, bool refused) {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("targyak-fuzz-" + std::to_string(getpid()) + ".txt"))
                                        .string();
    std::FILE* f = std::fopen(path.c_str(), "wb");  // NOLINT(cppcoreguidelines-owning-memory)
    FUZZ_CHECK(f && std::fwrite(in.data(), 1, in.size(), f) == in.size());
    std::fclose(f);  // NOLINT(cppcoreguidelines-owning-memory)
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
    std::remove(path.c_str());
    FUZZ_CHECK(o == (refused ? targyak::Outcome::findings : targyak::Outcome::clean));
    if (refused && !settings.skipBad)
        FUZZ_CHECK(written.empty());
    else
        FUZZ_CHECK(written == expected);
}

}  // namespace

// The codes of an examination's findings, counted, and its safe fixes as
// --fix applies them. Each fix is inside the file, its text ASCII.
struct Fixable {
    std::map<std::string, long long> codes;
    std::vector<targyak::Fix> safe;
};

Fixable fixable(std::string_view in, const targyak::ExamineSettings& settings) {
    Fixable x;
    targyak::FixList list(false);
    targyak::Source source(in);
    targyak::Summary summary;
    std::string reason;
    targyak::checkSource(
        source, settings, false,
        [&](const Finding& f) {
            ++x.codes[f.code];
            if (f.fix) {
                const targyak::Fix& fix = *f.fix;
                FUZZ_CHECK(fix.offset >= 0 &&
                           static_cast<std::size_t>(fix.offset) + fix.length <= in.size());
                for (const char c : fix.text)
                    FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
            }
            list.take(f);
        },
        summary, reason);
    x.safe = list.ordered();
    return x;
}

// A temporary file holding bytes, removed with it.
struct TempBytes {
    std::string path;
    explicit TempBytes(std::string_view bytes) {
        char name[] = "/tmp/fuzz_targyak_diff_XXXXXX";
        const int fd = mkstemp(name);
        FUZZ_CHECK(fd >= 0);
        FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
        close(fd);
        path = name;
    }
    ~TempBytes() { unlink(path.c_str()); }
    TempBytes(const TempBytes&) = delete;
    TempBytes& operator=(const TempBytes&) = delete;
    TempBytes(TempBytes&&) = delete;
    TempBytes& operator=(TempBytes&&) = delete;
};

// The lines of a file as --diff shows them: split at line feeds, a CR
// before one part of the line end, the bytes shown as --diff shows them.
std::vector<std::string> shownLines(std::string_view bytes, Encoding encoding) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        const bool fed = end != npos;
        if (!fed) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        if (fed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(targyak::shownBytes(line, encoding));
        at = end + 1;
    }
    return lines;
}

// Whether the lines from start (counted from 1) are those of the file.
bool sideHolds(const std::vector<std::string>& side, long long start,
               const std::vector<std::string>& file) {
    const auto from = static_cast<std::size_t>(start - 1);
    return from + side.size() <= file.size() &&
           std::equal(side.begin(), side.end(), file.begin() + static_cast<std::ptrdiff_t>(from));
}

// The start of a hunk's side, "-A,B" or "+A" at p; an empty side is placed
// after the line before it.
long long sideStart(const char*& p) {
    char* e = nullptr;
    long long start = std::strtoll(p + 1, &e, 10);
    if (*e == ',' && std::strtoll(e + 1, &e, 10) == 0) ++start;
    p = e + 1;
    return start;
}

// Whether each hunk of the diff holds, on its old side (context and '-'
// lines), the lines of before its header names, and on its new side those
// of after.
bool hunksHold(const std::string& diff, const std::vector<std::string>& before,
               const std::vector<std::string>& after) {
    std::istringstream in(diff);
    std::vector<std::string> old;
    std::vector<std::string> now;
    long long oldStart = 1;
    long long newStart = 1;
    bool held = true;
    bool hunk = false;  // past the file names
    for (std::string line; std::getline(in, line);) {
        const bool head = !hunk;
        if (line.rfind("@@ -", 0) == 0) {
            hunk = true;
            held = held && sideHolds(old, oldStart, before) && sideHolds(now, newStart, after);
            old.clear();
            now.clear();
            const char* p = line.c_str() + 3;
            oldStart = sideStart(p);
            newStart = sideStart(p);
        } else if (!head && !line.empty() && line[0] != '\\') {
            if (line[0] != '+') old.push_back(line.substr(1));
            if (line[0] != '-') now.push_back(line.substr(1));
        }
    }
    return held && sideHolds(old, oldStart, before) && sideHolds(now, newStart, after);
}

// The hunks' headers of a unified diff.
std::vector<std::string> headersOf(const std::string& diff) {
    std::istringstream in(diff);
    std::vector<std::string> headers;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("@@ ", 0) == 0) headers.push_back(line);
    return headers;
}

// --diff of the fixes is GNU diff -U3 of the file and the file fixed: the
// same hunk headers and lines, each line shown as --diff shows its bytes
// (a CR before the line feed as part of the line end). Where the changes
// line up with the lines around them in more than one way, GNU diff's
// choice may differ from the fixes' own: then the hunks must still be
// GNU's, and each must hold the lines of the file and the fixed file that
// its header names.
void diffIsGnuDiff(std::string_view in, const std::vector<targyak::Fix>& fixes, Encoding encoding) {
    const std::string fixed = targyak::appliedTo(in, fixes);
    const TempBytes before(in);
    const TempBytes after(fixed);
    targyak::File f(std::fopen(before.path.c_str(), "rb"));
    FUZZ_CHECK(f != nullptr);
    std::string ours;
    targyak::Output out(ours);
    std::string reason;
    FUZZ_CHECK(targyak::diffFixes(f.get(), fixes, "f", encoding, out, reason));
    out.flush();
    const std::string command =
        "diff -a -U3 --label f --label f " + before.path + " " + after.path + " 2>&1";
    std::FILE* p = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): the fuzzer's own files
    FUZZ_CHECK(p != nullptr);
    std::string gnu;
    char block[4096];
    // libFuzzer's timer interrupts the read now and then (EINTR).
    while (!std::feof(p)) {
        gnu.append(block, std::fread(block, 1, sizeof block, p));
        if (std::ferror(p)) {
            FUZZ_CHECK(errno == EINTR);
            std::clearerr(p);
        }
    }
    const int status = pclose(p);
    // diff says 0 for the same bytes, 1 for a difference; anything else is
    // the machine's trouble (no process to run it), not the tool's.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fputs(("diff: status " + std::to_string(status) + ": " + gnu + "\n").c_str(), stderr);
        return;
    }
    std::string shown;
    for (std::size_t at = 0; at < gnu.size();) {
        std::size_t end = gnu.find('\n', at);
        if (end == npos) end = gnu.size();
        std::string_view line = std::string_view(gnu).substr(at, end - at);
        // A CR LF line end shows as a line end, not as the CR's byte.
        if (end < gnu.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && std::strchr(" +-", line[0]) != nullptr &&
            line.substr(0, 4) != "--- " && line.substr(0, 4) != "+++ ")
            shown += line[0] + targyak::shownBytes(line.substr(1), encoding);
        else
            shown += line;
        shown += '\n';
        at = end + 1;
    }
    if (ours != shown &&
        (headersOf(ours) != headersOf(shown) ||
         !hunksHold(ours, shownLines(in, encoding), shownLines(fixed, encoding)))) {
        std::fputs(("--diff:\n" + ours + "\nGNU diff -U3:\n" + shown + "\n").c_str(), stderr);
        fuzzFailure("--diff is not GNU diff -U3 of the fixed file");
    }
}

// The safe fixes applied round after round, as --fix applies them: then no
// safe fix is left, no code is found more often than before (a fix that
// splits a run-on makes its records' findings fewer, never new ones; but a
// byte-order mark brought to the file's start), and a final Ctrl-Z stays.
void fixes(std::string_view in, const targyak::ExamineSettings& settings) {
    const Fixable before = fixable(in, settings);
    if (before.safe.empty()) return;
    diffIsGnuDiff(in, before.safe, settings.encoding);
    std::string fixed(in);
    Fixable after = before;
    for (int round = 0; round < 4 && !after.safe.empty(); ++round) {
        fixed = targyak::appliedTo(fixed, after.safe);
        after = fixable(fixed, settings);
    }
    FUZZ_CHECK(after.safe.empty());
    // Empty lines taken away before a UTF-8 byte-order mark bring it to the
    // file's start, where it is told as one (before, as a kind's bytes).
    const std::string_view mark = "\xEF\xBB\xBF";
    const bool markBrought =
        in.substr(0, 3) != mark && std::string_view(fixed).substr(0, 3) == mark;
    for (const auto& [code, n] : after.codes) {
        if (markBrought && code == "byte-order-mark" && n == 1) continue;
        const auto it = before.codes.find(code);
        FUZZ_CHECK(it != before.codes.end() && n <= it->second);
    }
    if (!in.empty() && in.back() == 0x1A) FUZZ_CHECK(!fixed.empty() && fixed.back() == 0x1A);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as chars
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto encoding = static_cast<Encoding>(size % 4);
    const bool crlf = (size / 4) % 2 == 1;
    const bool skipBad = (size / 8) % 2 == 1;
    const bool strict = (size / 16) % 2 == 1;
    const auto commandLayout = static_cast<Layout>((size / 32) % 2);
    const auto commandTarget = static_cast<Format>((size / 64) % 4);

    for (Layout layout : {Layout::fixed, Layout::spaced}) {
        const targyak::ExamineSettings examine{layout, encoding};
        const std::vector<Record> records = recordsOf(in, examine);
        const Checked checked = checkAll(in, examine, records);
        fixes(in, examine);
        for (Format to : {Format::fixed, Format::spaced, Format::csv, Format::json}) {
            targyak::ConvertSettings settings;
            settings.examine = examine;
            settings.write.to = to;
            settings.write.encoding = encoding;
            // Between the layouts the kinds keep the input's code page, as
            // the command line keeps them unless --to-encoding is given.
            settings.write.target = encoding;
            settings.write.crlf = crlf;
            settings.skipBad = skipBad;
            settings.strict = strict;
            const Conversion c = convertOnce(in, settings, records, checked);
            if (layout == commandLayout && to == commandTarget)
                command(in, settings, c.out, c.refused);
        }
    }
    return 0;
}
