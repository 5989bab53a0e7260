#include "fixes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>
#include <utility>

#include "console.h"
#include "detect.h"
#include "encoding.h"
#include "replace.h"
#include "source.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace targyak {

namespace {

constexpr std::size_t blockSize = 1 << 16;

std::string_view withoutLineEnd(std::string_view s) {
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// The lines of a C stream, each with its line feed (the last perhaps
// without), read a block at a time.
class LineReader {
public:
    explicit LineReader(std::FILE* in) : in_(in), buffer_(blockSize) {}
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            if (pos_ == end_) {
                end_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
                pos_ = 0;
                if (end_ == 0) return !line.empty();
            }
            const char* p = buffer_.data() + pos_;
            const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end_ - pos_));
            const std::size_t n = lf ? static_cast<std::size_t>(lf - p) + 1 : end_ - pos_;
            line.append(p, n);
            pos_ += n;
            if (lf) return true;
        }
    }

private:
    std::FILE* in_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

std::vector<std::string> splitLines(std::string_view s) {
    std::vector<std::string> lines;
    while (!s.empty()) {
        const std::size_t n = std::min(s.find('\n'), s.size() - 1) + 1;
        lines.emplace_back(s.substr(0, n));
        s.remove_prefix(n);
    }
    return lines;
}

// A unified diff made as the lines go by: the unchanged lines since the
// last change are held (at most 6 inside a hunk, 3 before one), a hunk
// until it ends.
class Differ {
public:
    Differ(const std::string& name, Encoding encoding, Output& out)
        : name_(name), encoding_(encoding), out_(out) {}

    void unchanged(std::string raw) {
        ++oldNo_;
        ++newNo_;
        context_.push_back(std::move(raw));
        if (!open_) {
            if (context_.size() > 3) context_.pop_front();
        } else if (context_.size() > 6) {
            close(3);
            context_.erase(context_.begin(), context_.end() - 3);
        }
    }

    void change(const std::vector<std::string>& old, const std::vector<std::string>& fixed) {
        const auto held = static_cast<long long>(context_.size());
        if (!open_) {
            open_ = true;
            oldStart_ = oldNo_ - held + 1;
            newStart_ = newNo_ - held + 1;
            oldCount_ = 0;
            newCount_ = 0;
        }
        if (!context_.empty()) flushChange();
        addContext(context_.size());
        context_.clear();
        // Changes next to each other are one: their old lines, then their
        // new ones.
        removed_.insert(removed_.end(), old.begin(), old.end());
        added_.insert(added_.end(), fixed.begin(), fixed.end());
        oldCount_ += static_cast<long long>(old.size());
        newCount_ += static_cast<long long>(fixed.size());
        oldNo_ += static_cast<long long>(old.size());
        newNo_ += static_cast<long long>(fixed.size());
    }

    void finish() {
        if (open_) close(std::min<std::size_t>(3, context_.size()));
    }

private:
    void add(char tag, const std::string& raw) {
        std::string t(1, tag);
        t += shownBytes(withoutLineEnd(raw), encoding_);
        hunk_.push_back(std::move(t));
        if (raw.empty() || raw.back() != '\n') hunk_.emplace_back("\\ No newline at end of file");
    }
    void flushChange() {
        for (const std::string& l : removed_)
            add('-', l);
        for (const std::string& l : added_)
            add('+', l);
        removed_.clear();
        added_.clear();
    }
    void addContext(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            add(' ', context_[i]);
        oldCount_ += static_cast<long long>(n);
        newCount_ += static_cast<long long>(n);
    }
    static std::string range(long long start, long long count) {
        // As diff -u writes it: an empty side placed after the line before
        // it, a side of one line without its count.
        if (count == 1) return std::to_string(start);
        return std::to_string(count == 0 ? start - 1 : start) + "," + std::to_string(count);
    }
    void close(std::size_t after) {
        flushChange();
        addContext(after);
        std::string& t = out_.text();
        if (!headed_) t += "--- " + shownText(name_) + "\n+++ " + shownText(name_) + "\n";
        headed_ = true;
        t += "@@ -" + range(oldStart_, oldCount_) + " +" + range(newStart_, newCount_) + " @@\n";
        for (const std::string& l : hunk_) {
            t += l;
            t += '\n';
            out_.written();
        }
        out_.written();
        hunk_.clear();
        open_ = false;
    }

