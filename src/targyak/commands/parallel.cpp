// std::thread, not a library: the parts are few and large (a pool as wide as
// the cores, an index to take the next part, a condition variable for the
// merge), so a task library's scheduling would buy nothing, and the
// standard library builds for every target (the 32-bit Windows build uses
// the POSIX thread model of MinGW-w64).

#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace targyak {

int coresAvailable() {
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// Below this a file is read by one thread: starting the pool and opening
// the file again for each part costs about what the parts save (measured:
// a 4 MiB file's check takes 11 ms on 8 threads, 17 ms on one).
constexpr long long threshold = 4LL << 20;
// Small enough that the parts waiting for the merge stay in the processor's
// shared cache, where its write reads them fastest (convert of 229 MB on 8
// threads: 127 ms in parts of 1 MB, 153 ms in parts of 7 MB).
constexpr long long mostPart = 2LL << 20;
constexpr long long leastPart = 1LL << 20;
// The most parts a file is split into, whatever part size a test asks for
// (TARGYAK_CHUNK_BYTES of 1 on 200 MB would be 200 million of them).
constexpr long long mostParts = 1LL << 16;

// The threads an address-space limit leaves room for: each takes its
// stack and, at its first allocation, a malloc arena of 64 MiB of address
// space; where they no longer fit, every allocation asks the system again,
// and the parts crawl.
int usableJobs(int jobs) {
#ifndef _WIN32
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const auto room = static_cast<long long>(limit.rlim_cur / (std::size_t{128} << 20));
        return static_cast<int>(std::min<long long>(jobs, room - 1));
    }
#endif
    return jobs;
}

