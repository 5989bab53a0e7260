// The web page's way into the tool's core (built by emscripten, called from
// the page's worker through embind): a file's bytes in, the findings, the
// summary and the converted bytes out, as JavaScript values. The same
// examination, conversion and messages as the command line. The only files
// are in the module's memory (MEMFS): a workbook being written, and the copy
// of one being read (its ZIP directory is at its end).

#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <emmintrin.h>

#include <sys/types.h>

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
#include "examine.h"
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

// The offsets where the file's lines start (after a line feed), gathered
// as the core reads it and handed to take (a Float64Array of them at a
// time), so that the module's memory holds no list of a file's lines: the
// page shows any line of the file from them.
class LineFeeds {
public:
    explicit LineFeeds(val take) : take_(std::move(take)) {}

    // The line feeds of the bytes at offset at: sixteen bytes at a time,
    // each line feed a bit of the comparison's mask.
    void scan(const char* p, std::size_t n, double at) {
        const char* const start = p;
        const char* const end = p + n;
        const double base = at + 1;
        // NOLINTBEGIN(portability-simd-intrinsics)
        for (; end - p >= 16; p += 16) {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): an unaligned load
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
            if (mask == 0) continue;
            // Room for all sixteen, so that the loop below only stores, to
            // a local count (a store through a member could change the
            // count, as far as the compiler knows).
            if (count_ > blockSize - 16) handOut();
            std::size_t count = count_;
            const double here = base + static_cast<double>(p - start);
            for (; mask != 0; mask &= mask - 1)
                block_[count++] = here + __builtin_ctz(mask);
            count_ = count;
        }
        // NOLINTEND(portability-simd-intrinsics)
        for (; p < end; ++p) {
            if (*p != '\n') continue;
            if (count_ == blockSize) handOut();
            block_[count_++] = base + static_cast<double>(p - start);
        }
    }

    void handOut() {
        if (count_ > 0) take_(val(emscripten::typed_memory_view(count_, block_.data())));
        count_ = 0;
    }

private:
    static constexpr std::size_t blockSize = std::size_t{1} << 16;
    val take_;
    std::vector<double> block_ = std::vector<double>(blockSize);
    std::size_t count_ = 0;
};

// A file that the page's worker reads in slices: read(offset, length) gives
// a Uint8Array of at most length bytes from offset, empty at the end. The
// file is never held whole in the module's memory. lines, if given, hears
// of every byte read.
struct Slices {
    val read;
    double offset = 0;
    LineFeeds* lines = nullptr;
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

// Findings as objects {line, column, severity, code, message, fix?}, the
// first most of them; the summary counts them all. A fix is {offset, length,
// text, safe}, its offset counted from the file's first byte (from: where
// the bytes examined start in it); its text is ASCII. They are gathered as
// JSON text and parsed once at the end: an object made through embind is a
// call into JavaScript for each field, some 7 µs a finding.
class Findings {
public:
    explicit Findings(int most, double from = 0) : most_(most), from_(from) {}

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
            json_ += '"';
            if (f.fix) {
                json_.append(",\"fix\":{\"offset\":")
                    .append(std::to_string(f.fix->offset + static_cast<long long>(from_)));
                json_.append(",\"length\":").append(std::to_string(f.fix->length));
                json_.append(",\"text\":\"");
                appendEscaped(f.fix->text);
                json_.append("\",\"safe\":").append(f.fix->safe ? "true" : "false").append("}");
            }
            json_ += '}';
        };
    }
    val list() const {
        return kept_ == 0 ? val::array() : val::global("JSON").call<val>("parse", json_ + "]");
    }

private:
    // A text's bytes in a JSON string: what JSON does not take as it is
    // escaped, the rest (UTF-8) left for the module's conversion of the
    // text into JavaScript, as a text alone would be converted.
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
    double from_;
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
// lines: null, or a function that takes the line starts of the bytes read
// (LineFeeds).
val checkFile(const val& read, const std::string& layout, const std::string& encoding, bool strict,
              const val& progress, int mostFindings, const val& lines) {
    LineFeeds feeds(lines);
    Slices slices{read, 0, lines.isNull() ? nullptr : &feeds};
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
    feeds.handOut();
    return o;
}

const char* const guessNames[] = {"open", "holding", "no", "yes"};

Utf8Guess guessOf(const std::string& name) {
    for (int i = 0; i < 4; ++i)
        if (name == guessNames[i]) return static_cast<Utf8Guess>(i);
    return Utf8Guess::open;
}

