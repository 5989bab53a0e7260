#include "convert.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <hello/records.h>

#include "check.h"
#include "console.h"
#include "detect.h"
#include "replace.h"
#include "tables.h"
#include "writers.h"
#include "xlsx.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace targyak {

namespace fs = std::filesystem;

namespace {

const char* formatName(Format f) {
    switch (f) {
        case Format::fixed:
            return "fixed";
        case Format::spaced:
            return "spaced";
        case Format::csv:
            return "CSV";
        case Format::json:
            return "JSON";
        case Format::xlsx:
            return "xlsx";
    }
    return "";
}

Outcome trouble(std::FILE* err, const std::string& name, const std::string& reason) {
    writeText(err, "targyak: " + name + ": " + reason + "\n");
    return Outcome::trouble;
}

// Whether the first line end of these bytes is CR LF.
bool crlfFirst(std::string_view bytes) {
    const std::size_t lf = bytes.find('\n');
    return lf != std::string_view::npos && lf > 0 && bytes[lf - 1] == '\r';
}

// Writes the record to out (or, when out is null, to a scratch string, to
// learn whether the target can hold it); false, with why set, when it
// cannot.
bool writeOne(const WriteSettings& w, std::string_view faj, const adat& d, const RecordText* text,
              bool first, Output* out, std::string& scratch, std::string& why) {
    if (!out) {
        scratch.clear();
        return writeRecord(w, faj, d, first, scratch, why);
    }
    if (plainCsv(w) || w.to == Format::json) {
        // The usual line is formatted in place in the output's block.
        if (char* end = writeLine(w, faj, d, text, first, out->room(lineRoom))) {
            out->wrote(end);
            return true;
        }
    }
    const bool ok = writeRecord(w, faj, d, first, out->text(), why);
    out->written();
    return ok;
}

// The line ends to write the record with: from one layout to the other,
// those of the first input's first line.
bool crlfFor(const ConvertSettings& settings, ConvertState& state, std::string_view record) {
    if (!settings.keepLineEnds) return settings.write.crlf;
    if (!state.lineEndsKnown) {
        state.crlf = crlfFirst(record);
        state.lineEndsKnown = true;
    }
    return state.crlf;
}

// Writes the record just read, unless a record before it was refused (or
// only examining); false when the target cannot hold it, which is the
// record's finding. scratch and why are working space kept from record to
// record.
bool writeRead(RecordReader& reader, const ConvertSettings& settings, const WriteSettings& w,
               const adat& d, Output* out, ConvertState& state, std::string& scratch,
               std::string& why) {
    Output* to = (refusedAny(state) && !settings.skipBad) || state.examineOnly ? nullptr : out;
    const bool fits =
        w.to == Format::xlsx
            ? state.workbook && state.workbook->add(w, reader.kind(d), d, to != nullptr, why)
            : writeOne(w, reader.kind(d), d, reader.recordText(), state.first, to, scratch, why);
    if (fits) {
        state.first = false;
        ++state.written;
        if (to) ++state.sent;
        return true;
    }
    reader.add(0, Severity::error, "cannot-write",
               std::string("cannot write this record as ") + formatName(w.to) + ": " + why);
    return false;
}

// Late warnings under --strict: each refuses a record, unless with
// --skip-bad, where their record has been written.
void addLate(const ConvertSettings& settings, ConvertState& state, long long& late) {
    (settings.skipBad ? state.lateWarnings : state.refused) += late;
    late = 0;
}

}  // namespace

bool convertRecord(RecordReader& reader, const ConvertSettings& settings, WriteSettings& w,
                   const adat& d, Output* out, ConvertState& state, long long& late,
                   std::string& reason) {
    std::string& scratch = state.scratch;
    std::string& why = state.why;
    w.crlf = crlfFor(settings, state, reader.record());
    const bool refuse = reader.hasError() || (settings.strict && reader.hasWarning()) ||
                        !writeRead(reader, settings, w, d, out, state, scratch, why);
    if (refuse) ++state.refused;
    addLate(settings, state, late);
    if (state.limit > 0 && out && !state.examineOnly && out->size() > state.limit) {
        state.limit = 0;
        state.overflow();
    }
    if (state.onRecord) state.onRecord(reader.summary().records);
    // The first failed write ends the run: nothing after it could arrive.
    if (out && out->failed()) {
        state.writeFailed = true;
        reason = out->reason();
        return false;
    }
    return true;
}

