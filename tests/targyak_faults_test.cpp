// convert under faults: an input that changes between or during its two
// reads, a write that goes short, a read that fails inside a short line, and
// a kind that only the writers' quoting keeps in its CSV field.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <hello/records.h>

#include "check.h"
#include "convert.h"
#include "failing_text.h"
#include "output.h"
#include "parallel.h"
#include "replace.h"
#include "source.h"
#include "writers.h"

#ifndef _WIN32
#include <unistd.h>

#include <thread>
#endif

namespace {

namespace fs = std::filesystem;

#ifndef _WIN32

std::string spacedLines(int count, int from = 0) {
    std::string s;
    for (int i = from; i < from + count; ++i)
        s += "alma" + std::to_string(1000 + i) + " 3 250 1500\n";
    return s;
}

struct Converted {
    targyak::Outcome outcome = targyak::Outcome::trouble;
    std::string out;
    std::string err;
};

// The command over one file into a pipe (output that cannot be taken back),
// holding at most 1 KiB, so that the file is examined first and read again
// to write; change is called as the seams allow.
Converted convertTwice(const fs::path& path, const std::function<void(int, long long)>& during,
                       const std::function<void()>& between) {
    targyak::ConvertOptions o;
    o.settings.examine.layout = targyak::Layout::spaced;
    o.settings.write.to = targyak::Format::spaced;
    o.inputs = {path.string()};
    o.holdLimit = 1024;
    int pass = 1;
    o.betweenPasses = [&] {
        pass = 2;
        if (between) between();
    };
    o.onRecord = [&](long long records) {
        if (during) during(pass, records);
    };
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    Converted c;
    std::thread reader([&c, fd = ends[0]] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            c.out.append(buffer, static_cast<std::size_t>(n));
        close(fd);
    });
    std::FILE* out = fdopen(ends[1], "wb");
    std::FILE* err = std::tmpfile();  // NOLINT(cppcoreguidelines-owning-memory)
    c.outcome = targyak::convert(o, out, err);
    std::fclose(out);  // NOLINT(cppcoreguidelines-owning-memory)
    reader.join();
    std::rewind(err);
    int ch = 0;
    while ((ch = std::fgetc(err)) != EOF)
        c.err += static_cast<char>(ch);
    std::fclose(err);  // NOLINT(cppcoreguidelines-owning-memory)
    return c;
}