bool seekTo(std::FILE* f, long long offset) {
#ifdef _WIN32
    return _fseeki64(f, offset, SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// The first line start at or after offset: past the next line feed from
// offset - 1; the end of the file when there is none.
long long lineStartFrom(std::FILE* f, long long offset, long long size) {
    if (offset <= 0) return 0;
    if (offset >= size || !seekTo(f, offset - 1)) return size;
    std::vector<char> block(std::size_t{1} << 16);
    long long at = offset - 1;
    for (;;) {
        const std::size_t n = std::fread(block.data(), 1, block.size(), f);
        if (n == 0) return size;
        if (const void* lf = std::memchr(block.data(), '\n', n))
            return std::min(size, at + (static_cast<const char*>(lf) - block.data()) + 1);
        at += static_cast<long long>(n);
    }
}

bool lateCode(const char* code) {
    return std::strcmp(code, "maybe-utf8") == 0 || std::strcmp(code, "ctrl-z") == 0;
}

// A finding of a part as it sent it: lines from the part's first line,
// fixes' offsets from its first byte. dropped: not sent, as another stands
// at its place, but counted among its code's.
struct Event {
    Finding finding;
    bool dropped;
};

struct Part {
    long long start = 0;
    long long limit = 0;   // where the next part starts; the last reads to the end
    Seen expected;         // the file the run opened, which the part must read
    bool foreign = false;  // the name led to another file (one put in its place)
    File file;
    std::unique_ptr<Source> source;
    std::unique_ptr<Examination> exam;
    std::unique_ptr<RecordWork> work;
    std::vector<Event> events;
    bool more = false;         // events came since the examination loop looked
    Read read = Read::record;  // how it stopped: Read::record at its limit
    bool stopped = false;      // its work ended the run, or the run was called off
    // Its last record went on too far past its limit (a space-separated
    // kind of a file's worth of line feeds), or it could not be examined
    // (memory ran out): it is examined again by the part before.
    bool unsound = false;
    long long lateAtEnd = 0;  // such findings sent with the end of the input
    long long end = 0;        // the offset where its records stopped
    long long lineFeeds = 0;  // in [start, end)
    Summary summary;          // when it stopped
    std::vector<Folds::Code> folds;
    bool done = false;
    // Set by the merge: the line feeds before start, and each code's
    // findings before start.
    long long lines = 0;
    std::vector<std::pair<const char*, long long>> base;
};

// Reads a part's records, from its first byte to the first record that
// starts at or after its limit, reading at most overrun bytes past it.
void examineRecords(Part& p, const std::string& name, const ExamineSettings& settings, PartJob& job,
                    const std::atomic<bool>& cancel, long long overrun) {
    p.file.reset(std::fopen(name.c_str(), "rb"));  // NOLINT(cppcoreguidelines-owning-memory)
    if (p.file && !seenOf(p.file.get()).sameFile(p.expected)) {
        p.foreign = true;
        return;
    }
    if (!p.file || !seekTo(p.file.get(), p.start)) {
        p.unsound = true;
        return;
    }
    p.source = std::make_unique<Source>(p.file.get());
    if (p.limit != LLONG_MAX) p.source->endAt(p.limit - p.start + overrun);
    Part* part = &p;
    p.exam = std::make_unique<Examination>(*p.source, settings, [part](const Finding& f) {
        part->events.push_back({f, false});
        part->more = true;
    });
    p.exam->onDropped([part](const Finding& f) {
        part->events.push_back({f, true});
        part->more = true;
    });
    if (p.start > 0) p.exam->startInMiddle();
    p.work = job.part(p.start == 0);
    // Held here, not reached through p for each record: the findings' sink
    // changes p.events, so the compiler would load them all again.
    Source& source = *p.source;
    Examination& exam = *p.exam;
    RecordWork& work = *p.work;
    const long long length = p.limit - p.start;
    adat d;
    std::size_t sent = p.events.size();
    while (source.position() < length) {
        if (cancel.load(std::memory_order_relaxed)) {
            p.stopped = true;
            break;
        }
        const Read read = exam.next(d);
        long long late = 0;
        if (p.more) {
            p.more = false;
            for (std::size_t i = sent; i < p.events.size(); ++i)
                if (!p.events[i].dropped && lateCode(p.events[i].finding.code)) ++late;
            sent = p.events.size();
        }
        p.read = read;
        if (read != Read::record) {
            p.lateAtEnd = late;  // the Ctrl-Z's warning
            break;
        }
        if (!work.record(exam, d, late)) {
            p.stopped = true;
            break;
        }
        // The work's own findings (convert's) are not the next record's.
        if (p.more) {
            p.more = false;
            sent = p.events.size();
        }
    }
    p.end = p.start + p.source->position();
    p.lineFeeds = p.source->lineFeedsHandedOut();
    p.summary = p.exam->summary();
    p.folds = p.exam->folds().codes();
    p.unsound = p.source->metEnd();
}

void examinePart(Part& p, const std::string& name, const ExamineSettings& settings, PartJob& job,
                 const std::atomic<bool>& cancel, long long overrun) {
    try {
        examineRecords(p, name, settings, job, cancel, overrun);
    } catch (...) {
        // Whatever went wrong goes wrong again, if it must, where one
        // examination meets it.
        p.unsound = true;
        p.events = {};
    }
}

void add(Summary& to, const Summary& s, const Summary& less = {}) {
    to.records += s.records - less.records;
    to.errors += s.errors - less.errors;
    to.warnings += s.warnings - less.warnings;
}

// The parts' findings folded again as one examination's: a code's
// findings, numbered across the file, past the limit are counted.
class Refold {
public:
    Refold(long long most, const FindingSink& sink, Summary& summary)
        : most_(most), sink_(sink), summary_(summary) {}

    // What a part begins with: each code's findings before it.
    std::vector<std::pair<const char*, long long>> base() const {
        std::vector<std::pair<const char*, long long>> b;
        b.reserve(codes_.size());
        for (const Code& c : codes_)
            b.emplace_back(c.code.code, c.code.seen);
        return b;
    }

    // The codes of a part, in the order they first came in it.
    void codesOf(const std::vector<Folds::Code>& folds) {
        for (const Folds::Code& c : folds)
            find(c.code);
    }

    // A part's findings, in order: those of a record together, so that
    // the record's first error kept gets the hint (Finding::hint). Unless
    // whole, the last record's wait for the rest (the UTF-8 guess may hold
    // them back).
    void events(const Part& p, std::vector<Event>& more, bool whole) {
        std::vector<Event> events = std::move(pending_);
        pending_.clear();
        for (Event& e : more)
            events.push_back(std::move(e));
        more.clear();
        for (std::size_t i = 0; i < events.size();) {
            std::size_t j = i + 1;
            const long long record = events[i].finding.record;
            while (record != 0 && j < events.size() && events[j].finding.record == record)
                ++j;
            if (j == events.size() && !whole && record != 0) {
                pending_.assign(
                    std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(i)),
                    std::make_move_iterator(events.end()));
                return;
            }
            Event* hinted = nullptr;
            for (std::size_t k = i; k < j; ++k) {
                Event& e = events[k];
                if (!e.finding.hint.empty() && kept(p, e.finding) &&
                    (!hinted || e.finding.order < hinted->finding.order))
                    hinted = &e;
            }
            if (hinted) hinted->finding.message += hinted->finding.hint;
            for (std::size_t k = i; k < j; ++k)
                event(p, std::move(events[k]));
            i = j;
        }
    }

    bool kept(const Part& p, const Finding& f) const {
        return most_ <= 0 || f.seen == 0 || before(p, f.code) + f.seen <= most_;
    }

    void event(const Part& p, Event e) {
        Finding& f = e.finding;
        f.line += p.lines;
        if (f.fix) f.fix->offset += p.start;
        // One finding a place, the first not folded: where a part showed
        // one that the findings before it fold, the next at that place
        // shows instead (one examination never kept the folded one there).
        // The dropped ones of a place come after the one it showed, also
        // where the UTF-8 guess held them back.
        const bool samePlace = f.line == placeLine_ && f.column == placeColumn_;
        if (!samePlace) {
            placeLine_ = f.line;
            placeColumn_ = f.column;
            placeShown_ = false;
            placeFolded_ = false;
        }
        const auto show = [&] {
            if (!e.dropped) {
                sink_(f);
            } else if (placeFolded_ && !placeShown_) {
                ++(f.severity == Severity::error ? summary_.errors : summary_.warnings);
                sink_(f);
            } else {
                return;
            }
            placeShown_ = true;
        };
        if (most_ <= 0 || f.seen == 0) {
            show();
            return;
        }
        const long long number = before(p, f.code) + f.seen;
        if (number <= most_) {
            show();
            return;
        }
        Code& c = find(f.code);
        if (!e.dropped) placeFolded_ = true;
        if (e.dropped) ++(f.severity == Severity::error ? summary_.errors : summary_.warnings);
        ++c.code.folded;
        if (f.severity == Severity::error) c.code.severity = Severity::error;
        if (number < c.firstNumber) {
            c.firstNumber = number;
            c.code.first = Finding{};
            c.code.first.line = f.line;
            c.code.first.column = f.column;
        }
        c.code.lastLine = std::max(c.code.lastLine, f.line);
    }

    // A part's own folded ones, those after had (each code's folded count
    // already taken in), and the codes' counts at its end.
    void folded(const Part& p, const std::vector<Folds::Code>& folds,
                const std::vector<Folds::Code>& had) {
        for (const Folds::Code& k : folds) {
            Code& c = find(k.code);
            const long long start = before(p, k.code);
            long long already = 0;
            for (const Folds::Code& h : had)
                if (std::strcmp(h.code, k.code) == 0) already = h.folded;
            if (k.folded > already) {
                c.code.folded += k.folded - already;
                if (k.severity == Severity::error) c.code.severity = Severity::error;
                const long long number = start + most_ + 1;
                if (already == 0 && number < c.firstNumber) {
                    c.firstNumber = number;
                    c.code.first = k.first;
                    c.code.first.line += p.lines;
                }
                c.code.lastLine = std::max(c.code.lastLine, k.lastLine + p.lines);
            }
            c.code.seen = start + k.seen;
        }
    }

    std::vector<Finding> lines() const {
        std::vector<Folds::Code> codes;
        codes.reserve(codes_.size());
        for (const Code& c : codes_)
            codes.push_back(c.code);
        return Folds::lines(codes);
    }

private:
    struct Code {
        Folds::Code code;
        long long firstNumber = LLONG_MAX;
    };

    Code& find(const char* code) {
        for (Code& c : codes_)
            if (c.code.code == code || std::strcmp(c.code.code, code) == 0) return c;
        codes_.emplace_back();
        codes_.back().code.code = code;
        return codes_.back();
    }

    static long long before(const Part& p, const char* code) {
        for (const auto& b : p.base)
            if (b.first == code || std::strcmp(b.first, code) == 0) return b.second;
        return 0;
    }

    long long most_;
    // The place of the last finding, whether one was shown there, and
    // whether the one a part showed there was folded.
    long long placeLine_ = 0, placeColumn_ = 0;
    bool placeShown_ = false;
    bool placeFolded_ = false;
    const FindingSink& sink_;
    Summary& summary_;
    std::vector<Code> codes_;
    std::vector<Event> pending_;
};

// The pool: each thread takes the next part, at most twice the pool's size
// of parts ahead of the merge, so that memory stays bounded, and a thread
// that is done need not wait while the merge writes a part out.
class Pool {
public:
    Pool(std::vector<Part>& parts, int jobs, long long overrun, const std::string& name,
         const ExamineSettings& settings, PartJob& job)
        : parts_(parts), ahead_(2 * static_cast<std::size_t>(jobs)), overrun_(overrun) {
        // Fewer threads when the system gives no more (a limit on memory:
        // each has its stack); none, and the merge examines each part itself.
        try {
            for (int i = 0; i < jobs; ++i)
                threads_.emplace_back(
                    [this, &name, &settings, &job]() { run(name, settings, job); });
        } catch (const std::system_error&) {
        }
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    Pool(Pool&&) = delete;
    Pool& operator=(Pool&&) = delete;
    ~Pool() {
        cancel_ = true;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            merged_ = parts_.size();
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    // Waits for part i; the parts before it are merged.
    Part& wait(std::size_t i, const std::string& name, const ExamineSettings& settings,
               PartJob& job) {
        Part& p = parts_[i];
        if (threads_.empty()) {
            if (p.start < p.limit) examinePart(p, name, settings, job, cancel_, overrun_);
            return p;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        merged_ = i;
        changed_.notify_all();
        changed_.wait(lock, [&]() { return parts_[i].done; });
        return parts_[i];
    }
    void callOff() { cancel_ = true; }

private:
    void run(const std::string& name, const ExamineSettings& settings, PartJob& job) {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&]() { return next_ < merged_ + ahead_ || cancel_; });
                if (cancel_ || next_ >= parts_.size()) return;
                i = next_++;
            }
            Part& p = parts_[i];
            if (p.start < p.limit) examinePart(p, name, settings, job, cancel_, overrun_);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                p.done = true;
            }
            changed_.notify_all();
        }
    }

    std::vector<Part>& parts_;
    std::size_t ahead_;
    long long overrun_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t next_ = 0;
    std::size_t merged_ = 0;
    std::atomic<bool> cancel_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

