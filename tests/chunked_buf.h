// A stream buffer that hands out a text through a get area of at most a few
// bytes at a time, or through none at all, as an unbuffered device does. It
// puts every field boundary of a record at some refill of the buffer.

#ifndef HELLO_CHUNKED_BUF_H
#define HELLO_CHUNKED_BUF_H

#include <algorithm>
#include <cstddef>
#include <streambuf>
#include <string>
#include <utility>

class ChunkedBuf : public std::streambuf {
public:
    // chunk 0: no get area, a byte a call.
    ChunkedBuf(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (next_ >= text_.size()) return traits_type::eof();
        if (chunk_ == 0) return traits_type::to_int_type(text_[next_]);
        char* window = &text_[next_];
        std::size_t n = std::min(chunk_, text_.size() - next_);
        setg(window, window, window + n);
        next_ += n;
        return traits_type::to_int_type(*gptr());
    }

    int_type uflow() override {
        if (chunk_ != 0) return std::streambuf::uflow();
        if (next_ >= text_.size()) return traits_type::eof();
        return traits_type::to_int_type(text_[next_++]);
    }

private:
    std::string text_;
    std::size_t chunk_;
    std::size_t next_ = 0;  // the first byte not yet in a window
};

#endif
