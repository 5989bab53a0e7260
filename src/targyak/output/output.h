// Checked output: text gathered in a block and written to a C stream in large
// pieces; the first failed write is remembered, and nothing is written after
// it.

#ifndef TARGYAK_OUTPUT_H
#define TARGYAK_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace targyak {

class Output {
public:
    // The most that room() hands out at once.
    static constexpr std::size_t mostRoom = 256;

    explicit Output(std::FILE* file) : file_(file), block_(blockSize + mostRoom) {}
    // Gathers everything in memory, at the end of memory.
    explicit Output(std::string& memory) : memory_(&memory), block_(blockSize + mostRoom) {}

    // What is written is UTF-8 text (a report, not converted data): on a
    // Windows console it goes out as wide characters (console.h).
    void asText();

    // From memory to a file: writes what memory holds there, and from now
    // on everything else.
    void sendTo(std::FILE* file);
    // What has been handed to memory and the block so far, in bytes.
    std::size_t size() const { return (memory_ ? memory_->size() : 0) + used_ + text_.size(); }

    // A string to append text to; call written() after appending, before
    // anything else is written.
    std::string& text() { return text_; }
    void written() {
        if (!text_.empty()) {
            append(text_);
            text_.clear();
        }
    }
    void write(std::string_view s) { append(s); }

    // Room for n bytes (n at most mostRoom) after what is buffered, for a
    // writer that formats in place: write them there, then call wrote() with
    // the end of what was written.
    char* room(std::size_t n) {
        written();
        if (block_.size() - used_ < n) flushBlock();
        return block_.data() + used_;
    }
    void wrote(const char* end) {
        used_ = static_cast<std::size_t>(end - block_.data());
        if (used_ >= blockSize) flushBlock();
    }

    // Drops what is buffered and not yet written.
    void discard() {
        text_.clear();
        used_ = 0;
    }

    // Writes what is buffered and flushes the stream; false when some write
    // failed, now or before.
    bool flush();
    bool failed() const { return error_ != 0; }
    // The reason of the first failure, as strerror words it.
    std::string reason() const;

private:
    static constexpr std::size_t blockSize = 1 << 16;
    void append(std::string_view s);
    void flushBlock();
    void put(const char* p, std::size_t n);

    std::FILE* file_ = nullptr;
    std::string* memory_ = nullptr;
    std::string text_;
    std::vector<char> block_;
    std::size_t used_ = 0;
    int error_ = 0;
    bool console_ = false;
    std::string pending_;  // the start of a character cut off at a console write's end
};

}  // namespace targyak

#endif