    std::string name_;
    Encoding encoding_;
    Output& out_;
    std::deque<std::string> context_;
    std::vector<std::string> hunk_;
    std::vector<std::string> removed_, added_;  // the change not yet in hunk_
    bool open_ = false;
    bool headed_ = false;
    long long oldNo_ = 0, newNo_ = 0;
    long long oldStart_ = 0, newStart_ = 0, oldCount_ = 0, newCount_ = 0;
};

const char* const changed = "the file changed while it was read";

std::string errorText() {
    return std::strerror(errno != 0 ? errno : EIO);
}

// Copies a C stream to another, or skips its bytes, up to an offset.
class Copier {
public:
    Copier(std::FILE* in, std::FILE* out) : in_(in), out_(out), buffer_(blockSize) {}

    // To offset upTo, or to the end for -1.
    bool to(long long upTo, bool write, std::string& reason) {
        while (upTo < 0 || at_ < upTo) {
            const long long room = static_cast<long long>(buffer_.size());
            const auto want =
                static_cast<std::size_t>(upTo < 0 ? room : std::min(room, upTo - at_));
            const std::size_t n = std::fread(buffer_.data(), 1, want, in_);
            if (n == 0) return ended(upTo, reason);
            if (write && std::fwrite(buffer_.data(), 1, n, out_) != n) {
                reason = errorText();
                return false;
            }
            at_ += static_cast<long long>(n);
        }
        return true;
    }

    // Bytes the caller read itself.
    void moved(long long n) { at_ += n; }

private:
    bool ended(long long upTo, std::string& reason) const {
        if (std::ferror(in_))
            reason = errorText();
        else if (upTo >= 0)
            reason = changed;  // shorter than when it was examined
        return upTo < 0 && !std::ferror(in_);
    }

    std::FILE* in_;
    std::FILE* out_;
    std::vector<char> buffer_;
    long long at_ = 0;
};

}  // namespace

void FixList::take(const Finding& f) {
    if (!f.fix || (!f.fix->safe && !unsafe_)) return;
    // Removals one after another (a million blank lines) are held as one.
    if (!fixes_.empty()) {
        Fix& last = fixes_.back();
        if (f.fix->offset < last.offset) sorted_ = false;
        if (last.text.empty() && f.fix->text.empty() && last.safe == f.fix->safe &&
            f.fix->offset == last.offset + static_cast<long long>(last.length)) {
            last.length += f.fix->length;
            return;
        }
    }
    fixes_.push_back(*f.fix);
}

const std::vector<Fix>& FixList::ordered() {
    if (!sorted_)
        std::stable_sort(fixes_.begin(), fixes_.end(),
                         [](const Fix& a, const Fix& b) { return a.offset < b.offset; });
    sorted_ = true;
    // The first of two that overlap is kept.
    std::vector<Fix> kept;
    long long end = -1;
    unsafeCount_ = 0;
    for (Fix& x : fixes_) {
        if (x.offset < end ||
            (x.offset == end && x.length == 0 && !kept.empty() && kept.back().length == 0))
            continue;
        end = x.offset + static_cast<long long>(x.length);
        if (!x.safe) ++unsafeCount_;
        kept.push_back(std::move(x));
    }
    fixes_ = std::move(kept);
    return fixes_;
}

bool applyFixes(std::FILE* in, const std::vector<Fix>& fixes, std::FILE* out, std::string& reason) {
    Copier copier(in, out);
    for (const Fix& f : fixes) {
        if (!copier.to(f.offset, true, reason)) return false;
        if (std::fwrite(f.text.data(), 1, f.text.size(), out) != f.text.size()) {
            reason = errorText();
            return false;
        }
        if (!copier.to(f.offset + static_cast<long long>(f.length), false, reason)) return false;
    }
    return copier.to(-1, true, reason);
}