Outcome convertSource(Source& source, const ConvertSettings& settings, Output* out,
                      ConvertState& state, const FindingSink& sink, Summary& summary,
                      std::string& reason) {
    // With --strict two warnings come after the record they are about, or
    // with none: the UTF-8 guess, known only later (with --skip-bad its
    // record has been written by then), and a Ctrl-Z that hides the bytes
    // after the last record. Each refuses one record more.
    long long late = 0;
    FindingSink watch = [&](const Finding& f) {
        if (std::strcmp(f.code, "maybe-utf8") == 0 || std::strcmp(f.code, "ctrl-z") == 0) ++late;
        sink(f);
    };
    const std::unique_ptr<RecordReader> reader =
        openReader(source, settings.examine, settings.strict ? watch : sink);
    WriteSettings w = settings.write;
    adat d;
    Read r = Read::record;
    while ((r = reader->next(d)) == Read::record)
        if (!convertRecord(*reader, settings, w, d, out, state, late, reason))
            return Outcome::trouble;
    reader->finish();
    addLate(settings, state, late);
    summary = reader->summary();
    if (r == Read::error) {
        reason = reader->reason();
        return Outcome::trouble;
    }
    if (reader->hasError()) state.broken = true;
    if (reader->endMark()) state.endMark = true;
    return refusedAny(state) ? Outcome::findings : Outcome::clean;
}

namespace {

// convert's parts: each writes its records into its own output in memory,
// taken in after the parts before it.
class ConvertRecords : public RecordWork {
public:
    // out: where the records go; null: the part's own output.
    ConvertRecords(const ConvertSettings& settings, const ConvertState& state, Output* out)
        : settings_(settings), w_(settings.write), state_(state), out_(out ? out : &own_) {}

    bool record(Examination& exam, const adat& d, long long late) override {
        // Only --strict counts them (convertSource).
        if (!settings_.strict) late = 0;
        return convertRecord(exam, settings_, w_, d, out_, state_, late, reason_);
    }

    const ConvertSettings& settings_;
    WriteSettings w_;
    ConvertState state_;
    std::string bytes_;
    Output own_{bytes_};
    Output* out_;
    std::string reason_;  // a failed write's, which the merge's output tells
};

class ConvertParts : public PartJob {
public:
    ConvertParts(const ConvertSettings& settings, ConvertState& state, Output& out, bool crlf,
                 long long part)
        : settings_(settings), state_(state), out_(out), part_(part) {
        // What a part in the middle of the file takes as written before it:
        // some record, and the line ends of the file's first line.
        middle_.first = false;
        middle_.lineEndsKnown = true;
        middle_.crlf = state.lineEndsKnown ? state.crlf : crlf;
    }

