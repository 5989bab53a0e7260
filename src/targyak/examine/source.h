// Positioned reading: a stream buffer over a data file that knows, for the
// record a reader is about to take, the line and column where it starts and,
// afterwards, the exact bytes the reader consumed.

#ifndef TARGYAK_SOURCE_H
#define TARGYAK_SOURCE_H

#include <climits>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <hello/records.h>

#include "formats.h"

namespace targyak {

// Closes a C stream, unless it is one of the standard ones.
struct CloseFile {
    void operator()(std::FILE* f) const;
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Opens a data file in binary mode, so that the tool sees the file's exact
// bytes on every platform (CR LF and Ctrl-Z included); "-" is standard input,
// switched to binary mode where that differs. Returns nullptr, with reason
// set, when the file cannot be read: missing, a folder, no permission.
File openData(const std::string& name, std::string& reason);

// The bytes of a C stream handed to the readers through a get area of its
// own (the readers scan it in place). Between markRecord() and record() it
// keeps the bytes handed out, also across refills, so that a caller sees
// the whole record a reader took however the buffer was filled.
//
// Of a record longer than keepMost it keeps the first keepMost bytes and
// counts the rest (the readers stream such a record; the tool's copy of it
// stays bounded).
//
// A read error ends the input: underflow records errno and throws
// std::ios_base::failure, which the readers turn into badbit on the stream.
class Source : public std::streambuf {
public:
    static constexpr std::size_t keepMost = std::size_t{16} << 20;

    explicit Source(std::FILE* file, std::size_t bufferSize = 1 << 16);
    // The bytes of a file already in memory (the web page's): one get area
    // over them, never refilled. The bytes must outlive the Source.
    explicit Source(std::string_view bytes);

    // A record starts at the next byte to be handed out. Inline: the common
    // record marks itself once per record; the rare steps are out of line.
    void markRecord() {
        if (position() >= progressAt_) progressed();
        if (hasSpilled_) unspill();
        mark_ = gptr();
        placed_ = false;
        keep_ = keepMost_;
        cut_ = 0;
    }
    // The bytes handed out since markRecord(), at most the first keepMost
    // of them; valid until the next call of either.
    std::string_view record();
    // How many bytes of the marked record record() leaves out.
    long long cut() const { return cut_; }
    // The marked record's bytes from here on are counted, not kept (what
    // follows a Ctrl-Z).
    void forget() {
        record();
        keep_ = 0;
    }
    // For tests: keep at most this much of a record instead of keepMost.
    void keepAtMost(std::size_t n) { keepMost_ = keep_ = n; }
    // Where the marked record starts, from 1; the column counts bytes.
    // Counted when first asked for, so that a record nobody asks about costs
    // no work beyond a vectorised count at each refill.
    long long recordLine() {
        placeMark();
        return markLine_;
    }
    long long recordColumn() {
        placeMark();
        return markColumn_;
    }

    // The bytes in hand, from the next one to be handed out; and handing n
    // of them out at once (the tool's own parse of a common record).
    const char* next() const { return gptr(); }
    std::ptrdiff_t inHand() const { return egptr() - gptr(); }
    void take(int n) { gbump(n); }

    // The first bytes of the input, at most most of them, read before the
    // first record is taken (to tell the layout and code page from them);
    // they are then handed out as usual. whole: they are the whole input.
    // From a file, reads until it has most bytes or the input ends.
    std::string_view head(std::size_t most, bool& whole);

    // Calls progress with the offset of the next record each time the
    // reading has gone on by every bytes (for a progress bar); the offset
    // is that of a record's first byte.
    void onProgress(std::function<void(long long)> progress, long long every);

    // The offset of the next byte to be handed out.
    long long position() const { return base_ + (gptr() - eback()); }
    // The input seems to end at offset (counted from where the Source
    // started reading) until it is allowed further: no byte there or past
    // it is read. metEnd(): whether a reader met that end.
    void endAt(long long offset) { endAt_ = offset; }
    bool metEnd() const { return metEnd_; }

    // The line feeds among the bytes handed out so far.
    long long lineFeedsHandedOut() {
        countLines(gptr());
        return lineFeeds_;
    }
    // The C stream read, null for bytes in memory.
    std::FILE* file() const { return file_; }
    // errno of a read error, 0 while there has been none.
    int readError() const { return error_; }

protected:
    int_type underflow() override;

private:
    void countLines(const char* upTo);
    void placeMark();
    void spill(const char* p, std::size_t n);
    void progressed();
    void unspill();

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    long long base_ = 0;  // the offset of eback() in the input
    bool ended_ = false;
    int error_ = 0;
    long long endAt_ = LLONG_MAX;
    bool metEnd_ = false;

    const char* counted_;        // the line feeds before it are counted
    long long lineFeeds_ = 0;    // ... and this many there are
    long long lineStart_ = 0;    // the offset after the last of them
    const char* mark_;           // the marked record's first byte in the get area
    std::vector<char> spilled_;  // its bytes from earlier fills of the buffer
    bool hasSpilled_ = false;
    std::size_t keepMost_ = keepMost;
    std::size_t keep_ = keepMost;  // of the marked record, at most
    long long cut_ = 0;            // its bytes not kept
    bool placed_ = true;           // markLine_ and markColumn_ are known
    long long markLine_ = 1, markColumn_ = 1;

    std::function<void(long long)> progress_;
    long long progressEvery_ = 0;
    long long progressAt_ = LLONG_MAX;  // the next call is due at this offset
};

// What one call of the layout's reader gave: a record; a record from a
// fixed-column line too short for one (fread threw std::out_of_range); the
// end of the input; Ctrl-Z (0x1A) where a record would start, which ends the
// input for the readers as for Windows text mode (the byte is not consumed);
// or a read error, which the readers report through badbit (or, older ones,
// let through as the buffer's std::ios_base::failure).
enum class Read { record, shortLine, end, ctrlZ, error };

// Marks the next record on source and reads it from in, which reads source.
Read readRecord(Source& source, std::istream& in, Layout layout, adat& d);

}  // namespace targyak

#endif