long long partSize(long long size, const Threads& threads) {
    if (usableJobs(threads.jobs) <= 1) return 0;
    if (threads.partBytes > 0)
        return size > threads.partBytes ? std::max(threads.partBytes, size / mostParts + 1) : 0;
    if (size < threshold) return 0;
    // Four parts a thread or more, so that a slow one holds the others up
    // little.
    return std::clamp(size / (4LL * threads.jobs), leastPart, mostPart);
}

namespace {

// The parts' sizes: the first of the pool's first round grow from a
// jobs-th of a part to a whole one, so that they are done one after another
// and the merge has the first of them soon, not all at once after a whole
// part's time; toward the end each is a jobs-th of what is left (at least
// a jobs-th of a part), so that the threads end nearly together.
std::vector<Part> partsOf(const std::string& name, const Seen& opened, long long size,
                          long long partBytes, int jobs) {
    std::vector<Part> parts;
    File f(std::fopen(name.c_str(), "rb"));  // NOLINT(cppcoreguidelines-owning-memory)
    if (f && !seenOf(f.get()).sameFile(opened)) {
        parts.emplace_back();
        parts.back().foreign = true;
        return parts;
    }
    const long long least = std::max(1LL, partBytes / jobs);
    long long start = 0;
    long long nominal = 0;
    for (long long k = 0; f; ++k) {
        const long long step = k < jobs ? partBytes * (k + 1) / jobs : partBytes;
        nominal += std::max(least, std::min(step, (size - nominal) / jobs));
        if (nominal >= size) break;
        const long long next = lineStartFrom(f.get(), nominal, size);
        parts.emplace_back();
        parts.back().start = start;
        parts.back().limit = next;
        parts.back().expected = opened;
        start = next;
    }
    parts.emplace_back();
    parts.back().start = start;
    parts.back().limit = LLONG_MAX;  // and whatever the file has grown by
    parts.back().expected = opened;
    return parts;
}

// The parts taken in order into one examination's findings.
class Merge {
public:
    Merge(PartJob& job, const ExamineSettings& settings, const FindingSink& sink)
        : job_(job), sink_(sink), refold_(settings.maxFindings, sink, result_.summary) {}