    std::unique_ptr<RecordWork> part(bool first) override {
        ConvertState s = first ? state_ : middle_;
        s.written = s.sent = s.refused = s.lateWarnings = 0;
        s.onRecord = nullptr;
        auto work = std::make_unique<ConvertRecords>(settings_, s, nullptr);
        {
            // The parts' outputs are used again: no new pages for each.
            const std::lock_guard<std::mutex> lock(spareMutex_);
            if (!spare_.empty()) {
                work->bytes_.swap(spare_.back());
                spare_.pop_back();
            }
        }
        work->bytes_.reserve(static_cast<std::size_t>(part_ + part_ / 2));
        return work;
    }
    bool follows(RecordWork& /*part*/) override {
        return !state_.first &&
               (!settings_.keepLineEnds || (state_.lineEndsKnown && state_.crlf == middle_.crlf));
    }
    bool take(RecordWork& work) override {
        auto& part = dynamic_cast<ConvertRecords&>(work);
        part.own_.flush();
        // After a refused record nothing more is written (unless skipping).
        if (!refusedAny(state_) || settings_.skipBad) {
            out_.written();  // the head before
            out_.write(part.bytes_);
            state_.sent += part.state_.sent;
        }
        state_.first = state_.first && part.state_.first;
        state_.written += part.state_.written;
        state_.refused += part.state_.refused;
        state_.lateWarnings += part.state_.lateWarnings;
        state_.lineEndsKnown = part.state_.lineEndsKnown;
        state_.crlf = part.state_.crlf;
        part.bytes_.clear();
        {
            const std::lock_guard<std::mutex> lock(spareMutex_);
            spare_.push_back(std::move(part.bytes_));
        }
        if (!out_.failed()) return true;
        state_.writeFailed = true;
        return false;
    }
    std::unique_ptr<RecordWork> rest() override {
        // Straight into the run's state and output; merged() says how far.
        onRecord_ = std::move(state_.onRecord);
        state_.onRecord = nullptr;
        auto work = std::make_unique<ConvertRecords>(settings_, state_, &out_);
        resting_ = work.get();
        return work;
    }
    void merged(long long records) override {
        if (resting_) {
            // The rest's records went into a copy of the state: back in.
            state_ = resting_->state_;
            state_.onRecord = std::move(onRecord_);
            resting_ = nullptr;
        }
        if (state_.onRecord) state_.onRecord(records);
    }

private:
    const ConvertSettings& settings_;
    ConvertState& state_;
    Output& out_;
    ConvertState middle_;
    ConvertRecords* resting_ = nullptr;
    std::function<void(long long)> onRecord_;
    long long part_;
    std::mutex spareMutex_;
    std::vector<std::string> spare_;
};

// The line ends of the file's first line (CR LF or not).
bool crlfFirstLine(const std::string& name) {
    File f(std::fopen(name.c_str(), "rb"));  // NOLINT(cppcoreguidelines-owning-memory)
    std::string line;
    for (int c = 0; f && (c = std::fgetc(f.get())) != EOF;) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return crlfFirst(line);
}

}  // namespace

Outcome convertInParts(const std::string& name, const Seen& opened, long long size, long long part,
                       int jobs, const ConvertSettings& settings, Output& out, ConvertState& state,
                       const FindingSink& sink, Summary& summary, std::string& reason) {
    ConvertParts job(settings, state, out, settings.keepLineEnds && crlfFirstLine(name), part);
    const PartsResult r =
        examineInParts(name, opened, size, part, jobs, settings.examine, job, sink);
    if (r.sequential) return Outcome::trouble;
    summary = r.summary;
    if (state.writeFailed) {
        reason = out.reason();
        return Outcome::trouble;
    }
    // The guess's warning, sent once the input has ended, refuses one more.
    long long late = settings.strict ? r.lateAtEnd : 0;
    addLate(settings, state, late);
    if (r.read == Read::error) {
        reason = r.reason;
        return Outcome::trouble;
    }
    if (r.endMark) state.endMark = true;
    return refusedAny(state) ? Outcome::findings : Outcome::clean;
}

