// The web page's way into the tool's core (built by emscripten, called from
// the page's worker through embind): a file's bytes in, the findings, the
// summary and the converted bytes out, as JavaScript values. The same
// examination, conversion and messages as the command line. The only files
// are in the module's memory (MEMFS): a workbook being written, and the copy
// of one being read (its ZIP directory is at its end).

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <sys/types.h>

#include <emmintrin.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "convert.h"
#include "detect.h"
#include "encoding.h"
#include "findings.h"
#include "formats.h"
#include "output.h"
#include "source.h"
#include "writers.h"
#include "xlsx.h"

namespace {

using emscripten::val;
using namespace targyak;

// How often the progress callback hears of the reading, in bytes.
constexpr long long progressStep = 1 << 20;
// How much of the file the core asks for at once: each ask is a call into
// JavaScript and a copy into the module's memory.
constexpr std::size_t sliceSize = std::size_t{1} << 20;

// The forms the page offers for download, in its order. The command line's
// CSV for Excel is one more line here once the writers have it:
//     {"excel", "CSV for Excel", "csv", [](WriteSettings& w) { w.to = Format::csv; w.excel = true;
//     }},
struct Target {
    const char* name;
    const char* label;
    const char* extension;
    void (*set)(WriteSettings&);
};
const Target targetList[] = {
    {"fixed", "Fixed columns", "txt", [](WriteSettings& w) { w.to = Format::fixed; }},
    {"spaced", "Space-separated", "txt", [](WriteSettings& w) { w.to = Format::spaced; }},
    {"csv", "CSV", "csv", [](WriteSettings& w) { w.to = Format::csv; }},
    {"csv-excel", "CSV for Excel", "csv",
     [](WriteSettings& w) {
         w.to = Format::csv;
         w.excel = true;
         w.bom = true;
         w.delimiter = ';';
     }},
    {"json", "JSON", "json", [](WriteSettings& w) { w.to = Format::json; }},
    {"xlsx", "For Excel (.xlsx)", "xlsx", [](WriteSettings& w) { w.to = Format::xlsx; }},
};

const Target* targetNamed(const std::string& name) {
    for (const Target& t : targetList)
        if (name == t.name) return &t;
    return nullptr;
}

val targets() {
    val list = val::array();
    for (const Target& t : targetList) {
        val o = val::object();
        o.set("name", t.name);
        o.set("label", t.label);
        o.set("extension", t.extension);
        list.call<void>("push", o);
    }
    return list;
}

// A code page by the name the command line gives it ("windows-1250", ...).
Encoding encodingOf(const std::string& name) {
    for (Encoding e : {Encoding::windows1250, Encoding::iso88592, Encoding::cp852, Encoding::utf8})
        if (name == encodingName(e)) return e;
    return Encoding::windows1250;
}

Layout layoutOf(const std::string& name) {
    return name == "spaced" ? Layout::spaced
           : name == "csv"  ? Layout::csv
           : name == "json" ? Layout::json
           : name == "xlsx" ? Layout::xlsx
                            : Layout::fixed;
}

// What the command line examines a layout with: a data file's kinds in the
// code page chosen; a CSV saved in it, its kinds read into UTF-8; JSON in
// UTF-8 whatever code page was chosen, as a workbook's text is.
ExamineSettings examineOf(const std::string& layout, const std::string& encoding) {
    ExamineSettings e;
    e.layout = layoutOf(layout);
    e.encoding = isDataFile(e.layout) ? encodingOf(encoding) : Encoding::utf8;
    if (e.layout == Layout::csv) e.saved = encodingOf(encoding);
    return e;
}

// The offsets where the file's lines start, gathered as the core reads it,
// and its size last: the page shows any line of the file from them. Four
// bytes a line while the offsets fit (a Uint32Array), eight past 4 GiB (a
// Float64Array).
class LineStarts {
public:
    LineStarts() { narrow_[0] = 0; }

