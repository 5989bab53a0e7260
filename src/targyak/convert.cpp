#include "convert.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include <hello/records.h>

#include "check.h"
#include "replace.h"
#include "writers.h"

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
    }
    return "";
}

Outcome trouble(std::FILE* err, const std::string& name, const std::string& reason) {
    std::fputs(("targyak: " + name + ": " + reason + "\n").c_str(), err);
    return Outcome::trouble;
}

// Writes the record to out (or, when out is null, to a scratch string, to
// learn whether the target can hold it); false, with why set, when it
// cannot.
bool writeOne(const WriteSettings& w, std::string_view faj, const adat& d, bool first, Output* out,
              std::string& scratch, std::string& why) {
    if (!out) {
        scratch.clear();
        return writeRecord(w, faj, d, first, scratch, why);
    }
    if (w.to == Format::csv) {
        // The usual CSV line is formatted in place in the output's block.
        if (char* end = writePlainCsv(faj, d, out->room(plainCsvRoom))) {
            out->wrote(end);
            return true;
        }
    }
    const bool ok = writeRecord(w, faj, d, first, out->text(), why);
    out->written();
    return ok;
}

}  // namespace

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
    Examination examination(source, settings.examine, settings.strict ? watch : sink);
    adat d;
    std::string scratch;
    std::string why;
    Read r = Read::record;
    while ((r = examination.next(d)) == Read::record) {
        bool refuse = examination.hasError() || (settings.strict && examination.hasWarning());
        state.refused += late;
        late = 0;
        if (!refuse) {
            Output* to =
                (state.refused > 0 && !settings.skipBad) || state.examineOnly ? nullptr : out;
            if (writeOne(settings.write, examination.kind(d), d, state.first, to, scratch, why)) {
                state.first = false;
                ++state.written;
            } else {
                examination.add(0, Severity::error, "cannot-write",
                                std::string("cannot write this record as ") +
                                    formatName(settings.write.to) + ": " + why);
                refuse = true;
            }
        }
        if (refuse) ++state.refused;
        if (state.limit > 0 && out && !state.examineOnly && out->size() > state.limit) {
            state.limit = 0;
            state.overflow();
        }
    }
    examination.finish();
    state.refused += late;
    summary = examination.summary();
    if (r == Read::error) {
        reason = examination.reason();
        return Outcome::trouble;
    }
    return state.refused > 0 ? Outcome::findings : Outcome::clean;
}