namespace {

// Whether the input can be read a second time: a regular file by name.
bool readableTwice(const std::string& name) {
    std::error_code ec;
    return name != "-" && fs::is_regular_file(name, ec);
}

// Whether standard input and path are the same file.
bool isStandardInput(const std::string& path) {
    return descriptorIsFile(0, path);
}

// Where standard output ends, when it is a regular file written at its end
// (as `>` and `>>` open it), so that what a refused run wrote there can be
// cut off again; otherwise -1.
long long endOfRegularFile(std::FILE* f) {
    std::fflush(f);
    struct stat st {};
    const int fd = fileno(f);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
#ifdef _WIN32
    const long long at = _lseeki64(fd, 0, SEEK_CUR);
#else
    const long long at = lseek(fd, 0, SEEK_CUR);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is the way to ask
    if (fcntl(fd, F_GETFL) & O_APPEND) return st.st_size;
#endif
    return at == st.st_size ? at : -1;
}

// Drops what the output block holds and cuts the file back to size.
bool cutBack(Output& out, std::FILE* f, long long size) {
    out.discard();
    std::fflush(f);
    const int fd = fileno(f);
#ifdef _WIN32
    const bool ok = _chsize_s(fd, size) == 0 && _lseeki64(fd, size, SEEK_SET) == size;
#else
    const bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0 &&
                    lseek(fd, static_cast<off_t>(size), SEEK_SET) == size;
#endif
    return ok || out.failed();
}

// One input's reading in a pass.
struct InputRead {
    Seen opened;
    Seen ended;
    long long records = 0;
    long long refused = 0;
    bool operator==(const InputRead& o) const {
        return opened == o.opened && ended == o.ended && records == o.records &&
               refused == o.refused;
    }
};

// One run of the command over all its inputs.
class Run {
public:
    Run(const ConvertOptions& o, std::FILE* err) : o_(o), err_(err) {
        state_.onRecord = o.onRecord;
    }

    // Converts every input into out (null: examine only), reporting the
    // findings unless report is false. False on trouble, which has been
    // reported (a failed write to out is left to the caller, with
    // state().writeFailed set). state() may be set up before, for the limit.
    bool pass(Output* out, bool report) {
        reads_.clear();
        if (out) writeHead(o_.settings.write, out->text());
        for (const std::string& name : o_.inputs)
            if (!convertOne(name, out, report)) return false;
        if (out && !state_.examineOnly && (!refusedAny(state_) || o_.settings.skipBad)) {
            writeTail(o_.settings.write, !state_.first, out->text());
            // A DOS file's end-of-file mark goes back into the data file,
            // and with --ctrl-z into any.
            const Format to = o_.settings.write.to;
            if ((state_.endMark || o_.settings.ctrlZ) &&
                (to == Format::fixed || to == Format::spaced))
                out->text() += '\x1A';
        }
        if (out) out->written();
        return true;
    }

    // One input of the pass; false on trouble, which has been reported.
    bool convertOne(const std::string& name, Output* out, bool report) {
        std::string reason;
        const std::string shown = shownName(name);
        File file = openData(name, reason);
        if (!file) {
            trouble(err_, shown, reason);
            return false;
        }
        InputRead read;
        read.opened = seenOf(file.get());
        FindingSink sink = [&](const Finding& f) {
            if (!report || (o_.quiet && f.severity == Severity::warning)) return;
            writeText(err_, findingLine(shown, f, false) + "\n");
        };
        Source source(file.get());
        ConvertSettings settings = o_.settings;
        std::string detected;
        if ((o_.detectLayout || o_.detectEncoding) &&
            !detect(source, shown, settings, report, detected))
            return false;
        if (report && settings.examine.layout == Layout::xlsx)
            sayWorkbook(shown, detected, settings);
        Summary summary;
        const long long refusedBefore = state_.refused;
        // Written as they come, a large data file goes in parts on threads.
        const long long size = out && state_.limit == 0 && !state_.examineOnly &&
                                       isDataFile(settings.examine.layout) &&
                                       settings.write.to != Format::xlsx && name != "-" &&
                                       read.opened.known
                                   ? read.opened.size
                                   : -1;
        const long long part = size > 0 ? partSize(size, o_.threads) : 0;
        Outcome outcome = Outcome::trouble;
        if (part > 0)
            outcome = convertInParts(name, read.opened, size, part, o_.threads.jobs, settings, *out,
                                     state_, sink, summary, reason);
        if (part == 0 || (outcome == Outcome::trouble && reason.empty() && !state_.writeFailed))
            outcome = convertSource(source, settings, out, state_, sink, summary, reason);
        if (outcome == Outcome::trouble) {
            if (!state_.writeFailed) trouble(err_, shown, reason);
            return false;
        }
        read.ended = seenOf(file.get());
        read.records = summary.records;
        read.refused = state_.refused - refusedBefore;
        reads_.push_back(read);
        return true;
    }