std::string appliedTo(std::string_view bytes, const std::vector<Fix>& fixes) {
    std::string s;
    std::size_t at = 0;
    for (const Fix& f : fixes) {
        const auto o = static_cast<std::size_t>(f.offset);
        s += bytes.substr(at, o - at);
        s += f.text;
        at = o + f.length;
    }
    s += bytes.substr(std::min(at, bytes.size()));
    return s;
}

std::string shownBytes(std::string_view line, Encoding encoding) {
    static const char hex[] = "0123456789ABCDEF";
    std::string t;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F) {
            t += static_cast<char>(c);
            continue;
        }
        if (c == '\t') {
            t += "\\t";
            continue;
        }
        // A byte-order mark shows as its bytes in any code page: as
        // letters it would be nothing (UTF-8) or look like a kind's.
        if (line.substr(i, 3) == "\xEF\xBB\xBF") {
            t += "\\xEF\\xBB\\xBF";
            i += 2;
            continue;
        }
        if (c >= 0x80 && encoding == Encoding::utf8) {
            std::size_t n = 1;
            while (i + n < line.size() && n < 4 &&
                   (static_cast<unsigned char>(line[i + n]) & 0xC0) == 0x80)
                ++n;
            if (n > 1 && validUtf8(line.substr(i, n))) {
                // As messages show it: C1 and bidi controls as \uXXXX, for
                // a terminal would act on them.
                appendShown(line.substr(i, n), t);
                i += n - 1;
                continue;
            }
        } else if (c >= 0x80) {
            const char32_t cp = codePoint(encoding, c);
            if (cp != 0xFFFF && cp > 0xA0 && cp != 0xAD) {
                appendCodePoint(cp, t);
                continue;
            }
        }
        t += "\\x";
        t += hex[c >> 4];
        t += hex[c & 15];
    }
    return t;
}

bool diffFixes(std::FILE* in, const std::vector<Fix>& fixes, const std::string& name,
               Encoding encoding, Output& out, std::string& reason) {
    Differ differ(name, encoding, out);
    LineReader lines(in);
    std::string line;
    long long lineStart = 0;
    std::size_t k = 0;
    while (lines.next(line)) {
        const long long lineEnd = lineStart + static_cast<long long>(line.size());
        if (k == fixes.size() || fixes[k].offset >= lineEnd) {
            differ.unchanged(std::move(line));
            lineStart = lineEnd;
            continue;
        }
        // The lines the fixes from k reach, and what they become.
        std::string old = line;
        const std::size_t first = k;
        long long reach = lineEnd;
        for (;;) {
            while (k < fixes.size() &&
                   fixes[k].offset < lineStart + static_cast<long long>(old.size())) {
                reach = std::max(reach, fixes[k].offset + static_cast<long long>(fixes[k].length));
                ++k;
            }
            if (reach <= lineStart + static_cast<long long>(old.size())) break;
            if (!lines.next(line)) break;
            old += line;
        }
        if (reach > lineStart + static_cast<long long>(old.size())) {
            reason = changed;
            return false;
        }
        std::vector<Fix> here(fixes.begin() + static_cast<std::ptrdiff_t>(first),
                              fixes.begin() + static_cast<std::ptrdiff_t>(k));
        for (Fix& f : here)
            f.offset -= lineStart;
        differ.change(splitLines(old), splitLines(appliedTo(old, here)));
        lineStart += static_cast<long long>(old.size());
    }
    if (std::ferror(in)) {
        reason = errorText();
        return false;
    }
    if (k < fixes.size()) {
        reason = changed;
        return false;
    }
    differ.finish();
    return true;
}

