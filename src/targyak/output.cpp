/*
 * Writes the gathered text to a C stream and keeps the first error. After a failure the buffer is
 * still emptied, but its text is dropped instead of written.
 */
#include "output.h"

#include <cerrno>
#include <cstring>

namespace targyak {

void Output::flushBuffer() {
    if (error_ == 0 && !text_.empty()) {
        errno = 0;
        if (std::fwrite(text_.data(), 1, text_.size(), file_) != text_.size())
            error_ = errno != 0 ? errno : EIO;
    }
    text_.clear();
}

bool Output::flush() {
    flushBuffer();
    if (error_ == 0) {
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    }
    return error_ == 0;
}

std::string Output::reason() const {
    return std::strerror(error_);
}

}  // namespace targyak