    // The layout and code page the command line left out, from the input's
    // first bytes, said in one line; false, with the reason reported, when
    // the bytes do not decide.
    // A workbook's detection line is said once it is open, with the sheet
    // read, and then the options that do nothing to it.
    void sayWorkbook(const std::string& shown, const std::string& detected,
                     ConvertSettings& settings) {
        const Format to = settings.write.to;
        const bool table = to == Format::csv || to == Format::json || to == Format::xlsx;
        const std::vector<std::string> unused =
            o_.detectLayout ? unusedOnWorkbook(!o_.detectEncoding && table,
                                               settings.examine.excel && to != Format::csv)
                            : std::vector<std::string>();
        settings.examine.sheetChosen = [this, shown, detected, unused](const std::string& sheet,
                                                                       bool others) {
            if (!detected.empty() || others)
                writeText(err_, "targyak: " + shown + ": " + withSheet(detected, sheet) + "\n");
            for (const std::string& line : unused)
                writeText(err_, ("targyak: " + shown).append(": ").append(line).append("\n"));
        };
    }

    // A workbook's line waits in held for the sheet.
    bool detect(Source& source, const std::string& shown, ConvertSettings& settings, bool report,
                std::string& held) {
        std::string line;
        if (!detectSettings(source, o_.detectLayout, o_.detectEncoding, settings.examine, line)) {
            trouble(err_, shown, line);
            return false;
        }
        const bool data = isDataFile(settings.examine.layout);
        settings.write.encoding = settings.examine.encoding;
        if (o_.targetIsInput && data) settings.write.target = settings.examine.encoding;
        // A table's line ends are the table's: the data file gets LF.
        if (!data) settings.keepLineEnds = false;
        if (settings.examine.layout == Layout::xlsx)
            held = line;
        else if (report && !line.empty())
            writeText(err_, "targyak: " + shown + ": " + line + "\n");
        return true;
    }

