// Checked output: text gathered in a buffer and written to a C stream in
// large blocks; the first failed write is remembered, and nothing is written
// after it.

#ifndef TARGYAK_OUTPUT_H
#define TARGYAK_OUTPUT_H

#include <cstdio>
#include <string>
#include <string_view>

namespace targyak {

class Output {
public:
    explicit Output(std::FILE* file) : file_(file) {}

    // The buffer to append to; call written() after appending.
    std::string& text() { return text_; }
    void written() {
        if (text_.size() >= blockSize) flushBuffer();
    }
    void write(std::string_view s) {
        text_ += s;
        written();
    }

    // Writes what is buffered and flushes the stream; false when some write
    // failed, now or before.
    bool flush();
    bool failed() const { return error_ != 0; }
    // The reason of the first failure, as strerror words it.
    std::string reason() const;

private:
    static constexpr std::size_t blockSize = 1 << 16;
    void flushBuffer();

    std::FILE* file_;
    std::string text_;
    int error_ = 0;
};

}  // namespace targyak

#endif