// A copy of a vector's numbers as a typed array of JavaScript's.
template <typename T>
val typedArray(const std::vector<T>& v) {
    return val(emscripten::typed_memory_view(v.size(), v.data())).call<val>("slice");
}

// Examines a data file's records (fixed or spaced) as check does, from the
// record that starts at offset from (the whole file: 0, guess "open"),
// handing each record's start to starts (a Float64Array of them at a time)
// and keeping the records that have errors or warnings, and how many (a
// few, mostly): the page examines again only the records an edit changes. Lines
// are counted from 1 at from. With meet, the offsets (increasing) at which
// the records before the edit started, it stops before the first record
// that starts at one of them: from there on the bytes and the records are
// the same as before. The guess is the UTF-8 guess where it starts (see
// ExamineSettings); the answer says where it went holding and was decided.
// lines: as check's.
val examineFile(const val& read, const std::string& layout, const std::string& encoding,
                double from, const std::string& guess, const val& meet, const val& progress,
                int mostFindings, const val& starts, const val& lines) {
    LineFeeds feeds(lines);
    Slices slices{read, from, lines.isNull() ? nullptr : &feeds};
    const Stream file = reading(slices);
    // A part of the file is a few records: no need to read a megabyte.
    const bool whole = from == 0 && meet.isUndefined();
    Source source(file.get(), whole ? sliceSize : std::size_t{1} << 16);
    reportProgress(source, progress);
    Findings findings(mostFindings, from);
    ExamineSettings settings = examineOf(layout, encoding);
    settings.resumed = from > 0;
    settings.guess = guessOf(guess);
    Examination examination(source, settings, findings.sink());
    const std::vector<double> stops = meet.isUndefined()
                                          ? std::vector<double>()
                                          : emscripten::convertJSArrayToNumberVector<double>(meet);
    std::size_t stop = 0;
    // The starts go out a block at a time, so that the module's memory
    // holds no list of a file's records.
    std::vector<double> block;
    block.reserve(std::size_t{1} << 16);
    const auto handOut = [&block, &starts] {
        if (!block.empty()) starts(val(emscripten::typed_memory_view(block.size(), block.data())));
        block.clear();
    };
    long long records = 0;
    std::vector<double> counted;  // the records with findings, by number from 0
    std::vector<std::uint32_t> errors;
    std::vector<std::uint32_t> warnings;
    double holdingAt = -1;
    double decidedAt = -1;
    Utf8Guess was = examination.guess();
    bool met = false;
    Summary before;
    adat d;
    Read r = Read::record;
    for (;;) {
        const double at = from + static_cast<double>(source.position());
        while (stop < stops.size() && stops[stop] < at)
            ++stop;
        if (stop < stops.size() && stops[stop] == at) {
            met = true;
            break;
        }
        before = examination.summary();
        if ((r = examination.next(d)) != Read::record) break;
        block.push_back(at);
        if (block.size() == block.capacity()) handOut();
        const Summary& now = examination.summary();
        if (now.errors != before.errors || now.warnings != before.warnings) {
            counted.push_back(static_cast<double>(records));
            errors.push_back(static_cast<std::uint32_t>(now.errors - before.errors));
            warnings.push_back(static_cast<std::uint32_t>(now.warnings - before.warnings));
        }
        ++records;
        if (examination.guess() != was) {
            was = examination.guess();
            (was == Utf8Guess::holding ? holdingAt : decidedAt) = at;
        }
    }
    handOut();
    const double end = from + static_cast<double>(source.position());
    // What the end of the input found (a Ctrl-Z's), and what finish() sent
    // (the UTF-8 guess's warning): no record's.
    const Summary ended = examination.summary();
    if (!met) examination.finish();
    if (examination.guess() != was) decidedAt = end;
    const Summary& summary = examination.summary();
    val o = val::object();
    o.set("outcome", r == Read::error ? "trouble" : summary.errors > 0 ? "findings" : "clean");
    o.set("findings", findings.list());
    o.set("summary", summaryOf(summary));
    o.set("summaryLine", summaryLine("", summary, false).substr(2));
    o.set("reason", r == Read::error ? examination.reason() : std::string());
    o.set("records", static_cast<double>(records));
    o.set("counted", typedArray(counted));
    o.set("errors", typedArray(errors));
    o.set("warnings", typedArray(warnings));
    val atEnd = val::object();
    atEnd.set("errors", static_cast<double>(met ? 0 : ended.errors - before.errors));
    atEnd.set("warnings", static_cast<double>(met ? 0 : ended.warnings - before.warnings));
    val finished = val::object();
    finished.set("errors", static_cast<double>(summary.errors - ended.errors));
    finished.set("warnings", static_cast<double>(summary.warnings - ended.warnings));
    o.set("atEnd", atEnd);
    o.set("finished", finished);
    o.set("met", met);
    o.set("end", end);
    o.set("guess", guessNames[static_cast<int>(examination.guess())]);
    o.set("holdingAt", holdingAt);
    o.set("decidedAt", decidedAt);
    feeds.handOut();
    return o;
}