    // Whether p follows the parts merged so far exactly where and as it
    // began: the part before ended at p's first byte, in the state p
    // assumed.
    bool follows(const Part& p) {
        if (!last_) return true;
        if (p.unsound || p.stopped || p.read == Read::error) return false;
        if (alone_) {
            // The records read alone are one examination's: a guess they
            // settled stays settled, as the parts after it assumed;
            // otherwise the guess must stand as it stood.
            if (last_->exam->guessSettled()) {
                guessSettled_ = true;
                guessOpen_ = false;
            } else if (last_->exam->guessOpen() != guessOpen_ || guessSettled_) {
                return false;
            }
        }
        const bool guess = guessSettled_ || (guessOpen_ && !p.exam->guessAsked());
        return last_->end == p.start && !last_->exam->pendingError() && guess &&
               job_.follows(*p.work);
    }

    // Takes p's findings and results in; false when the merge ends with it.
    bool take(Part& p) {
        if (alone_) {
            // The records read alone end where p begins: theirs all go first.
            refold_.events(*last_, last_->events, true);
            alone_ = false;
        }
        ++taken_;
        if (last_) p.lines = last_->lines + last_->lineFeeds;
        p.base = refold_.base();
        refold_.codesOf(p.folds);
        refold_.events(p, p.events, true);
        p.events = {};
        refold_.folded(p, p.folds, {});
        add(result_.summary, p.summary);
        // A settled guess stays settled; an open one stays open in a part
        // that never asked it.
        if (!last_) {
            guessOpen_ = p.exam->guessOpen();
            guessSettled_ = p.exam->guessSettled();
        } else if (!guessSettled_) {
            p.exam->reopenGuess();
        }
        // Only the end of the file makes the mark: a part before an empty
        // last one may have met it.
        if (p.exam->endMark()) result_.endMark = true;
        if (last_) {
            last_->exam.reset();
            last_->source.reset();
            last_->file.reset();
            last_->work.reset();
        }
        last_ = &p;
        if (!job_.take(*p.work)) {
            result_.stopped = true;
            return false;
        }
        job_.merged(result_.summary.records);
        return p.read == Read::record && !p.stopped;
    }

