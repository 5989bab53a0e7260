/*
 * Gathers bytes in a block and passes them through put to memory, a console or a C stream. Text
 * appended through text() enters the block by way of written(), which keeps the order. The first
 * error stays in error_, and later bytes for the file are dropped.
 */
#include "output.h"

#include <cerrno>
#include <cstring>

#include "console.h"

namespace targyak {

void Output::asText() {
    console_ = file_ && isConsole(file_);
}

void Output::put(const char* p, std::size_t n) {
    if (memory_) {
        memory_->append(p, n);
    } else if (console_ && error_ == 0 && n > 0) {
        if (!writeConsole(file_, {p, n}, pending_)) error_ = EIO;
    } else if (error_ == 0 && n > 0) {
        errno = 0;
        if (std::fwrite(p, 1, n, file_) != n) error_ = errno != 0 ? errno : EIO;
    }
}

void Output::flushBlock() {
    put(block_.data(), used_);
    used_ = 0;
}

void Output::append(std::string_view s) {
    if (s.size() >= blockSize) {
        // Too large for the block: what the block holds goes first.
        flushBlock();
        put(s.data(), s.size());
        return;
    }
    // s is shorter than blockSize here, so an emptied block has room for it.
    if (block_.size() - used_ < s.size()) flushBlock();
    std::memcpy(block_.data() + used_, s.data(), s.size());
    used_ += s.size();
    if (used_ >= blockSize) flushBlock();
}

void Output::sendTo(std::FILE* file) {
    written();
    flushBlock();
    if (memory_) {
        std::string* held = memory_;
        // Cleared before put, which would otherwise append the held text to itself.
        memory_ = nullptr;
        file_ = file;
        put(held->data(), held->size());
        held->clear();
        held->shrink_to_fit();
    }
}

bool Output::flush() {
    written();
    flushBlock();
    if (error_ == 0 && file_) {
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    }
    return error_ == 0;
}

std::string Output::reason() const {
    return std::strerror(error_);
}

}  // namespace targyak