// A line's bytes as text to edit, in the file's code page: a byte the code
// page leaves undefined (for utf-8: one of no valid sequence) as U+F700 and
// the byte, a private character that encodeLine makes the byte again, so
// that an edit keeps the bytes it does not touch.
constexpr char32_t keptByte = 0xF700;

std::string decodeLine(const val& array, const std::string& encoding) {
    const std::string bytes = bytesOf(array);
    const Encoding e = encodingOf(encoding);
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        std::size_t n = 1;
        char32_t c = b;
        if (b >= 0x80 && e == Encoding::utf8) {
            n = utf8Length(bytes, i);
            c = n == 0 ? keptByte + b : utf8CodePoint(bytes.data() + i, n);
            n = std::max<std::size_t>(n, 1);
        } else if (b >= 0x80) {
            c = codePoint(e, b);
            if (c == 0xFFFF) c = keptByte + b;
        }
        appendCodePoint(c, text);
        i += n;
    }
    return text;
}

// Text (UTF-8, as the page has it) as a line's bytes in the code page:
// {bytes} or, for a letter the code page has no byte for, {refused: the
// letter}.
val encodeLine(const std::string& text, const std::string& encoding) {
    const Encoding e = encodingOf(encoding);
    std::string bytes;
    val o = val::object();
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = std::max<std::size_t>(utf8Length(text, i), 1);
        const char32_t c = utf8CodePoint(text.data() + i, n);
        if (c >= keptByte + 0x80 && c <= keptByte + 0xFF) {
            bytes += static_cast<char>(c - keptByte);
        } else if (c < 0x80 || e == Encoding::utf8) {
            appendCodePoint(c, bytes);
        } else {
            int b = 0x80;
            for (; b < 0x100 && codePoint(e, static_cast<unsigned char>(b)) != c; ++b) {
            }
            if (b == 0x100) {
                o.set("refused", text.substr(i, n));
                return o;
            }
            bytes += static_cast<char>(b);
        }
        i += n;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the bytes as a view
    o.set("bytes", val(emscripten::typed_memory_view(
                           bytes.size(), reinterpret_cast<const unsigned char*>(bytes.data())))
                       .call<val>("slice"));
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
                const std::string& dataEncoding, const std::string& target, bool crlf, bool strict,
                bool skipBad, const val& progress, int mostFindings, val write) {
    val o = val::object();
    const Target* t = targetNamed(target);
    if (!t) {
        o.set("outcome", "trouble");
        o.set("reason", "no such target: " + target);
        return o;
    }
    ConvertSettings settings;
    // encoding is the input's code page (a data file's or a CSV file's);
    // dataEncoding that of a fixed or space-separated file written, as
    // --to-encoding is (the page's choice of it starts where convert's
    // does). Between the layouts the line ends are the input's unless CR LF
    // is asked for.
    settings.examine = examineOf(layout, encoding);
    settings.write.encoding = settings.examine.encoding;
    settings.write.target = encodingOf(dataEncoding);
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

// The summary line of counts {records, errors, warnings} (after an edit,
// the page's own).
std::string summaryText(const val& counts) {
    Summary s;
    s.records = static_cast<long long>(counts["records"].as<double>());
    s.errors = static_cast<long long>(counts["errors"].as<double>());
    s.warnings = static_cast<long long>(counts["warnings"].as<double>());
    return summaryLine("", s, false).substr(2);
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
    emscripten::function("examine", &examineFile);
    emscripten::function("decodeLine", &decodeLine);
    emscripten::function("summaryLine", &summaryText);
    emscripten::function("encodeLine", &encodeLine);
    emscripten::function("convert", &convertFile);
    emscripten::function("targets", &targets);
    emscripten::function("codePage", &codePage);
    emscripten::function("workbookRows", &workbookRows);
}