    // The seam after the last part does not hold: its examination reads on
    // alone, up to the first record that starts at or after at (a later
    // part's first byte, where the parts may meet again); false when the
    // input or the run ended first.
    bool goOnAlone(long long at) {
        Part& p = *last_;
        Examination& exam = *p.exam;
        if (!alone_) p.source->endAt(LLONG_MAX);
        alone_ = true;
        const std::vector<Folds::Code> had = exam.folds().codes();
        const std::unique_ptr<RecordWork> rest = job_.rest();
        adat d;
        bool more = true;
        while (p.start + p.source->position() < at) {
            p.read = exam.next(d);
            long long late = 0;
            for (const Event& e : p.events)
                if (!e.dropped && lateCode(e.finding.code)) ++late;
            refold_.codesOf(exam.folds().codes());
            refold_.events(p, p.events, false);
            if (p.read != Read::record) {
                p.lateAtEnd = late;
                more = false;
                break;
            }
            if (!rest->record(exam, d, late)) {
                result_.stopped = true;
                more = false;
                break;
            }
        }
        // What it read so far counts as the part's own.
        refold_.folded(p, exam.folds().codes(), had);
        add(result_.summary, exam.summary(), p.summary);
        p.summary = exam.summary();
        p.end = p.start + p.source->position();
        p.lineFeeds = p.source->lineFeedsHandedOut();
        job_.merged(result_.summary.records);
        return more;
    }

