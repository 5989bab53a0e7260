// Writing a named output the way careful tools do: a regular file (or one
// that does not exist yet) is replaced whole or not at all; anything else (a
// device, a FIFO) is written as it is.

#ifndef TARGYAK_REPLACE_H
#define TARGYAK_REPLACE_H

#include <cstdio>
#include <string>

namespace targyak {

// What a file was when looked at: a file read again, or replaced, must
// still be the one examined.
struct Seen {
    bool known = false;  // a regular file (fstat worked)
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long modifiedSeconds = 0;
    long long modifiedNanoseconds = 0;
    bool operator==(const Seen& o) const {
        return known == o.known && device == o.device && inode == o.inode && size == o.size &&
               modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds;
    }
    bool operator!=(const Seen& o) const { return !(*this == o); }
    // The same file, whatever its bytes (Windows' C library gives no file
    // numbers: there the device alone).
    bool sameFile(const Seen& o) const {
        return known && o.known && device == o.device && inode == o.inode;
    }
};

Seen seenOf(std::FILE* f);
// The file name names now ("-": nothing known).
Seen seenOf(const std::string& name);

// Whether the open descriptor fd is the regular file path names.
bool descriptorIsFile(int fd, const std::string& path);

// Whether output, an open descriptor, is the regular file that input names
// ("-": standard input), so that writing it would feed the reading
// (`convert F >> F`).
bool writesInput(int output, const std::string& input);

// A temporary file for reading and writing, gone when closed: in TMPDIR
// (/tmp without it; Windows' own folder there). Null, with errno set, when
// it cannot be made; folder is set to where it was to be, for the message.
std::FILE* temporaryFile(std::string& folder);

// The descriptor that /dev/stdout, /dev/stderr or /dev/fd/N names (written
// in place, as the caller opened it); otherwise -1.
int descriptorNamed(const std::string& path);

class ReplacedFile {
public:
    // Opens what writes path: a temporary file beside the file path names
    // (through a symbolic link, beside its target), or path itself when it
    // names something that is not a regular file. file() is null, and
    // reason() says why, when that fails; about() is then what the reason
    // is about: path, or the folder that cannot take the temporary file.
    explicit ReplacedFile(const std::string& path);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;
    ReplacedFile(ReplacedFile&&) = delete;
    ReplacedFile& operator=(ReplacedFile&&) = delete;

    std::FILE* file() const { return file_; }
    const std::string& reason() const { return reason_; }
    const std::string& about() const { return about_; }
    // Whether what is written can be taken back (a temporary file).
    bool replaces() const { return !temporary_.empty(); }
    // A path to the temporary file, for a library that writes by name
    // (when replaces()): on POSIX through the folder held open, so that it
    // is the folder the file was created in.
    std::string temporaryPath() const;

    // Puts what was written in place: flushed to the disk, with the old
    // file's permission bits (without setuid, setgid and sticky) and, as
    // far as the user may, its owner and group, renamed over it, the folder
    // flushed too. False, with reason() set, when any of it fails; the old
    // file is then as it was. expected: what the file at the name must
    // still be just before the rename (the file examined, not one another
    // program wrote or put there meanwhile); changed() tells that refusal.
    bool commit(const Seen* expected = nullptr);
    bool changed() const { return changed_; }
    // After commit: the old file's extended attributes (a note, an access
    // control list) that the new one could not be given, and why; empty
    // when all were kept.
    const std::string& attributesLost() const { return attributesLost_; }

private:
    std::string target_;     // the file replaced (its name in folder_)
    std::string temporary_;  // the temporary file's name (in folder_)
    std::FILE* file_ = nullptr;
    std::string reason_;
    std::string about_;
    bool committed_ = false;
    bool changed_ = false;
    std::string attributesLost_;
    void copyAttributes(int to);
    int folder_ = -1;  // the folder of both, held open (POSIX)
    // The old file's mode, owner and group, when there is one.
    bool old_ = false;
    unsigned oldMode_ = 0;
    long long oldOwner_ = -1;
    long long oldGroup_ = -1;

    void create(const std::string& name, const std::string& shownFolder);
};

}  // namespace targyak

#endif