    ConvertState& state() { return state_; }
    // Each input's reading in the last pass, in order.
    const std::vector<InputRead>& reads() const { return reads_; }

private:
    const ConvertOptions& o_;
    std::FILE* err_;
    ConvertState state_;
    std::vector<InputRead> reads_;
};

// The last line of a conversion that refused records or an input.
void reportRefused(const ConvertState& state, const ConvertSettings& settings, std::FILE* err) {
    const long long refused = state.refused;
    if (refused > 0) {
        writeText(err, "targyak: " +
                           refusedLine(refused, settings.skipBad, state.partial, settings.strict) +
                           "\n");
    } else if (state.broken) {
        writeText(err, std::string("targyak: the input has errors") +
                           (settings.skipBad ? "" : "; nothing written") + "\n");
    } else if (state.lateWarnings > 0) {
        writeText(err, "targyak: every record was written; " + std::to_string(state.lateWarnings) +
                           (state.lateWarnings == 1 ? " warning" : " warnings") +
                           " after the records (--strict)\n");
    }
}

// Puts OUTPUT in place; says so when it could not keep the old file's
// extended attributes. False, the trouble reported, when it fails.
bool commitOutput(ReplacedFile& replaced, const std::string& output, std::FILE* err) {
    if (!replaced.commit()) {
        trouble(err, output, replaced.reason());
        return false;
    }
    if (!replaced.attributesLost().empty())
        writeText(err, "targyak: " + output + ": written without its extended attributes " +
                           replaced.attributesLost() + "\n");
    return true;
}

// Whether OUTPUT may be written: not one of the inputs, and every input
// opens. Reports the trouble when not.
bool outputAllowed(const ConvertOptions& o, bool named, std::FILE* standardOutput, std::FILE* err) {
    std::error_code ec;
    for (const std::string& input : o.inputs) {
        if (named &&
            (input == "-" ? isStandardInput(o.output) : fs::equivalent(input, o.output, ec))) {
            trouble(err, o.output, "is an input file; write the output to another file");
            return false;
        }
        // Standard output onto an input (`>> F`): the run would read what
        // it writes, until the disk is full.
        if (!named && writesInput(fileno(standardOutput), input)) {
            trouble(err, "(standard output)", "is an input file; write the output to another file");
            return false;
        }
    }
    // Every input must open before anything is written.
    for (const std::string& input : o.inputs) {
        std::string reason;
        if (!openData(input, reason)) {
            trouble(err, shownName(input), reason);
            return false;
        }
    }
    return true;
}

// Trouble after a failed write: reported once, as the output's.
Outcome writeTrouble(const Output& out, const std::string& outName, std::FILE* err) {
    if (out.failed()) trouble(err, outName, out.reason());
    return Outcome::trouble;
}

// Where what was written can be taken back (a temporary file, or standard
// output that is a regular file written at its end, cut back to takeBackTo
// when negative is not), the records are written as they come.
Outcome writeAsTheyCome(Run& run, const ConvertOptions& o, std::FILE* file, ReplacedFile* replaced,
                        long long takeBackTo, const std::string& outName, std::FILE* err) {
    Output out(file);
    bool passed = false;
    try {
        passed = run.pass(&out, true);
    } catch (const std::bad_alloc&) {
        // Out of memory (reported by the caller): as any trouble.
        if (takeBackTo >= 0) cutBack(out, file, takeBackTo);
        throw;
    }
    if (!passed) {
        // Trouble part-way: standard output goes back to what it was too.
        if (takeBackTo >= 0) cutBack(out, file, takeBackTo);
        return writeTrouble(out, outName, err);
    }
    const bool refused = refusedAny(run.state());
    if (refused && !o.settings.skipBad) {
        if (takeBackTo >= 0 && !cutBack(out, file, takeBackTo))
            return trouble(err, outName, out.reason());
        return Outcome::findings;
    }
    if (!out.flush()) {
        // A full disk leaves no part of the output either.
        if (takeBackTo >= 0) cutBack(out, file, takeBackTo);
        return trouble(err, outName, out.reason());
    }
    if (replaced && !commitOutput(*replaced, o.output, err)) return Outcome::trouble;
    return refused ? Outcome::findings : Outcome::clean;
}

// The second read of inputs examined to their end: each must be the file
// examined, read the same way. Reports the input that changed; written is
// what has gone out by then (nothing: -1).
bool sameAsExamined(const ConvertOptions& o, const std::vector<InputRead>& examined,
                    const std::vector<InputRead>& again, long long written, std::FILE* err) {
    for (std::size_t i = 0; i < o.inputs.size() && i < examined.size(); ++i) {
        const InputRead& first = examined[i];
        const bool changed =
            first.opened != first.ended ||
            (i < again.size() ? !(again[i] == first) : seenOf(o.inputs[i]) != first.ended);
        if (!changed) continue;
        const std::string what =
            written < 0 ? "the file changed while it was read; nothing written"
                        : "the file changed while it was read the second time, to write; what "
                          "was written (" +
                              std::to_string(written) + (written == 1 ? " record" : " records") +
                              ") is not what was examined";
        trouble(err, shownName(o.inputs[i]), what);
        return false;
    }
    return true;
}

// The inputs were examined whole; now they are read again to write, each
// record examined again: the same files, read the same way. False on
// trouble, which has been reported.
bool readAgain(Run& run, const ConvertOptions& o, std::FILE* file, const std::string& outName,
               std::FILE* err) {
    ConvertState& state = run.state();
    const ConvertState examined = state;
    const std::vector<InputRead> reads = run.reads();
    if (o.betweenPasses) o.betweenPasses();
    if (!sameAsExamined(o, reads, {}, -1, err)) return false;
    state = {};
    state.onRecord = examined.onRecord;
    Output direct(file);
    const bool passed = run.pass(&direct, false);
    const bool flushed = direct.flush();
    if (!flushed) {
        writeTrouble(direct, outName, err);
        return false;
    }
    if (!passed || !sameAsExamined(o, reads, run.reads(), state.sent, err)) return false;
    state.lateWarnings = examined.lateWarnings;
    return true;
}

// Elsewhere (a pipe, a terminal, a device) the output is held in memory up
// to holdLimit; past it, inputs that can be read twice are examined to the
// end first and then read again to write, and others are written as they go.
Outcome writeHeld(Run& run, const ConvertOptions& o, std::FILE* file, ReplacedFile* replaced,
                  const std::string& outName, std::FILE* err) {
    std::string held;
    Output memory(held);
    bool twice = true;
    for (const std::string& input : o.inputs)
        twice = twice && readableTwice(input);
    bool streaming = false;
    ConvertState& state = run.state();
    state.limit = o.holdLimit;
    state.overflow = [&]() {
        if (twice) {
            state.examineOnly = true;
            held.clear();
            held.shrink_to_fit();
        } else {
            streaming = true;
            memory.sendTo(file);
        }
    };
    if (!run.pass(&memory, true)) return writeTrouble(memory, outName, err);
    const bool refused = refusedAny(state);
    if (refused && !o.settings.skipBad) {
        // Held output is dropped; output sent as it went stays.
        if (streaming && !memory.flush()) return trouble(err, outName, memory.reason());
        state.partial = streaming;
        return Outcome::findings;
    }
    if (state.examineOnly) {
        if (!readAgain(run, o, file, outName, err)) return Outcome::trouble;
    } else {
        memory.sendTo(file);
        if (!memory.flush()) return trouble(err, outName, memory.reason());
    }
    if (replaced && !commitOutput(*replaced, o.output, err)) return Outcome::trouble;
    return refused ? Outcome::findings : Outcome::clean;
}

}  // namespace