class SecondReadTest : public testing::Test {
protected:
    void SetUp() override {
        path_ = fs::temp_directory_path() /
                ("targyak-second-read-" + std::to_string(getpid()) + ".txt");
        std::ofstream(path_, std::ios::binary) << lines_;
        // Written a while ago, as a data file is: any change moves the time.
        fs::last_write_time(path_, fs::last_write_time(path_) - std::chrono::seconds(5));
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    void append(const std::string& bytes) const {
        std::ofstream(path_, std::ios::binary | std::ios::app) << bytes;
    }
    // Rewrites a record in place, at the same length: the file's size stays.
    void rewrite(const std::string& record) const {
        std::fstream f(path_, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(lines_.size() - record.size()));
        f << record;
    }

    // NOLINTBEGIN(cppcoreguidelines-non-private-member-variables-in-classes): the tests' fixture
    const std::string lines_ = spacedLines(400);  // about 8 KB
    fs::path path_;
    // NOLINTEND(cppcoreguidelines-non-private-member-variables-in-classes)
};

TEST_F(SecondReadTest, NothingChangedWritesTheFile) {
    const Converted c = convertTwice(path_, nullptr, nullptr);
    EXPECT_EQ(c.outcome, targyak::Outcome::clean);
    EXPECT_EQ(c.out, lines_);
    EXPECT_EQ(c.err, "");
}

TEST_F(SecondReadTest, ChangedBeforeWritingWritesNothing) {
    const std::string nothing =
        "targyak: " + path_.string() + ": the file changed while it was read; nothing written\n";
    const std::string bad = "korte 2 100 9\n";  // the length of the last record
    struct Case {
        const char* what;
        int pass;  // during the first pass, at its 100th record; 0: between the two
        std::function<void()> change;
    };
    const Case cases[] = {
        {"truncated during the examination", 1, [&] { fs::resize_file(path_, 4000); }},
        {"appended to during the examination", 1, [&] { append(spacedLines(1)); }},
        {"rewritten during the examination", 1, [&] { rewrite("alma1399 3 250 9999\n"); }},
        {"truncated between", 0, [&] { fs::resize_file(path_, 4000); }},
        {"appended to between", 0, [&] { append(spacedLines(1)); }},
        {"rewritten between, a good record", 0, [&] { rewrite("alma1399 3 250 9999\n"); }},
        {"rewritten between, a bad record", 0, [&] { rewrite(bad); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        bool done = false;
        const Converted c = convertTwice(
            path_,
            [&](int pass, long long records) {
                if (k.pass == 1 && pass == 1 && records == 100 && !done) {
                    done = true;
                    k.change();
                }
            },
            [&] {
                if (k.pass == 0) k.change();
            });
        EXPECT_EQ(c.outcome, targyak::Outcome::trouble);
        EXPECT_EQ(c.out, "");
        EXPECT_EQ(c.err, nothing);
    }
}

TEST_F(SecondReadTest, ChangedWhileWritingSaysWhatWasWritten) {
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"truncated", [&] { fs::resize_file(path_, 4000); }},
        {"appended to, a bad record", [&] { append("korte 2 100\n" + spacedLines(1)); }},
        {"appended to, a good record", [&] { append(spacedLines(1, 400)); }},
        {"rewritten in place", [&] { rewrite("alma1399 3 250 9999\n"); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetUp();
        bool done = false;
        const Converted c = convertTwice(
            path_,
            [&](int pass, long long records) {
                if (pass == 2 && records == 100 && !done) {
                    done = true;
                    k.change();
                }
            },
            nullptr);
        EXPECT_EQ(c.outcome, targyak::Outcome::trouble);
        const auto written = std::count(c.out.begin(), c.out.end(), '\n');
        EXPECT_EQ(c.err, "targyak: " + path_.string() +
                             ": the file changed while it was read the second time, to write; "
                             "what was written (" +
                             std::to_string(written) + " records) is not what was examined\n");
        EXPECT_EQ(c.out, spacedLines(static_cast<int>(written)).substr(0, c.out.size()));
    }
}

// convert -j: another file moved into the input's place while the parts
// are read. Each part must read the file the run opened, or the run ends;
// never rows of one file and then of the other.
TEST_F(SecondReadTest, ReplacedWhileReadInParts) {
    std::string other;  // lines of another length than the file's
    for (int i = 0; i < 300; ++i)
        other += "korte" + std::to_string(i) + " 2 100 900000\n";
    const fs::path moved = path_.string() + ".new";
    const fs::path output = path_.string() + ".csv";
    struct Case {
        const char* what;
        bool replace;
    };
    for (const Case k : {Case{"left alone", false}, Case{"replaced after the first part", true}}) {
        SCOPED_TRACE(k.what);
        SetUp();
        std::ofstream(moved, std::ios::binary) << other;
        targyak::ConvertOptions o;
        o.settings.examine.layout = targyak::Layout::spaced;
        o.settings.write.to = targyak::Format::spaced;
        o.inputs = {path_.string()};
        o.output = output.string();
        o.threads.jobs = 2;
        o.threads.partBytes = 256;  // about 30 parts: most opened after the move
        bool done = false;
        o.onRecord = [&](long long /*records*/) {
            if (k.replace && !done) {
                done = true;
                fs::rename(moved, path_);
            }
        };
        std::FILE* err = std::tmpfile();  // NOLINT(cppcoreguidelines-owning-memory)
        const targyak::Outcome outcome = targyak::convert(o, stdout, err);
        std::rewind(err);
        std::string said;
        for (int ch = 0; (ch = std::fgetc(err)) != EOF;)
            said += static_cast<char>(ch);
        std::fclose(err);  // NOLINT(cppcoreguidelines-owning-memory)
        std::error_code ec;
        if (!k.replace) {
            EXPECT_EQ(outcome, targyak::Outcome::clean);
            EXPECT_EQ(said, "");
            std::ifstream in(output, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), lines_);
        } else {
            EXPECT_TRUE(done);
            EXPECT_EQ(outcome, targyak::Outcome::trouble);
            EXPECT_EQ(said,
                      "targyak: " + path_.string() + ": the file changed while it was read\n");
            EXPECT_FALSE(fs::exists(output, ec)) << "written";
        }
        fs::remove(output, ec);
        fs::remove(moved, ec);
    }
}

#ifdef __linux__

// The threads alive in this process, as the kernel lists them.
long long threadsNow() {
    long long n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        (void)e;
        ++n;
    }
    return n;
}

// A pool asked for far more threads than the file has parts starts no more
// than the parts; a test's tiny part size still splits a large file into a
// bounded number of parts.
TEST_F(SecondReadTest, NoMoreThreadsThanParts) {
    struct Work : targyak::RecordWork {
        bool record(targyak::Examination& /*exam*/, const adat& /*d*/,
                    long long /*late*/) override {
            return true;
        }
    };
    struct Job : targyak::PartJob {
        std::mutex mutex;
        long long most = 0;  // the threads alive when a part started
        std::unique_ptr<targyak::RecordWork> part(bool /*first*/) override {
            const std::lock_guard<std::mutex> lock(mutex);
            most = std::max(most, threadsNow());
            return std::make_unique<Work>();
        }
        bool follows(targyak::RecordWork& /*part*/) override { return true; }
        bool take(targyak::RecordWork& /*part*/) override { return true; }
        std::unique_ptr<targyak::RecordWork> rest() override { return std::make_unique<Work>(); }
    };
    targyak::ExamineSettings settings;
    settings.layout = targyak::Layout::spaced;
    std::FILE* f = std::fopen(path_.c_str(), "rb");  // NOLINT(cppcoreguidelines-owning-memory)
    ASSERT_NE(f, nullptr);
    const targyak::Seen opened = targyak::seenOf(f);
    std::fclose(f);  // NOLINT(cppcoreguidelines-owning-memory)
    Job job;
    long long findings = 0;
    const long long before = threadsNow();
    const targyak::PartsResult r =
        targyak::examineInParts(path_.string(), opened, opened.size, 2000, 1000, settings, job,
                                [&](const targyak::Finding& /*f*/) { ++findings; });
    EXPECT_EQ(r.read, targyak::Read::end);
    EXPECT_EQ(r.summary.records, 400);
    EXPECT_EQ(findings, 0);
    EXPECT_LE(job.most, before + 5) << "about 8000 bytes in parts of 2000";
    targyak::Threads tiny;
    tiny.jobs = 4;
    tiny.partBytes = 1;
    EXPECT_GE(targyak::partSize(200000000, tiny), 200000000 / 65536);
    EXPECT_EQ(targyak::partSize(50000, tiny), 1);
}

#endif

#endif

#ifdef __GLIBC__

// A stream that takes the first `room` bytes and then fails with ENOSPC,
// as a disk that fills up part-way through a write.
struct FillingDisk {
    std::size_t room = 0;
    std::string taken;
    int calls = 0;
};

ssize_t writeFilling(void* cookie, const char* buf, std::size_t size) {
    auto* d = static_cast<FillingDisk*>(cookie);
    ++d->calls;
    if (d->taken.size() >= d->room) {
        errno = ENOSPC;
        return -1;
    }
    const std::size_t n = std::min(size, d->room - d->taken.size());
    d->taken.append(buf, n);
    return static_cast<ssize_t>(n);
}

// A write that goes short is a failed write at once: the run must stop
// there, not learn of it at the end. (The C library stops at the short
// count and leaves errno as it was: the reason is then EIO's.)
TEST(TargyakFaultsTest, ShortWriteIsAnError) {
    FillingDisk disk;
    disk.room = 1000;
    cookie_io_functions_t io = {nullptr, writeFilling, nullptr, nullptr};
    targyak::File f(fopencookie(&disk, "w", io));  // NOLINT(cppcoreguidelines-owning-memory)
    ASSERT_NE(f, nullptr);
    targyak::Output out(f.get());
    out.write(std::string(200000, 'x'));
    EXPECT_TRUE(out.failed());
    EXPECT_EQ(out.reason(), std::strerror(EIO));
    const int calls = disk.calls;
    out.write(std::string(200000, 'y'));
    EXPECT_EQ(disk.calls, calls) << "written after the failure";
    EXPECT_EQ(disk.taken, std::string(1000, 'x'));
}

// A read that fails inside a line is trouble, not a short line: the line's
// end was never seen.
TEST(TargyakFaultsTest, ReadErrorInsideAShortLineIsTrouble) {
    for (auto layout : {targyak::Layout::fixed, targyak::Layout::spaced}) {
        SCOPED_TRACE(layout == targyak::Layout::fixed ? "fixed" : "spaced");
        FailingText text{layout == targyak::Layout::fixed ? "alma       3 2501500\nkort"
                                                          : "alma 3 250 1500\nkort"};
        cookie_io_functions_t io = {readFailing, nullptr, nullptr, nullptr};
        targyak::File f(fopencookie(&text, "r", io));  // NOLINT(cppcoreguidelines-owning-memory)
        ASSERT_NE(f, nullptr);
        targyak::Source source(f.get());
        targyak::ExamineSettings settings;
        settings.layout = layout;
        std::string report;
        std::string reason;
        targyak::Summary summary;
        EXPECT_EQ(targyak::checkSource(
                      source, settings, false,
                      [&](const targyak::Finding& found) {
                          report += targyak::findingLine("data.txt", found, false) + "\n";
                      },
                      summary, reason),
                  targyak::Outcome::trouble);
        EXPECT_EQ(reason, "read error at line 2: Input/output error");
        EXPECT_EQ(report, "");
    }
}

#endif

// What convert writes for a kind, as it writes it: the line formatted in
// place when it can be, the record's own writer otherwise. A kind whose
// bytes CSV must quote is quoted either way.
TEST(TargyakFaultsTest, CsvFieldsQuotedOnEveryPath) {
    adat d;
    d.darab = 1;
    d.ertek = 2;
    d.koltseg = 3;
    struct Case {
        std::string faj;
        std::string field;
    };
    const Case cases[] = {
        {"a\rb", "\"a\rb\""},   {"a\nb", "\"a\nb\""}, {"a,b", "\"a,b\""},
        {"a\"b", "\"a\"\"b\""}, {"\r", "\"\r\""},     {"ab", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.faj));
        targyak::WriteSettings w;
        w.to = targyak::Format::csv;
        w.encoding = targyak::Encoding::utf8;
        std::vector<char> room(targyak::lineRoom);
        std::string out;
        if (char* end = targyak::writeLine(w, c.faj, d, nullptr, true, room.data())) {
            out.assign(room.data(), end);
        } else {
            std::string why;
            EXPECT_TRUE(targyak::writeRecord(w, c.faj, d, true, out, why)) << why;
        }
        EXPECT_EQ(out, c.field + ",1,2,3\r\n");
    }
}

}  // namespace
