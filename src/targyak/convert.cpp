#include "convert.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <ios>
#include <istream>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <hello/records.h>

#include "output.h"
#include "source.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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

// The length of a fixed-column kind without its trailing blanks. A full
// column of 10, the usual case, is measured without a branch a byte: the
// number of blanks varies from line to line and would be mispredicted.
std::size_t withoutPadding(const std::string& faj) {
    std::size_t n = faj.size();
    if (n == 10) {
        unsigned filled = 0;  // bit i: byte i is not a blank
        for (unsigned i = 0; i < 10; ++i)
            filled |= static_cast<unsigned>(faj[i] != ' ') << i;
        // The highest bit set, plus one: the length up to the last non-blank.
        return filled == 0 ? 0 : 32 - static_cast<std::size_t>(__builtin_clz(filled));
    }
    while (n > 0 && faj[n - 1] == ' ')
        --n;
    return n;
}

// The file the output is written to before it is renamed to its name: in
// the same folder (a rename never crosses file systems), hidden, removed
// again unless kept.
class Temporary {
public:
    explicit Temporary(std::string target) : target_(std::move(target)) {
        fs::path t(target_);
        std::mt19937 random(
            static_cast<unsigned>(std::random_device{}()) ^
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            path_ = t.parent_path() / ("." + t.filename().string() + "." +
                                       std::to_string(random() % 1000000) + ".tmp");
            std::error_code ec;
            if (fs::exists(path_, ec)) continue;
            // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): file_ owns it
            file_.reset(std::fopen(path_.string().c_str(), "wb"));
            if (!file_) {
                error_ = errno;
                break;
            }
        }
    }
    ~Temporary() {
        file_.reset();
        if (!kept_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    Temporary(Temporary&&) = delete;
    Temporary& operator=(Temporary&&) = delete;

    std::FILE* file() const { return file_.get(); }
    std::string reason() const { return std::strerror(error_ != 0 ? error_ : EEXIST); }

    // Closes the file and gives it the target's name; false, with reason set,
    // when that fails.
    bool keep(std::string& reason) {
        errno = 0;
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): released from file_
        if (std::fclose(file_.release()) != 0) {
            reason = std::strerror(errno != 0 ? errno : EIO);
            return false;
        }
        std::error_code ec;
        fs::rename(path_, target_, ec);
        if (ec) {
            reason = ec.message();
            return false;
        }
        kept_ = true;
        return true;
    }

private:
    std::string target_;
    fs::path path_;
    File file_;
    int error_ = 0;
    bool kept_ = false;
};

Outcome trouble(std::FILE* err, const std::string& name, const std::string& reason) {
    std::fputs(("targyak: " + name + ": " + reason + "\n").c_str(), err);
    return Outcome::trouble;
}

// One run of convert: the input read record by record, each written to out
// until one is refused; after that the rest are only tried, to report them.
class Conversion {
public:
    Conversion(const ConvertOptions& o, std::FILE* input, std::FILE* output, std::FILE* err)
        : o_(o),
          shown_(o.input == "-" ? "(standard input)" : o.input),
          source_(input),
          in_(&source_),
          out_(output),
          err_(err) {}

    Outcome run() {
        writeHead(o_.write, out_.text());
        for (;;) {
            Read r = readRecord(source_, in_, o_.layout, d_);
            if (r == Read::end || r == Read::ctrlZ) break;
            if (r == Read::error) return readError();
            if (!take(r == Read::shortLine)) {
                ++refused_;
                std::fputs(("targyak: " + shown_ + ":" + std::to_string(source_.recordLine()) +
                            ": cannot write this record as " + formatName(o_.write.to) + ": " +
                            why_ + "\n")
                               .c_str(),
                           err_);
                continue;
            }
            first_ = false;
            if (refused_ == 0) {
                out_.written();
                if (out_.failed()) return Outcome::trouble;
            }
        }
        if (refused_ > 0) return Outcome::findings;
        writeTail(o_.write, !first_, out_.text());
        return out_.flush() ? Outcome::clean : Outcome::trouble;
    }

    Output& output() { return out_; }

private:
    Outcome readError() {
        int e = source_.readError() != 0 ? source_.readError() : EIO;
        return trouble(
            err_, shown_,
            "read error at line " + std::to_string(source_.recordLine()) + ": " + std::strerror(e));
    }

    // Writes the record read, or sets why_ and returns false.
    bool take(bool shortLine) {
        if (shortLine) {
            std::string_view line = source_.record();
            if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            why_ = "the line has " + std::to_string(line.size()) +
                   " characters, a record needs at least 16";
            return false;
        }
        // The kind's trailing blanks are the fixed column's padding.
        if (o_.layout == Layout::fixed) d_.faj.resize(withoutPadding(d_.faj));
        discarded_.clear();
        return writeRecord(o_.write, d_, first_, refused_ == 0 ? out_.text() : discarded_, why_);
    }

    const ConvertOptions& o_;
    const std::string shown_;
    Source source_;
    std::istream in_;
    Output out_;
    std::FILE* err_;
    adat d_;
    bool first_ = true;
    long long refused_ = 0;
    std::string why_;
    std::string discarded_;
};

}  // namespace

Outcome convert(const ConvertOptions& o, std::FILE* standardOutput, std::FILE* err) {
    const std::string shown = o.input == "-" ? "(standard input)" : o.input;
    const bool toFile = !o.output.empty() && o.output != "-";
    std::error_code ec;
    if (toFile && o.input != "-" && fs::equivalent(o.input, o.output, ec))
        return trouble(err, o.output, "is the input file; write the output to another file");
    if (toFile && fs::is_directory(o.output, ec)) return trouble(err, o.output, "is a folder");

    std::string reason;
    File in = openData(o.input, reason);
    if (!in) return trouble(err, shown, reason);

    std::unique_ptr<Temporary> temporary;
    std::FILE* outFile = standardOutput;
    if (toFile) {
        temporary = std::make_unique<Temporary>(o.output);
        if (!temporary->file()) return trouble(err, o.output, temporary->reason());
        outFile = temporary->file();
    } else {
#ifdef _WIN32
        // The layouts' bytes exactly: line ends as asked, not as text mode
        // makes them.
        std::fflush(outFile);
        _setmode(_fileno(outFile), _O_BINARY);
#endif
    }
    Conversion conversion(o, in.get(), outFile, err);
    Outcome outcome = conversion.run();
    Output& out = conversion.output();
    if (out.failed())
        return toFile ? trouble(err, o.output, out.reason())
                      : trouble(err, "write error", out.reason());
    if (outcome == Outcome::findings && !toFile) {
        // Standard output gets the records before the first refused one.
        if (!out.flush()) return trouble(err, "write error", out.reason());
    }
    if (outcome == Outcome::clean && temporary && !temporary->keep(reason))
        return trouble(err, o.output, reason);
    return outcome;
}

}  // namespace targyak
