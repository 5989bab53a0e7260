// A stream buffer that hands out a text through a get area of at most a few
// bytes at a time, or through none at all, as an unbuffered device does. It
// puts every field boundary of a record at some refill of the buffer. Each
// window is an allocation of its own, exactly its size, so that a reader
// that looks past the end of the get area trips AddressSanitizer.

#ifndef HELLO_CHUNKED_BUF_H
#define HELLO_CHUNKED_BUF_H

#include <algorithm>
#include <cstddef>
#include <memory>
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
        std::size_t n = std::min(chunk_, text_.size() - next_);
        window_ = std::make_unique<char[]>(n);
        std::copy_n(text_.data() + next_, n, window_.get());
        setg(window_.get(), window_.get(), window_.get() + n);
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
    std::unique_ptr<char[]> window_;
};

#endif