namespace {

bool terminal(std::FILE* f) {
#ifdef _WIN32
    return _isatty(_fileno(f)) != 0;
#else
    return isatty(fileno(f)) != 0;
#endif
}

// Copies the file named path to out; false, with reason set, on failure.
bool copyOut(const std::string& path, std::FILE* out, std::string& reason) {
    File in(std::fopen(path.c_str(), "rb"));  // NOLINT(cppcoreguidelines-owning-memory)
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    Output to(out);
    std::vector<char> block(std::size_t{1} << 16);
    std::size_t n = 0;
    while ((n = std::fread(block.data(), 1, block.size(), in.get())) > 0)
        to.write(std::string_view(block.data(), n));
    if (std::ferror(in.get())) {
        reason = "cannot read the workbook back";
        return false;
    }
    if (!to.flush()) {
        reason = to.reason();
        return false;
    }
    return true;
}

// A workbook is written whole by libxlsxwriter, by name: into the temporary
// of a named OUTPUT, committed once every record is in; for standard output
// or a device, into a temporary file of its own, copied out. A refused
// record leaves both as they were.
Outcome convertToWorkbook(const ConvertOptions& o, ReplacedFile* replaced, std::FILE* file,
                          const std::string& outName, std::FILE* err) {
    if (!replaced && terminal(file)) {
        writeText(err,
                  "targyak: standard output is a terminal, and a workbook is not text: give "
                  "-o FILE.xlsx, or send it to a file (> FILE.xlsx)\n");
        return Outcome::trouble;
    }
    std::unique_ptr<ReplacedFile> own;
    if (!replaced || !replaced->replaces()) {
        std::error_code ec;
        const fs::path folder = fs::temp_directory_path(ec);
        // A name nobody has planted a file or a FIFO under: the
        // temporary file is made beside it, and it is never written.
        const std::string name = "targyak-" + std::to_string(std::random_device{}()) + ".xlsx";
        own = std::make_unique<ReplacedFile>((folder / name).string());
        if (!own->file() || !own->replaces())
            return trouble(err, "a temporary workbook in " + folder.string(), own->reason());
    }
    Run run(o, err);
    Workbook workbook(own ? own->temporaryPath() : replaced->temporaryPath());
    run.state().workbook = &workbook;
    std::string nothing;  // a workbook has no head or tail of text
    Output memory(nothing);
    if (!run.pass(&memory, true)) return Outcome::trouble;
    const bool refused = refusedAny(run.state());
    reportRefused(run.state(), o.settings, err);
    if (refused && !o.settings.skipBad) return Outcome::findings;
    std::string reason;
    if (!workbook.close(reason)) return trouble(err, outName, reason);
    if (own && !copyOut(own->temporaryPath(), file, reason)) return trouble(err, outName, reason);
    if (replaced && !commitOutput(*replaced, o.output, err)) return Outcome::trouble;
    return refused ? Outcome::findings : Outcome::clean;
}

}  // namespace