    // The line feeds of the bytes at offset at: sixteen bytes at a time,
    // each line feed a bit of the comparison's mask.
    void scan(const char* p, std::size_t n, double at) {
        if (!wide_.empty() || at + static_cast<double>(n) >= 4294967296.0) {
            scanWide(p, n, at);
            return;
        }
        const char* const start = p;
        const char* const end = p + n;
        const auto base = static_cast<std::uint32_t>(at) + 1;
        // Room for every byte's line start at once, so that the loop only
        // stores, to a local pointer and count (a store through a member
        // could change the count, as far as the compiler knows).
        if (capacity_ - count_ < n) grow(count_ + n);
        std::uint32_t* const out = narrow_.get();
        std::size_t count = count_;
        // NOLINTBEGIN(portability-simd-intrinsics)
        for (; end - p >= 16; p += 16) {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an unaligned load
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
            const auto here = base + static_cast<std::uint32_t>(p - start);
            for (; mask != 0; mask &= mask - 1)
                out[count++] = here + static_cast<std::uint32_t>(__builtin_ctz(mask));
        }
        // NOLINTEND(portability-simd-intrinsics)
        for (; p < end; ++p)
            if (*p == '\n') out[count++] = base + static_cast<std::uint32_t>(p - start);
        count_ = count;
    }

    // A copy for JavaScript, the size added unless a line starts there.
    val done(double size) {
        if (last() != size) add(size);
        const val view = wide_.empty()
                             ? val(emscripten::typed_memory_view(count_, narrow_.get()))
                             : val(emscripten::typed_memory_view(wide_.size(), wide_.data()));
        return view.call<val>("slice");
    }

private:
    void scanWide(const char* p, std::size_t n, double at) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] == '\n') add(at + static_cast<double>(i + 1));
    }

    double last() const {
        return wide_.empty() ? static_cast<double>(narrow_[count_ - 1]) : wide_.back();
    }

    // Grown by doubling, not filled first (as a vector's resize would).
    void grow(std::size_t need) {
        capacity_ = std::max(2 * capacity_, need);
        std::unique_ptr<std::uint32_t[]> grown(new std::uint32_t[capacity_]);
        std::copy(narrow_.get(), narrow_.get() + count_, grown.get());
        narrow_ = std::move(grown);
    }

    void add(double offset) {
        if (wide_.empty() && offset < 4294967296.0) {
            if (count_ == capacity_) grow(count_ + 1);
            narrow_[count_++] = static_cast<std::uint32_t>(offset);
            return;
        }
        if (wide_.empty()) {
            wide_.assign(narrow_.get(), narrow_.get() + count_);
            narrow_.reset();
        }
        wide_.push_back(offset);
    }

    std::size_t capacity_ = 1 << 16;
    // The first count_ of them; 0 first.
    std::unique_ptr<std::uint32_t[]> narrow_{new std::uint32_t[capacity_]};
    std::size_t count_ = 1;
    std::vector<double> wide_;
};

// A file that the page's worker reads in slices: read(offset, length) gives
// a Uint8Array of at most length bytes from offset, empty at the end. The
// file is never held whole in the module's memory. lines, if given, hears
// of every byte read.
struct Slices {
    val read;
    LineStarts* lines = nullptr;
    double offset = 0;
};

ssize_t readSlice(void* cookie, char* buffer, std::size_t size) {
    auto* s = static_cast<Slices*>(cookie);
    const val slice = s->read(s->offset, static_cast<double>(size));
    const std::size_t n = std::min(size, slice["length"].as<std::size_t>());
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the module's bytes as a view
    val(emscripten::typed_memory_view(n, reinterpret_cast<unsigned char*>(buffer)))
        .call<void>("set", slice.call<val>("subarray", 0, static_cast<double>(n)));
    if (s->lines) s->lines->scan(buffer, n, s->offset);
    s->offset += static_cast<double>(n);
    return static_cast<ssize_t>(n);
}

// What a conversion writes goes to write(view) a block at a time; the view
// is into the module's memory, which the next block reuses, so write copies
// it (the page gathers the copies into a Blob).
ssize_t writeBlock(void* cookie, const char* buffer, std::size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the module's bytes as a view
    (*static_cast<val*>(cookie))(
        val(emscripten::typed_memory_view(size, reinterpret_cast<const unsigned char*>(buffer))));
    return static_cast<ssize_t>(size);
}