    PartsResult finish() {
        Part& p = *last_;
        Examination& exam = *p.exam;
        exam.settleGuess();
        result_.lateAtEnd = p.lateAtEnd;
        for (const Event& e : p.events)
            if (!e.dropped && lateCode(e.finding.code)) ++result_.lateAtEnd;
        refold_.events(p, p.events, true);
        // What the examination read alone, and the maybe-utf8 warning the
        // guess sent last.
        add(result_.summary, exam.summary(), p.summary);
        for (const Finding& f : refold_.lines())
            sink_(f);
        result_.read = p.read == Read::error ? Read::error : Read::end;
        result_.endMark = result_.endMark || exam.endMark();
        if (p.read == Read::error) {
            // The examination counts lines from its part's first byte.
            const int e = p.source->readError() != 0 ? p.source->readError() : EIO;
            result_.reason = "read error at line " +
                             std::to_string(p.lines + p.source->recordLine()) + ": " +
                             std::strerror(e);
        }
        return result_;
    }

    bool started() const { return last_ != nullptr; }
    long long taken() const { return taken_; }
    bool stopped() const { return result_.stopped; }
    // Whether the last part stopped at its limit.
    bool atLimit() const { return last_->read == Read::record && !last_->stopped; }

private:
    PartJob& job_;
    const FindingSink& sink_;
    PartsResult result_;
    Refold refold_;
    Part* last_ = nullptr;    // the last part merged
    bool alone_ = false;      // last_'s examination read on past its limit
    long long taken_ = 0;     // the parts whose own results were taken
    bool guessOpen_ = false;  // the UTF-8 guess at its end, as one examination has it
    bool guessSettled_ = false;
};

}  // namespace

PartsResult examineInParts(const std::string& name, const Seen& opened, long long size,
                           long long partBytes, int jobs, const ExamineSettings& settings,
                           PartJob& job, const FindingSink& sink) {
    // No more threads than parts: the rest would only take memory.
    jobs = static_cast<int>(std::clamp<long long>(usableJobs(jobs), 1, size / partBytes + 1));
    std::vector<Part> parts = partsOf(name, opened, size, partBytes, jobs);
    jobs = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), parts.size()));
    PartsResult changed;
    changed.read = Read::error;
    changed.reason = "the file changed while it was read";
    if (parts.front().foreign) return changed;
    Merge merge(job, settings, sink);
    Pool pool(parts, jobs, std::max(partBytes, leastPart), name, settings, job);
    // Past a seam that does not hold, the examination before it reads on
    // alone until a record starts where a later part began, in the state
    // that part assumed: from there that part's results count again.
    bool alone = false;
    bool ended = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        Part& p = pool.wait(i, name, settings, job);
        // Another file under the name (saved in its place, moved there):
        // its bytes never mix with the file's.
        if (p.foreign) return changed;
        if (p.start == p.limit) continue;  // a line longer than a part
        if (!merge.started() && (p.unsound || p.stopped)) {
            // Nothing merged yet: one examination reads the file.
            PartsResult r;
            r.sequential = true;
            return r;
        }
        if (alone && !merge.goOnAlone(p.start)) {
            ended = true;
            break;
        }
        if (merge.follows(p)) {
            alone = false;
            if (!merge.take(p)) {
                ended = true;
                break;
            }
            continue;
        }
        if (!merge.atLimit()) {
            ended = true;
            break;
        }
        alone = true;
        // Not taken: its memory goes back now.
        p.exam.reset();
        p.source.reset();
        p.file.reset();
        p.work.reset();
        p.events = {};
    }
    pool.callOff();
    if (!ended && !merge.stopped() && merge.atLimit()) merge.goOnAlone(LLONG_MAX);
    // For tests: how many parts counted, so that they see a file still split.
    if (const char* to = std::getenv("TARGYAK_PARTS_TAKEN")) {  // NOLINT(concurrency-mt-unsafe)
        const std::string line =
            std::to_string(merge.taken()) + " of " + std::to_string(parts.size()) + "\n";
        if (const File f{std::fopen(to, "a")})  // NOLINT(cppcoreguidelines-owning-memory)
            std::fputs(line.c_str(), f.get());
    }
    return merge.finish();
}

}  // namespace targyak