namespace {

// The text forms: written as the records come where that can be taken back,
// else held.
Outcome convertToText(const ConvertOptions& o, ReplacedFile* replaced, std::FILE* file,
                      const std::string& outName, std::FILE* err) {
    Run run(o, err);
    const long long takeBackTo = replaced ? -1 : endOfRegularFile(file);
    const Outcome outcome = (replaced && replaced->replaces()) || takeBackTo >= 0
                                ? writeAsTheyCome(run, o, file, replaced, takeBackTo, outName, err)
                                : writeHeld(run, o, file, replaced, outName, err);
    if (outcome != Outcome::trouble) reportRefused(run.state(), o.settings, err);
    return outcome;
}

}  // namespace

Outcome convert(const ConvertOptions& o, std::FILE* standardOutput, std::FILE* err) {
    // /dev/stdout, /dev/stderr, /dev/fd/N: the descriptor as the caller
    // opened it (a pipe, a file opened to append), written in place.
    const int descriptor = descriptorNamed(o.output);
    const bool toFile = !o.output.empty() && o.output != "-" && descriptor < 0;
    if (!outputAllowed(o, toFile || descriptor >= 0, standardOutput, err)) return Outcome::trouble;
    std::unique_ptr<ReplacedFile> replaced;
    File own;
    std::FILE* file = standardOutput;
    if (toFile) {
        replaced = std::make_unique<ReplacedFile>(o.output);
        if (!replaced->file()) return trouble(err, replaced->about(), replaced->reason());
        file = replaced->file();
    } else if (descriptor == 2) {
        file = err;
    } else if (descriptor > 2) {
#ifndef _WIN32
        const int fd = dup(descriptor);
        own.reset(fd >= 0 ? fdopen(fd, "wb") : nullptr);
        if (!own) {
            const int e = errno;
            if (fd >= 0) close(fd);
            return trouble(err, o.output, std::strerror(e));
        }
        file = own.get();
#endif
    } else {
#ifdef _WIN32
        // The layouts' bytes exactly: line ends as asked, not as text mode
        // makes them.
        std::fflush(file);
        _setmode(_fileno(file), _O_BINARY);
#endif
    }
    const std::string outName = toFile || descriptor >= 0 ? o.output : "write error";
    const Outcome outcome = o.settings.write.to == Format::xlsx
                                ? convertToWorkbook(o, replaced.get(), file, outName, err)
                                : convertToText(o, replaced.get(), file, outName, err);
    if (own && std::fclose(own.release()) != 0 && outcome != Outcome::trouble)  // NOLINT
        return trouble(err, outName, std::strerror(errno));
    return outcome;
}

std::string refusedLine(long long refused, bool skipBad, bool partial, bool strict) {
    const std::string records = std::to_string(refused) + (refused == 1 ? " record" : " records") +
                                (strict ? " with errors or warnings" : " with errors");
    if (skipBad) return records + " skipped";
    return records +
           (partial ? "; the records before the first of them were written" : "; nothing written");
}

}  // namespace targyak