struct CloseStream {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using Stream = std::unique_ptr<std::FILE, CloseStream>;

Stream reading(Slices& slices) {
    return Stream(fopencookie(&slices, "r", {readSlice, nullptr, nullptr, nullptr}));
}

Stream writing(val& write) {
    return Stream(fopencookie(&write, "w", {nullptr, writeBlock, nullptr, nullptr}));
}

// The bytes of a Uint8Array, copied into memory at once (embind's own
// std::string copies a typed array a byte at a time in JavaScript).
std::string bytesOf(const val& array) {
    std::string s(array["length"].as<std::size_t>(), '\0');
    val(emscripten::typed_memory_view(s.size(), reinterpret_cast<unsigned char*>(s.data())))
        .call<void>("set", array);
    return s;
}

const char* outcomeName(Outcome o) {
    return o == Outcome::clean ? "clean" : o == Outcome::findings ? "findings" : "trouble";
}

// Findings as objects {line, column, severity, code, message}, the first
// most of them; the summary counts them all. They are gathered as JSON text
// and parsed once at the end: an object made through embind is a call into
// JavaScript for each field, some 7 µs a finding.
class Findings {
public:
    explicit Findings(int most) : most_(most) {}

    FindingSink sink() {
        return [this](const Finding& f) {
            if (kept_ >= most_) return;
            ++kept_;
            json_ += kept_ == 1 ? '[' : ',';
            json_.append("{\"line\":").append(std::to_string(f.line));
            json_.append(",\"column\":").append(std::to_string(f.column));
            json_.append(",\"severity\":\"").append(severityName(f.severity));
            json_.append("\",\"code\":\"").append(f.code).append("\",\"message\":\"");
            appendEscaped(f.message);
            json_.append("\"}");
        };
    }
    val list() const {
        return kept_ == 0 ? val::array() : val::global("JSON").call<val>("parse", json_ + "]");
    }

private:
    // A message's bytes in a JSON string: what JSON does not take as it is
    // escaped, the rest (UTF-8) left for the module's conversion of the
    // text into JavaScript, as a message alone would be converted.
    void appendEscaped(const std::string& m) {
        static const char hex[] = "0123456789abcdef";
        for (const char c : m) {
            const auto b = static_cast<unsigned char>(c);
            if (b == '"' || b == '\\') {
                json_ += '\\';
                json_ += c;
            } else if (b < 0x20) {
                json_.append("\\u00");
                json_ += hex[b >> 4];
                json_ += hex[b & 15];
            } else {
                json_ += c;
            }
        }
    }

