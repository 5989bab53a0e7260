// A stream buffer that hands out a text through a get area of at most a few
// bytes at a time, or through none at all, as an unbuffered device does. It
// puts every field boundary of a record at some refill of the buffer.
//
// Each window is a copy of its bytes with a guard byte on either side, so a
// reader that looks one byte before or after the get area sees the guard (a
// CR, a digit, a mark) instead of the real neighbours and gives itself away.
// The window is an allocation of its own, exactly that size, so that a
// reader that reads further trips AddressSanitizer. With failAt, the buffer
// throws ReadError when asked for the byte at that offset, as a device with a
// read error does.

#ifndef HELLO_CHUNKED_BUF_H
#define HELLO_CHUNKED_BUF_H

#include <algorithm>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

struct ReadError : std::runtime_error {
    ReadError() : std::runtime_error("read error") {}
};

class ChunkedBuf : public std::streambuf {
public:
    static constexpr std::size_t never = std::string::npos;

    // chunk 0: no get area, a byte a call.
    ChunkedBuf(std::string text, std::size_t chunk, char guard = '\r', std::size_t failAt = never)
        : text_(std::move(text)), chunk_(chunk), guard_(guard), failAt_(failAt) {}

    // The bytes of the get area not yet taken: what a reader finds in place.
    std::string_view ahead() const { return {gptr(), static_cast<std::size_t>(egptr() - gptr())}; }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (next_ >= text_.size()) return traits_type::eof();
        if (next_ == failAt_) throw ReadError();
        if (chunk_ == 0) return traits_type::to_int_type(text_[next_]);
        std::size_t n = std::min(chunk_, text_.size() - next_);
        if (failAt_ > next_) n = std::min(n, failAt_ - next_);
        window_ = std::make_unique<char[]>(n + 2);
        char* first = window_.get() + 1;
        first[-1] = guard_;
        std::copy_n(text_.data() + next_, n, first);
        first[n] = guard_;
        setg(first, first, first + n);
        next_ += n;
        return traits_type::to_int_type(*gptr());
    }

    int_type uflow() override {
        if (chunk_ != 0) return std::streambuf::uflow();
        if (next_ >= text_.size()) return traits_type::eof();
        if (next_ == failAt_) throw ReadError();
        return traits_type::to_int_type(text_[next_++]);
    }

private:
    std::string text_;
    std::size_t chunk_;
    char guard_;
    std::size_t failAt_;
    std::unique_ptr<char[]> window_;  // the guard, the bytes handed out, the guard
    std::size_t next_ = 0;            // the first byte not yet in a window
};

#endif