namespace {

// The findings and summary of what is left, as check reports them.
Outcome reportLeft(std::FILE* file, const ExamineSettings& examine, const CheckSettings& settings,
                   const std::string& shown, Output& out, std::string& reason) {
    Source source(file);
    Summary summary;
    const FindingSink print = printer(shown, settings, out);
    const Outcome o = checkSource(source, examine, settings.strict, print, summary, reason);
    if (o != Outcome::trouble) {
        out.text() += summaryLine(shown, summary, settings.json) + '\n';
        out.written();
    }
    return o;
}

// Standard input, or a named file that is not a regular one, copied into a
// temporary file, which can be read twice.
File copied(std::FILE* in, std::string& reason) {
    std::string folder;
    File t(temporaryFile(folder));
    if (!t) {
        reason = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
        return t;
    }
    if (!applyFixes(in, {}, t.get(), reason) || std::fflush(t.get()) != 0) return nullptr;
    std::rewind(t.get());
    return t;
}

const char* const notRegular = "not a regular file: it cannot be fixed in place";

// The file --fix replaces, opened without waiting: a FIFO with no writer
// would hold open() until one came. What is not a regular file is refused.
File openToFix(const std::string& name, std::string& reason) {
#ifdef _WIN32
    return openData(name, reason);
#else
    std::error_code ec;
    if (std::filesystem::is_directory(name, ec)) return openData(name, reason);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        reason = S_ISREG(st.st_mode) ? std::strerror(errno) : notRegular;
        close(fd);
        return nullptr;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is the way to ask
    const int flags = fcntl(fd, F_GETFL);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is the way to ask
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    File file(fdopen(fd, "rb"));  // NOLINT(cppcoreguidelines-owning-memory)
    if (!file) {
        reason = std::strerror(errno);
        close(fd);
    }
    return file;
#endif
}

bool regular(std::FILE* f) {
#ifdef _WIN32
    (void)f;
    return true;
#else
    struct stat st {};
    return fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

std::string fixedLine(const std::string& shown, long long count, long long unsafe, bool json) {
    if (json)
        return "{\"file\":" + jsonString(shown) + ",\"fixed\":" + std::to_string(count) +
               ",\"unsafe\":" + std::to_string(unsafe) + "}";
    std::string t =
        shown + ": " + std::to_string(count) + (count == 1 ? " fix" : " fixes") + " applied";
    if (unsafe > 0)
        t += unsafe == count ? (count == 1 ? ", an unsafe one" : ", all unsafe")
                             : ", " + std::to_string(unsafe) + " of them unsafe";
    return t;
}

// A folded finding has no fix: the examinations that look for fixes fold
// only past 10,000 findings of a code (memory stays bounded; a file with
// more is fixed as far as that goes), or, with --max-findings 0, never.
ExamineSettings forFixes(const ExamineSettings& examine) {
    ExamineSettings s = examine;
    if (s.maxFindings > 0) s.maxFindings = std::max<long long>(s.maxFindings, 10000);
    return s;
}

// Examines file, with the settings detected as check does, taking the
// fixes of its findings into list.
bool findFixes(std::FILE* file, const CheckSettings& settings, const std::string& shown,
               ExamineSettings& examine, FixList& list, Output& out, std::FILE* err,
               std::string& reason) {
    Source source(file);
    std::string detected;
    if ((settings.detectLayout || settings.detectEncoding) &&
        !detectSettings(source, settings.detectLayout, settings.detectEncoding, examine,
                        detected)) {
        reason = detected;
        return false;
    }
    if (!detected.empty()) {
        out.flush();
        writeText(err, "targyak: " + shown + ": " + detected + "\n");
    }
    const ExamineSettings all = forFixes(examine);
    Summary summary;
    return checkSource(
               source, all, settings.strict, [&](const Finding& f) { list.take(f); }, summary,
               reason) != Outcome::trouble;
}

// The edits of several rounds of fixes as edits of the first round's file:
// spans of its bytes (o, oLength) and of the last round's (f, fLength) that
// they became, in file order.
class Composed {
public:
    // A round's fixes, in file order, offsets in the file the round fixed.
    void add(const std::vector<Fix>& round) {
        // From the last, so that the spans before each are still in its
        // round's places.
        for (auto g = round.rbegin(); g != round.rend(); ++g)
            add(*g);
    }

    // The edits, their texts read from the last round's file.
    bool fixes(std::FILE* last, std::vector<Fix>& edits, std::string& reason) const {
        Copier skip(last, nullptr);
        for (const Span& s : spans_) {
            if (!skip.to(s.f, false, reason)) return false;
            std::string text(static_cast<std::size_t>(s.fLength), '\0');
            if (std::fread(text.data(), 1, text.size(), last) != text.size()) {
                reason = changed;
                return false;
            }
            skip.moved(s.fLength);
            edits.push_back({s.o, static_cast<std::size_t>(s.oLength), std::move(text), true});
        }
        return true;
    }

private:
    struct Span {
        long long o, oLength, f, fLength;
        long long fEnd() const { return f + fLength; }
    };

    void add(const Fix& g) {
        const long long gs = g.offset;
        const long long ge = gs + static_cast<long long>(g.length);
        const long long grow = static_cast<long long>(g.text.size()) - (ge - gs);
        // The spans g meets or touches are merged with it.
        auto i = std::lower_bound(spans_.begin(), spans_.end(), gs,
                                  [](const Span& s, long long at) { return s.fEnd() < at; });
        auto j = i;
        while (j != spans_.end() && j->f <= ge)
            ++j;
        Span merged{};
        if (i == j) {
            // Between spans the two files differ by what the span before
            // grew.
            const long long shift =
                i == spans_.begin() ? 0 : (i - 1)->fEnd() - ((i - 1)->o + (i - 1)->oLength);
            merged = {gs - shift, ge - gs, gs, ge - gs + grow};
        } else {
            const Span& last = *(j - 1);
            const long long fs = std::min(gs, i->f);
            const long long fe = std::max(ge, last.fEnd());
            const long long os = i->o - (i->f - fs);
            const long long oe = last.o + last.oLength + (fe - last.fEnd());
            merged = {os, oe - os, fs, fe - fs + grow};
        }
        auto at = spans_.insert(spans_.erase(i, j), merged);
        for (++at; at != spans_.end(); ++at)
            at->f += grow;
    }

    std::vector<Span> spans_;
};

constexpr int mostRounds = 4;

// The fixes applied round after round (a fix can uncover another: the line
// a run-on took, once it is a record of its own), at most mostRounds, each
// round's file examined again; last is the fixed file, edits what the
// rounds changed in file.
struct Rounds {
    File last;
    std::vector<Fix> edits;
    long long count = 0;
    long long unsafe = 0;
};

bool fixRounds(std::FILE* file, FixList& first, const ExamineSettings& examine,
               const CheckSettings& settings, Rounds& r, std::string& reason) {
    Composed composed;
    const ExamineSettings all = forFixes(examine);
    std::vector<Fix> fixes = first.ordered();
    long long unsafe = first.unsafeCount();
    std::FILE* current = file;
    for (int round = 0; round < mostRounds && !fixes.empty(); ++round) {
        std::string folder;
        File next(temporaryFile(folder));
        if (!next) {
            reason = "cannot make a temporary file in " + folder + ": " + std::strerror(errno);
            return false;
        }
        if (!applyFixes(current, fixes, next.get(), reason) || std::fflush(next.get()) != 0)
            return false;
        composed.add(fixes);
        r.count += static_cast<long long>(fixes.size());
        r.unsafe += unsafe;
        r.last = std::move(next);
        current = r.last.get();
        std::rewind(current);
        FixList again(settings.unsafeFixes);
        Source source(current);
        Summary summary;
        if (checkSource(
                source, all, settings.strict, [&](const Finding& f) { again.take(f); }, summary,
                reason) == Outcome::trouble)
            return false;
        std::rewind(current);
        fixes = again.ordered();
        unsafe = again.unsafeCount();
    }
    if (!composed.fixes(current, r.edits, reason)) return false;
    std::rewind(current);
    return true;
}

// The fixed file in place of name, which must still be the file examined;
// then what is left reported.
Outcome replaceFixed(const std::string& name, const Seen& examined, Rounds& rounds,
                     const ExamineSettings& examine, const CheckSettings& settings, Output& out,
                     std::FILE* err, std::string& reason, std::string& about) {
    const std::string shown = shownName(name);
    const std::string fixed = fixedLine(shown, rounds.count, rounds.unsafe, settings.json) + '\n';
    ReplacedFile replaced(name);
    if (!replaced.file()) {
        reason = replaced.reason();
        // A folder that takes no new file is named, as -o names it.
        if (replaced.about() != name) about = replaced.about();
        return Outcome::trouble;
    }
    if (!applyFixes(rounds.last.get(), {}, replaced.file(), reason)) return Outcome::trouble;
    if (settings.beforeReplacing) settings.beforeReplacing();
    // Lines another program added meanwhile, or a file saved in its place,
    // are never lost to the fixed old content.
    if (!replaced.commit(&examined)) {
        reason =
            replaced.changed() ? "changed while it was fixed; nothing written" : replaced.reason();
        return Outcome::trouble;
    }
    out.write(fixed);
    if (!replaced.attributesLost().empty()) {
        out.flush();
        writeText(err, "targyak: " + shown + ": fixed without its extended attributes " +
                           replaced.attributesLost() + "\n");
    }
    // What is left, in the bytes written: the name may lead elsewhere now
    // (/dev/stdin, the old file's descriptor).
    std::rewind(rounds.last.get());
    return reportLeft(rounds.last.get(), examine, settings, shown, out, reason);
}

Outcome fixOne(const std::string& name, const CheckSettings& settings, Output& out, std::FILE* err,
               std::string& reason, std::string& about) {
    const std::string shown = shownName(name);
    const bool diff = settings.fixes == CheckSettings::Fixes::diff;
    const bool standard = name == "-";
    File file = standard || diff ? openData(name, reason) : openToFix(name, reason);
    if (!file) return Outcome::trouble;
    if (standard || !regular(file.get())) {
        if (!standard && !diff) {
            reason = notRegular;
            return Outcome::trouble;
        }
        file = copied(file.get(), reason);
        if (!file) return Outcome::trouble;
    }
    // The file examined: the one the fixed file may replace.
    const Seen examined = seenOf(file.get());
    ExamineSettings examine = settings.examine;
    FixList list(settings.unsafeFixes);
    if (!findFixes(file.get(), settings, shown, examine, list, out, err, reason))
        return Outcome::trouble;
    std::rewind(file.get());
    if (list.ordered().empty()) {
        if (diff) return Outcome::clean;
        return reportLeft(file.get(), examine, settings, shown, out, reason);
    }
    Rounds rounds;
    if (!fixRounds(file.get(), list, examine, settings, rounds, reason)) return Outcome::trouble;
    std::rewind(file.get());
    if (diff)
        return diffFixes(file.get(), rounds.edits, shown, examine.encoding, out, reason)
                   ? Outcome::findings
                   : Outcome::trouble;
    const std::string fixed = fixedLine(shown, rounds.count, rounds.unsafe, settings.json) + '\n';
    if (standard) {
        // The fixed file to standard output, the report to standard error.
        out.flush();
#ifdef _WIN32
        // The file's bytes exactly: its line ends as they are, not as text
        // mode makes them.
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        if (!applyFixes(rounds.last.get(), {}, stdout, reason)) return Outcome::trouble;
        std::rewind(rounds.last.get());
        Output report(err);
        report.asText();
        report.write(fixed);
        const Outcome o = reportLeft(rounds.last.get(), examine, settings, shown, report, reason);
        report.flush();
        return o;
    }
    // Closed before the fixed file takes its place: Windows renames no file
    // over one that is open.
    file.reset();
    return replaceFixed(name, examined, rounds, examine, settings, out, err, reason, about);
}

}  // namespace

Outcome fixFiles(const std::vector<std::string>& files, const CheckSettings& settings, Output& out,
                 std::FILE* err) {
    Outcome worst = Outcome::clean;
    for (const std::string& name : files) {
        std::string reason;
        std::string about = name;
        const Outcome o = fixOne(name, settings, out, err, reason, about);
        if (o == Outcome::trouble) {
            const std::string shown = shownName(about);
            if (settings.json) {
                out.text() +=
                    "{\"file\":" + jsonString(shown) + ",\"trouble\":" + jsonString(reason) + "}\n";
                out.written();
            }
            out.flush();
            std::string message = "targyak: ";
            message += shown;
            message += ": ";
            message += reason;
            message += '\n';
            writeText(err, message);
        }
        worst = worse(worst, o);
    }
    return worst;
}

}  // namespace targyak
