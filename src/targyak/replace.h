// Writing a named output the way careful tools do: a regular file (or one
// that does not exist yet) is replaced whole or not at all; anything else (a
// device, a FIFO) is written as it is.

#ifndef TARGYAK_REPLACE_H
#define TARGYAK_REPLACE_H

#include <cstdio>
#include <string>

namespace targyak {

class ReplacedFile {
public:
    // Opens what writes path: a temporary file beside the file path names
    // (through a symbolic link, beside its target), or path itself when it
    // names something that is not a regular file. file() is null, and
    // reason() says why, when that fails.
    explicit ReplacedFile(const std::string& path);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;
    ReplacedFile(ReplacedFile&&) = delete;
    ReplacedFile& operator=(ReplacedFile&&) = delete;

    std::FILE* file() const { return file_; }
    const std::string& reason() const { return reason_; }
    // Whether what is written can be taken back (a temporary file).
    bool replaces() const { return !temporary_.empty(); }
    // The temporary file's name, for a library that writes by name (when
    // replaces()).
    const std::string& temporary() const { return temporary_; }

    // Puts what was written in place: flushed to the disk, with the old
    // file's permission bits, renamed over it, the folder flushed too.
    // False, with reason() set, when any of it fails; the old file is then
    // as it was.
    bool commit();

private:
    std::string target_;
    std::string temporary_;
    std::FILE* file_ = nullptr;
    std::string reason_;
    bool committed_ = false;
};

}  // namespace targyak

#endif
