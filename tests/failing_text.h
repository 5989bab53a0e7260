// A C stream (glibc's fopencookie) that hands out a text and then fails
// with EIO: a read error part-way through a file, for the tool's tests.

#ifndef HELLO_FAILING_TEXT_H
#define HELLO_FAILING_TEXT_H

#ifdef __GLIBC__

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

struct FailingText {
    std::string text;
    std::size_t next = 0;
};

inline ssize_t readFailing(void* cookie, char* buf, std::size_t size) {
    auto* t = static_cast<FailingText*>(cookie);
    if (t->next == t->text.size()) {
        errno = EIO;
        return -1;
    }
    std::size_t n = std::min(size, t->text.size() - t->next);
    std::copy_n(t->text.data() + t->next, n, buf);
    t->next += n;
    return static_cast<ssize_t>(n);
}

#endif

#endif
