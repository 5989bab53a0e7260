// Both readers under faults: the stream's flags after every call, exception
// masks, read errors from the stream buffer, and a tied output stream.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <hello/records.h>
#include "chunked_buf.h"
#include "test_support.h"

namespace {

using Reader = void (*)(std::istream&, Statusz&, adat&);

enum class Thrown { nothing, outOfRange, failure, readError, other };

const char* nameOf(Thrown t) {
    switch (t) {
        case Thrown::nothing:
            return "nothing";
        case Thrown::outOfRange:
            return "out_of_range";
        case Thrown::failure:
            return "ios_base::failure";
        case Thrown::readError:
            return "the buffer's ReadError";
        default:
            return "something else";
    }
}

std::string flagNames(std::ios::iostate s) {
    if (s == std::ios::goodbit) return "good";
    std::string names;
    if (s & std::ios::eofbit) names += "eof ";
    if (s & std::ios::failbit) names += "fail ";
    if (s & std::ios::badbit) names += "bad ";
    names.pop_back();
    return names;
}

// What one call did.
struct Step {
    Statusz status;
    adat record;
    std::ios::iostate flags;
    Thrown thrown;
    bool operator==(const Step& o) const {
        return status == o.status && record == o.record && flags == o.flags && thrown == o.thrown;
    }
};

void PrintTo(const Step& s, std::ostream* os) {
    *os << (s.status == norm ? "norm " : "abnorm ");
    PrintTo(s.record, os);
    *os << ", flags " << flagNames(s.flags) << ", throws " << nameOf(s.thrown);
}

// One call; the status starts as the opposite of what the call should set,
// so a call that forgets to set it shows.
Step call(Reader read, std::istream& in, adat& d, Statusz expected) {
    Statusz s = expected == norm ? abnorm : norm;
    Thrown thrown = Thrown::nothing;
    try {
        read(in, s, d);
    } catch (const std::out_of_range&) {
        thrown = Thrown::outOfRange;
    } catch (const std::ios_base::failure&) {
        thrown = Thrown::failure;
    } catch (const ReadError&) {
        thrown = Thrown::readError;
    } catch (...) {
        thrown = Thrown::other;
    }
    return {s, d, in.rdstate(), thrown};
}

const adat earlier = rec("elozo", 11, 22, 33);
constexpr std::ios::iostate eof = std::ios::eofbit;
constexpr std::ios::iostate eofFail = std::ios::eofbit | std::ios::failbit;
constexpr std::ios::iostate good = std::ios::goodbit;

struct Case {
    const char* name;
    Reader read;
    std::string input;
    std::vector<Step> steps;  // with no exception mask, ending with the first abnorm
};

const adat fixedRecord = rec("alma      ", 3, 250, 1500);
const adat spacedRecord = rec("alma", 3, 250, 1500);
const adat shortLine = rec("alma", 11, 22, 33);  // only the kind reached

const Case cases[] = {
    {"fread, empty input", fread, "", {{abnorm, earlier, eofFail, Thrown::nothing}}},
    {"fread, one record",
     fread,
     "alma       3 2501500\n",
     {{norm, fixedRecord, good, Thrown::nothing}, {abnorm, fixedRecord, eofFail, Thrown::nothing}}},
    {"fread, one record without a final line feed",
     fread,
     "alma       3 2501500",
     {{norm, fixedRecord, eof, Thrown::nothing}, {abnorm, fixedRecord, eofFail, Thrown::nothing}}},
    {"fread, a short line",
     fread,
     "alma\n",
     {{norm, shortLine, good, Thrown::outOfRange}, {abnorm, shortLine, eofFail, Thrown::nothing}}},
    {"fread, a short line without a final line feed",
     fread,
     "alma",
     {{norm, shortLine, eof, Thrown::outOfRange}, {abnorm, shortLine, eofFail, Thrown::nothing}}},
    {"xread, empty input", xread, "", {{abnorm, earlier, eofFail, Thrown::nothing}}},
    {"xread, one record",
     xread,
     "alma 3 250 1500\n",
     {{norm, spacedRecord, good, Thrown::nothing},
      {abnorm, spacedRecord, eofFail, Thrown::nothing}}},
    {"xread, one record without a final line feed",
     xread,
     "alma 3 250 1500",
     {{norm, spacedRecord, eof, Thrown::nothing},
      {abnorm, spacedRecord, eofFail, Thrown::nothing}}},
    {"xread, a short fixed-column line",
     xread,
     "alma\n",
     {{norm, rec("alma\n", 0, 0, 0), eof, Thrown::nothing},
      {abnorm, rec("alma\n", 0, 0, 0), eofFail, Thrown::nothing}}},
};

// The stream's flags after every call, with no exception mask and then with
// each mask: a call throws ios_base::failure exactly when the flags it leaves
// meet the mask, and the status, the record and the flags are what they are
// without one.
TEST(FaultsTest, FlagsAndExceptionMasksAfterEveryCall) {
    const std::ios::iostate masks[] = {good, std::ios::eofbit, std::ios::failbit, std::ios::badbit,
                                       std::ios::eofbit | std::ios::failbit | std::ios::badbit};
    for (const Case& c : cases) {
        for (std::ios::iostate mask : masks) {
            SCOPED_TRACE(std::string(c.name) + ", mask " + flagNames(mask));
            std::istringstream in(c.input);
            in.exceptions(mask);
            adat d = earlier;
            for (const Step& plain : c.steps) {
                Step expected = plain;
                if (plain.flags & mask) expected.thrown = Thrown::failure;
                EXPECT_EQ(call(c.read, in, d, plain.status), expected);
            }
            // And every later call alike: abnorm, untouched, failed.
            Step last = c.steps.back();
            if (last.flags & mask) last.thrown = Thrown::failure;
            EXPECT_EQ(call(c.read, in, d, abnorm), last);
        }
    }
}

// A stream buffer that throws at any byte of a record, through any get area:
// that call reports abnorm and leaves the record as the caller had it, the
// stream gets badbit, and the buffer's exception passes on only when the mask
// asks for badbit. The records before it read as usual.
TEST(FaultsTest, ReadErrorSetsBadbitAndLeavesTheRecord) {
    struct Input {
        Reader read;
        std::string text;
        adat first;
    };
    const Input inputs[] = {
        {fread, "alma       3 2501500\nkorte      2 100 900\n", fixedRecord},
        {xread, "alma 3 250 1500\nkorte 2 100 900\n", spacedRecord},
    };
    const std::ios::iostate masks[] = {good, std::ios::failbit, std::ios::badbit,
                                       std::ios::eofbit | std::ios::failbit | std::ios::badbit};
    for (const Input& input : inputs) {
        const std::size_t firstEnd = input.text.find('\n') + 1;
        for (std::size_t failAt = 0; failAt < input.text.size(); ++failAt) {
            for (std::size_t chunk : {0, 1, 5, 64}) {
                for (std::ios::iostate mask : masks) {
                    SCOPED_TRACE((input.read == Reader(fread) ? "fread" : "xread") +
                                 std::string(", failing at byte ") + std::to_string(failAt) +
                                 ", chunk " + std::to_string(chunk) + ", mask " + flagNames(mask));
                    ChunkedBuf buf(input.text, chunk, '\r', failAt);
                    std::istream in(&buf);
                    in.exceptions(mask);
                    adat d = earlier;
                    adat before = earlier;
                    if (failAt >= firstEnd) {
                        EXPECT_EQ(call(input.read, in, d, norm),
                                  (Step{norm, input.first, good, Thrown::nothing}));
                        before = input.first;
                    }
                    const bool rethrown = mask & std::ios::badbit;
                    EXPECT_EQ(call(input.read, in, d, abnorm),
                              (Step{abnorm, before, std::ios::badbit,
                                    rethrown ? Thrown::readError : Thrown::nothing}));
                    const bool failure = mask & (std::ios::badbit | std::ios::failbit);
                    EXPECT_EQ(call(input.read, in, d, abnorm),
                              (Step{abnorm, before, std::ios::badbit | std::ios::failbit,
                                    failure ? Thrown::failure : Thrown::nothing}));
                }
            }
        }
    }
}

// The README's loop over real read errors ends with abnorm and bad().
std::vector<adat> readmeLoop(std::istream& f, Reader read) {
    std::vector<adat> records;
    adat d;
    Statusz s = norm;
    for (read(f, s, d); s == norm && records.size() < 10; read(f, s, d))
        records.push_back(d);
    EXPECT_EQ(s, abnorm);
    return records;
}

// libstdc++'s file buffer throws on a read error, which the readers turn into
// badbit; libc++'s reports it as the end of the file, so the stream ends
// with end-of-file and failure alone.
#ifdef _LIBCPP_VERSION
constexpr bool fileReadErrorsReported = false;
#else
constexpr bool fileReadErrorsReported = true;
#endif

TEST(FaultsTest, ReadmeLoopEndsOnAFileThatCannotBeRead) {
    for (Reader read : {Reader(fread), Reader(xread)}) {
        SCOPED_TRACE(read == Reader(fread) ? "fread" : "xread");
        // Offset 0 of a process's memory is never mapped: reading it fails.
        if (std::filesystem::exists("/proc/self/mem")) {
            std::ifstream f;
            fajlopen("/proc/self/mem", f);
            EXPECT_EQ(readmeLoop(f, read), std::vector<adat>{});
            EXPECT_TRUE(f.fail());
            EXPECT_EQ(f.bad(), fileReadErrorsReported);
        }
        // A folder opens on POSIX systems, and reading it fails; Windows
        // refuses to open it.
        std::ifstream folder(std::filesystem::temp_directory_path());
        EXPECT_EQ(readmeLoop(folder, read), std::vector<adat>{});
#ifdef _WIN32
        EXPECT_FALSE(folder.is_open());
        EXPECT_TRUE(folder.fail());
#else
        EXPECT_TRUE(folder.is_open());
        EXPECT_TRUE(folder.fail());
        EXPECT_EQ(folder.bad(), fileReadErrorsReported);
#endif
    }
}

// An output buffer that keeps what is written until it is flushed.
class HeldOutput : public std::streambuf {
public:
    HeldOutput() { setp(held_, held_ + sizeof held_); }
    const std::string& flushed() const { return flushed_; }

protected:
    int sync() override {
        flushed_.append(pbase(), pptr());
        setp(held_, held_ + sizeof held_);
        return 0;
    }

private:
    char held_[64] = {};
    std::string flushed_;
};

// An input buffer that notes what the prompt had shown when it was first
// asked for a byte, as a user at a terminal sees it.
class PromptedInput : public std::stringbuf {
public:
    PromptedInput(const std::string& text, const HeldOutput& prompt)
        : std::stringbuf(text), prompt_(prompt) {}
    bool asked() const { return asked_; }
    const std::string& shownAtFirstRead() const { return shown_; }

protected:
    int_type underflow() override {
        if (!asked_) shown_ = prompt_.flushed();
        asked_ = true;
        return std::stringbuf::underflow();
    }

private:
    const HeldOutput& prompt_;
    bool asked_ = false;
    std::string shown_;
};

// std::cout << "prompt> "; xread(std::cin, ...) shows the prompt before the
// call waits, as every standard extraction does.
TEST(FaultsTest, TiedOutputIsFlushedBeforeTheFirstRead) {
    for (Reader read : {Reader(fread), Reader(xread)}) {
        SCOPED_TRACE(read == Reader(fread) ? "fread" : "xread");
        HeldOutput held;
        std::ostream prompt(&held);
        PromptedInput buf("", held);
        std::istream in(&buf);
        in.tie(&prompt);
        prompt << "prompt> ";
        adat d;
        Statusz s = norm;
        read(in, s, d);
        EXPECT_TRUE(buf.asked());
        EXPECT_EQ(buf.shownAtFirstRead(), "prompt> ");
        EXPECT_EQ(s, abnorm);
    }
}

}  // namespace
