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
    explicit Temporary(const std::string& target) : target_(target) {
        fs::path t(target);
        std::mt19937 random(
            static_cast<unsigned>(std::random_device{}()) ^
            static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            path_ = t.parent_path() / ("." + t.filename().string() + "." +
                                       std::to_string(random() % 1000000) + ".tmp");
            std::error_code ec;
            if (fs::exists(path_, ec)) continue;
            file_ = std::fopen(path_.string().c_str(), "wb");
            if (!file_) {
                error_ = errno;
                break;
            }
        }
    }
    ~Temporary() {
        if (file_) std::fclose(file_);
        if (!kept_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    std::FILE* file() const { return file_; }
    int error() const { return error_; }

    // Closes the file and gives it the target's name; false, with reason set,
    // when that fails.
    bool keep(std::string& reason) {
        std::FILE* f = file_;
        file_ = nullptr;
        errno = 0;
        if (std::fclose(f) != 0) {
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
    std::FILE* file_ = nullptr;
    int error_ = 0;
    bool kept_ = false;
};

}  // namespace

Outcome convert(const ConvertOptions& o, std::FILE* standardOutput, std::FILE* err) {
    const std::string shown = o.input == "-" ? "(standard input)" : o.input;
    auto trouble = [err](const std::string& name, const std::string& reason) {
        std::fprintf(err, "targyak: %s: %s\n", name.c_str(), reason.c_str());
        return Outcome::trouble;
    };
    const bool toFile = !o.output.empty() && o.output != "-";
    std::error_code ec;
    if (toFile && o.input != "-" && fs::equivalent(o.input, o.output, ec))
        return trouble(o.output, "is the input file; write the output to another file");
    if (toFile && fs::is_directory(o.output, ec)) return trouble(o.output, "is a folder");

    std::string reason;
    std::FILE* in = openData(o.input, reason);
    if (!in) return trouble(shown, reason);
    struct Closer {
        std::FILE* f;
        ~Closer() {
            if (f != stdin) std::fclose(f);
        }
    } closeInput{in};

    std::unique_ptr<Temporary> temporary;
    std::FILE* outFile = standardOutput;
    if (toFile) {
        temporary = std::make_unique<Temporary>(o.output);
        if (!temporary->file())
            return trouble(o.output,
                           std::strerror(temporary->error() != 0 ? temporary->error() : EEXIST));
        outFile = temporary->file();
    } else {
#ifdef _WIN32
        // The layouts' bytes exactly: line ends as asked, not as text mode makes them.
        std::fflush(outFile);
        _setmode(_fileno(outFile), _O_BINARY);
#endif
    }
    Output out(outFile);
    auto writeError = [&]() {
        return toFile ? trouble(o.output, out.reason()) : trouble("write error", out.reason());
    };

    Source source(in);
    std::istream is(&source);
    adat d;
    Statusz s = norm;
    bool first = true;
    long long refused = 0;
    std::string why, discarded;
    auto readError = [&]() {
        int e = source.readError() != 0 ? source.readError() : EIO;
        return trouble(shown, "read error at line " + std::to_string(source.recordLine()) + ": " +
                                  std::strerror(e));
    };

    writeHead(o.write, out.text());
    for (;;) {
        source.markRecord();
        int next;
        try {
            next = source.sgetc();
        } catch (const std::ios_base::failure&) {
            return readError();
        }
        // Where a record would start, Ctrl-Z ends the input for the readers.
        if (next == std::char_traits<char>::eof() || next == 0x1A) break;
        bool shortLine = false;
        try {
            if (o.layout == Layout::fixed)
                fread(is, s, d);
            else
                xread(is, s, d);
        } catch (const std::out_of_range&) {
            shortLine = true;
        } catch (const std::ios_base::failure&) {
            return readError();
        }
        if (is.bad() || source.readError() != 0) return readError();
        if (s == abnorm && !shortLine) break;

        bool written;
        if (shortLine) {
            std::string_view line = source.record();
            if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            why = "the line has " + std::to_string(line.size()) +
                  " characters, a record needs at least 16";
            written = false;
        } else {
            if (o.layout == Layout::fixed) {
                // The kind's trailing blanks are the column's padding.
                d.faj.resize(withoutPadding(d.faj));
            }
            discarded.clear();
            written = writeRecord(o.write, d, first, refused == 0 ? out.text() : discarded, why);
        }
        if (!written) {
            ++refused;
            std::fprintf(err, "targyak: %s:%lld: cannot write this record as %s: %s\n",
                         shown.c_str(), source.recordLine(), formatName(o.write.to), why.c_str());
            continue;
        }
        first = false;
        if (refused == 0) {
            out.written();
            if (out.failed()) return writeError();
        }
    }
    if (refused > 0) {
        // Standard output gets the records before the first refused one.
        if (!toFile) out.flush();
        return Outcome::findings;
    }
    writeTail(o.write, !first, out.text());
    if (!out.flush()) return writeError();
    if (temporary && !temporary->keep(reason)) return trouble(o.output, reason);
    return Outcome::clean;
}

}  // namespace targyak