    int most_;
    int kept_ = 0;
    std::string json_;
};

val summaryOf(const Summary& s) {
    val o = val::object();
    o.set("records", static_cast<double>(s.records));
    o.set("errors", static_cast<double>(s.errors));
    o.set("warnings", static_cast<double>(s.warnings));
    return o;
}

void reportProgress(Source& source, const val& progress) {
    if (progress.typeOf().as<std::string>() != "function") return;
    source.onProgress([progress](long long offset) { progress(static_cast<double>(offset)); },
                      progressStep);
}

// The layout and code page of a file's first bytes (whole: all of it).
val detectFile(const val& array, bool whole) {
    const std::string head = bytesOf(array);
    const EncodingGuess e = detectEncoding(head, whole);
    const LayoutGuess l = detectLayout(head, whole, e.encoding);
    val layout = val::object();
    layout.set("name", shapeName(l.shape));
    layout.set("readable", targyak::layoutOf(l.shape).has_value());
    layout.set("sureness", surenessName(l.sureness));
    layout.set("reason", l.reason);
    val encoding = val::object();
    encoding.set("needed", e.needed);
    encoding.set("name", encodingName(e.encoding));
    encoding.set("sureness", surenessName(e.sureness));
    encoding.set("reason", e.reason);
    // And what the command line says of them (or why it refuses).
    ExamineSettings settings;
    std::string line;
    const bool decided = detectSettings(head, whole, true, true, settings, line);
    val o = val::object();
    o.set("layout", layout);
    o.set("encoding", encoding);
    o.set("decided", decided);
    o.set("line", line);
    // Not text at all (an image, an archive, UTF-16): refused in one line;
    // a workbook is read as one.
    o.set("refused", l.shape == Shape::xlsx && xlsxSupported() ? std::string() : notText(head));
    return o;
}

// Examines every record, as check does, reading the file through read.
// lines: the file's size, for the line starts of the bytes read in the
// result (lineStarts, the size last), or null.
val checkFile(const val& read, const std::string& layout, const std::string& encoding, bool strict,
              const val& progress, int mostFindings, const val& lines) {
    const bool indexed = lines.isNumber();
    LineStarts starts;
    Slices slices{read, indexed ? &starts : nullptr};
    const Stream file = reading(slices);
    Source source(file.get(), sliceSize);
    reportProgress(source, progress);
    Findings findings(mostFindings);
    Summary summary;
    std::string reason;
    const Outcome outcome =
        checkSource(source, examineOf(layout, encoding), strict, findings.sink(), summary, reason);
    val o = val::object();
    o.set("outcome", outcomeName(outcome));
    o.set("findings", findings.list());
    o.set("summary", summaryOf(summary));
    o.set("summaryLine", summaryLine("", summary, false).substr(2));
    o.set("reason", reason);
    o.set("lineStarts", indexed ? starts.done(lines.as<double>()) : val::null());
    return o;
}

// A workbook is written whole by libxlsxwriter to a file in the module's
// memory, as the command line writes one (convert -t xlsx); then its bytes
// go to sink a block at a time, and the file is removed. A refused record
// (without skipBad) leaves nothing written.
Outcome convertToWorkbook(Source& source, const ConvertSettings& settings, ConvertState& state,
                          const FindingSink& findings, Summary& summary, std::string& reason,
                          bool& written, std::FILE* sink) {
    const char* const path = "/tmp/targyak.xlsx";
    Workbook workbook(path);
    state.workbook = &workbook;
    std::string nothing;  // a workbook has no head or tail of text
    Output memory(nothing);
    Outcome outcome = convertSource(source, settings, &memory, state, findings, summary, reason);
    state.workbook = nullptr;
    if (outcome == Outcome::trouble || (refusedAny(state) && !settings.skipBad)) return outcome;
    if (!workbook.close(reason)) {
        std::remove(path);
        return Outcome::trouble;
    }
    std::FILE* book = std::fopen(path, "rb");
    if (!book) {
        reason = std::string("cannot read the workbook back: ") + std::strerror(errno);
        return Outcome::trouble;
    }
    std::string block(sliceSize, '\0');
    for (std::size_t n = 0; (n = std::fread(block.data(), 1, block.size(), book)) > 0;)
        std::fwrite(block.data(), 1, n, sink);
    std::fclose(book);
    std::remove(path);
    std::fflush(sink);
    written = true;
    return outcome;
}

// Converts every record, as convert does into a named output, reading the
// file through read and handing what it writes to write as it goes. The
// blocks written make the output only when no record was refused (or, with
// skipBad, the good ones): "written" in the result says so.
val convertFile(const val& read, const std::string& layout, const std::string& encoding,
                const std::string& target, bool crlf, bool strict, bool skipBad,
                const val& progress, int mostFindings, val write) {
    val o = val::object();
    const Target* t = targetNamed(target);
    if (!t) {
        o.set("outcome", "trouble");
        o.set("reason", "no such target: " + target);
        return o;
    }
    ConvertSettings settings;
    // As the command line converts: the code page chosen is the input's for
    // a data file, whose kinds keep it in the other layout; from CSV or JSON
    // it is the data file's that is written. Between the layouts the line
    // ends are the input's unless CR LF is asked for.
    settings.examine = examineOf(layout, encoding);
    settings.write.encoding = settings.examine.encoding;
    settings.write.target = encodingOf(encoding);
    settings.write.crlf = crlf;
    t->set(settings.write);
    const bool dataOut = settings.write.to == Format::fixed || settings.write.to == Format::spaced;
    settings.keepLineEnds = isDataFile(settings.examine.layout) && dataOut && !crlf;
    settings.strict = strict;
    settings.skipBad = skipBad;

    Slices slices{read};
    const Stream file = reading(slices);
    Source source(file.get(), sliceSize);
    reportProgress(source, progress);
    const Stream sink = writing(write);
    Output out(sink.get());
    ConvertState state;
    Findings findings(mostFindings);
    Summary summary;
    std::string reason;
    Outcome outcome = Outcome::clean;
    bool written = false;
    if (settings.write.to == Format::xlsx) {
        outcome = convertToWorkbook(source, settings, state, findings.sink(), summary, reason,
                                    written, sink.get());
    } else {
        writeHead(settings.write, out.text());
        out.written();
        outcome = convertSource(source, settings, &out, state, findings.sink(), summary, reason);
        written = outcome != Outcome::trouble && (!refusedAny(state) || skipBad);
        if (written) {
            writeTail(settings.write, !state.first, out.text());
            // A DOS file's end-of-file mark goes back into the data file.
            if (state.endMark && dataOut) out.text() += '\x1A';
        }
        if (written) out.flush();
    }

    o.set("outcome", outcomeName(outcome));
    o.set("findings", findings.list());
    o.set("summary", summaryOf(summary));
    o.set("written", static_cast<double>(state.written));
    o.set("refused", static_cast<double>(state.refused));
    // What the command line says last: the records refused, or an input
    // whose header or frame could not be read.
    o.set("message", state.refused > 0 ? refusedLine(state.refused, skipBad)
                     : state.broken    ? std::string("the input has errors") +
                                          (skipBad ? "" : "; nothing written")
                                    : std::string());
    o.set("reason", reason);
    o.set("extension", t->extension);
    o.set("saved", written);
    return o;
}

// A workbook's worksheet as text, for the page's view of it: line n is row
// n (a blank line for a row the sheet leaves out), its cells with a tab
// between them, handed to write a block at a time. The result: how many
// rows, or the reason it could not be read.
val workbookRows(const val& read, const val& write) {
    Slices slices{read};
    const Stream file = reading(slices);
    Source source(file.get(), sliceSize);
    val w = write;
    const Stream sink = writing(w);
    long long shown = 0;
    ExamineSettings settings;
    settings.layout = Layout::xlsx;
    settings.encoding = Encoding::utf8;
    settings.rows = [&](long long row, std::string_view cells) {
        for (; shown + 1 < row; ++shown)
            std::fputc('\n', sink.get());
        std::fwrite(cells.data(), 1, cells.size(), sink.get());
        std::fputc('\n', sink.get());
        shown = row;
    };
    const std::unique_ptr<RecordReader> reader =
        openXlsxReader(source, settings, [](const Finding&) {});
    adat d;
    Read r = Read::record;
    while ((r = reader->next(d)) == Read::record) {
    }
    std::fflush(sink.get());
    val o = val::object();
    o.set("rows", static_cast<double>(shown));
    o.set("reason", r == Read::error ? reader->reason() : std::string());
    return o;
}

// The code points of a single-byte code page's bytes 0x80-0xFF (0xFFFF: not
// defined), for showing a file's lines as the tool reads them.
val codePage(const std::string& encoding) {
    val list = val::array();
    const Encoding e = encodingOf(encoding);
    for (int b = 0x80; b < 0x100; ++b)
        list.call<void>("push", static_cast<int>(codePoint(e, static_cast<unsigned char>(b))));
    return list;
}

// How many of a file's first bytes detect() wants.
double headSize() {
    return static_cast<double>(detectionBytes);
}

}  // namespace

EMSCRIPTEN_BINDINGS(targyak) {
    emscripten::function("detectionBytes", &headSize);
    emscripten::function("detect", &detectFile);
    emscripten::function("check", &checkFile);
    emscripten::function("convert", &convertFile);
    emscripten::function("targets", &targets);
    emscripten::function("codePage", &codePage);
    emscripten::function("workbookRows", &workbookRows);
}