namespace {

// Whether the input can be read a second time: a regular file by name.
bool readableTwice(const std::string& name) {
    std::error_code ec;
    return name != "-" && fs::is_regular_file(name, ec);
}

// Whether standard input and path are the same file.
bool isStandardInput(const std::string& path) {
#ifdef _WIN32
    // The C library's stat gives no file numbers there: the system's file
    // identity tells a file. (Wine gives an inherited handle the volume 0.)
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    const HANDLE standardInput = reinterpret_cast<HANDLE>(_get_osfhandle(0));
    FILE_ID_INFO in{};
    FILE_ID_INFO out{};
    if (standardInput == INVALID_HANDLE_VALUE || GetFileType(standardInput) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(standardInput, FileIdInfo, &in, sizeof in))
        return false;
    const HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandleEx(file, FileIdInfo, &out, sizeof out) != 0;
    CloseHandle(file);
    return known && std::memcmp(&in.FileId, &out.FileId, sizeof in.FileId) == 0 &&
           (in.VolumeSerialNumber == out.VolumeSerialNumber || in.VolumeSerialNumber == 0);
#else
    struct stat in {};
    struct stat out {};
    return fstat(0, &in) == 0 && stat(path.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino && S_ISREG(out.st_mode);
#endif
}

// One run of the command over all its inputs.
class Run {
public:
    Run(const ConvertOptions& o, std::FILE* err) : o_(o), err_(err) {}

    // Converts every input into out (null: examine only), reporting the
    // findings unless report is false. False on trouble, which has been
    // reported. state() may be set up before, for the limit.
    bool pass(Output* out, bool report) {
        if (out) writeHead(o_.settings.write, out->text());
        for (const std::string& name : o_.inputs) {
            std::string reason;
            const std::string shown = shownName(name);
            File file = openData(name, reason);
            if (!file) {
                trouble(err_, shown, reason);
                return false;
            }
            FindingSink sink = [&](const Finding& f) {
                if (!report || (o_.quiet && f.severity == Severity::warning)) return;
                std::fputs((findingLine(shown, f, false) + "\n").c_str(), err_);
            };
            Source source(file.get());
            Summary summary;
            if (convertSource(source, o_.settings, out, state_, sink, summary, reason) ==
                Outcome::trouble) {
                trouble(err_, shown, reason);
                return false;
            }
        }
        if (out && !state_.examineOnly && (state_.refused == 0 || o_.settings.skipBad))
            writeTail(o_.settings.write, !state_.first, out->text());
        if (out) out->written();
        return true;
    }

    ConvertState& state() { return state_; }

private:
    const ConvertOptions& o_;
    std::FILE* err_;
    ConvertState state_;
};

// Standard output, or a device, cannot take back what was written. Output
// is held in memory up to this much; a larger conversion examines its inputs
// to the end first and reads them again to write, or, from a pipe, is
// written as it goes.
constexpr std::size_t holdLimit = std::size_t{8} << 20;

}  // namespace

Outcome convert(const ConvertOptions& o, std::FILE* standardOutput, std::FILE* err) {
    const bool toFile = !o.output.empty() && o.output != "-";
    std::error_code ec;
    if (toFile) {
        for (const std::string& input : o.inputs) {
            if (input == "-" ? isStandardInput(o.output) : fs::equivalent(input, o.output, ec))
                return trouble(err, o.output, "is an input file; write the output to another file");
        }
    }
    // Every input must open before anything is written.
    for (const std::string& input : o.inputs) {
        std::string reason;
        if (!openData(input, reason)) return trouble(err, shownName(input), reason);
    }

    std::unique_ptr<ReplacedFile> replaced;
    std::FILE* file = standardOutput;
    if (toFile) {
        replaced = std::make_unique<ReplacedFile>(o.output);
        if (!replaced->file()) return trouble(err, o.output, replaced->reason());
        file = replaced->file();
    } else {
#ifdef _WIN32
        // The layouts' bytes exactly: line ends as asked, not as text mode
        // makes them.
        std::fflush(file);
        _setmode(_fileno(file), _O_BINARY);
#endif
    }
    const std::string outName = toFile ? o.output : "write error";
    Run run(o, err);
    Outcome outcome = Outcome::clean;
    bool partial = false;  // records before a refused one were written as they came

    if (replaced && replaced->replaces()) {
        // A temporary file: written as the records come, kept only whole.
        Output out(file);
        if (!run.pass(&out, true)) return Outcome::trouble;
        const bool refused = run.state().refused > 0;
        if (refused && !o.settings.skipBad) {
            outcome = Outcome::findings;
        } else {
            if (!out.flush()) return trouble(err, outName, out.reason());
            if (!replaced->commit()) return trouble(err, o.output, replaced->reason());
            outcome = refused ? Outcome::findings : Outcome::clean;
        }
    } else {
        std::string held;
        Output memory(held);
        bool twice = true;
        for (const std::string& input : o.inputs)
            twice = twice && readableTwice(input);
        bool streaming = false;
        ConvertState& state = run.state();
        state.limit = holdLimit;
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
        if (!run.pass(&memory, true)) return Outcome::trouble;
        const bool refused = state.refused > 0;
        if (refused && !o.settings.skipBad) {
            // Held output is dropped; output sent as it went stays.
            if (streaming && !memory.flush()) return trouble(err, outName, memory.reason());
            partial = streaming;
            outcome = Outcome::findings;
        } else {
            if (state.examineOnly) {
                // The inputs were examined whole; now they are written.
                const long long refusedBefore = state.refused;
                state = {};
                Output direct(file);
                if (!run.pass(&direct, false)) return Outcome::trouble;
                if (!direct.flush()) return trouble(err, outName, direct.reason());
                state.refused = refusedBefore;
            } else {
                memory.sendTo(file);
                if (!memory.flush()) return trouble(err, outName, memory.reason());
            }
            outcome = refused ? Outcome::findings : Outcome::clean;
        }
        if (replaced && !replaced->commit()) return trouble(err, o.output, replaced->reason());
    }
    const long long refused = run.state().refused;
    if (refused > 0) {
        const std::string records =
            std::to_string(refused) + (refused == 1 ? " record" : " records");
        std::fputs(("targyak: " +
                    (o.settings.skipBad ? records + " with errors skipped"
                     : partial ? records + " with errors; the records before the first of them "
                                           "were written"
                               : records + " with errors; nothing written") +
                    "\n")
                       .c_str(),
                   err);
    }
    return outcome;
}

}  // namespace targyak
