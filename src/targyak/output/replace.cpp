#include "replace.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <chrono>
#include <random>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#include <climits>
#endif
#ifdef __linux__
#include <sys/xattr.h>
#endif

namespace targyak {

namespace fs = std::filesystem;

namespace {

Seen seenOfStat(const struct stat& st) {
    Seen s;
    if (!S_ISREG(st.st_mode)) return s;
    s.known = true;
    s.device = static_cast<unsigned long long>(st.st_dev);
    s.inode = static_cast<unsigned long long>(st.st_ino);
    s.size = static_cast<long long>(st.st_size);
#if defined(_WIN32)
    s.modifiedSeconds = static_cast<long long>(st.st_mtime);
#elif defined(__APPLE__)
    s.modifiedSeconds = static_cast<long long>(st.st_mtimespec.tv_sec);
    s.modifiedNanoseconds = static_cast<long long>(st.st_mtimespec.tv_nsec);
#else
    s.modifiedSeconds = static_cast<long long>(st.st_mtim.tv_sec);
    s.modifiedNanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
#endif
    return s;
}

}  // namespace

Seen seenOf(std::FILE* f) {
    struct stat st {};
    if (fstat(fileno(f), &st) != 0) return {};
    return seenOfStat(st);
}

Seen seenOf(const std::string& name) {
    if (name == "-") return {};
    std::FILE* f = std::fopen(name.c_str(), "rb");  // NOLINT(cppcoreguidelines-owning-memory)
    if (!f) return {};
    const Seen s = seenOf(f);
    std::fclose(f);  // NOLINT(cppcoreguidelines-owning-memory)
    return s;
}

bool descriptorIsFile(int fd, const std::string& path) {
#ifdef _WIN32
    // The C library's stat gives no file numbers there: the system's file
    // identity tells a file. (Wine gives an inherited handle the volume 0.)
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FILE_ID_INFO in{};
    FILE_ID_INFO out{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandleEx(handle, FileIdInfo, &in, sizeof in))
        return false;
    const HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandleEx(file, FileIdInfo, &out, sizeof out) != 0;
    CloseHandle(file);
    return known && std::memcmp(&in.FileId, &out.FileId, sizeof in.FileId) == 0 &&
           (in.VolumeSerialNumber == out.VolumeSerialNumber || in.VolumeSerialNumber == 0);
#else
    struct stat in {};
    struct stat out {};
    return fstat(fd, &in) == 0 && stat(path.c_str(), &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino && S_ISREG(out.st_mode);
#endif
}

bool writesInput(int output, const std::string& input) {
    if (input != "-") return descriptorIsFile(output, input);
#ifdef _WIN32
    // NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    const HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(0));
    const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(output));
    // NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    FILE_ID_INFO a{};
    FILE_ID_INFO b{};
    return in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
           GetFileType(in) == FILE_TYPE_DISK && GetFileType(out) == FILE_TYPE_DISK &&
           GetFileInformationByHandleEx(in, FileIdInfo, &a, sizeof a) &&
           GetFileInformationByHandleEx(out, FileIdInfo, &b, sizeof b) &&
           std::memcmp(&a.FileId, &b.FileId, sizeof a.FileId) == 0 &&
           a.VolumeSerialNumber == b.VolumeSerialNumber;
#else
    struct stat in {};
    struct stat out {};
    return fstat(0, &in) == 0 && fstat(output, &out) == 0 && in.st_dev == out.st_dev &&
           in.st_ino == out.st_ino && S_ISREG(out.st_mode);
#endif
}

std::FILE* temporaryFile(std::string& folder) {
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
    // Windows' C library takes its own folder; the web page's files are in
    // its memory.
    std::error_code ec;
    folder = fs::temp_directory_path(ec).string();
    return std::tmpfile();  // NOLINT(cppcoreguidelines-owning-memory)
#else
    // The C library's tmpfile() takes /tmp whatever TMPDIR says.
    const char* given = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe)
    folder = given && *given ? given : "/tmp";
    int fd = -1;
#ifdef O_TMPFILE
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
    fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
        // A file system without unnamed files: a named one, unlinked at once.
        std::string name = folder + "/.targyak-XXXXXX";
        fd = mkstemp(name.data());
        if (fd < 0) return nullptr;
        unlink(name.c_str());
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is the way to set it
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    std::FILE* f = fdopen(fd, "w+b");
    if (!f) {
        const int e = errno;
        close(fd);
        errno = e;
    }
    return f;
#endif
}

int descriptorNamed(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return -1;
#else
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    const std::string fd = "/dev/fd/";
    if (path.compare(0, fd.size(), fd) != 0 || path.size() == fd.size() ||
        path.size() > fd.size() + 9)
        return -1;
    int n = 0;
    for (std::size_t i = fd.size(); i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return -1;
        n = n * 10 + (path[i] - '0');
    }
    return n;
#endif
}

namespace {

// The temporary file being written, for the signal handlers: a signal that
// ends the program removes it first. One output at a time.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
char pendingPath[4096];
int pendingFolder = -1;
std::atomic<bool> pending{false};
bool handlersSet = false;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The signals whose default action ends the program, that a run can meet:
// the user's, a terminal's hang-up, a reader gone, the limits of ulimit and
// a timer.
const int endingSignals[] = {
    SIGINT, SIGTERM,
#ifndef _WIN32
    SIGHUP, SIGPIPE, SIGXFSZ, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
#endif
};

extern "C" void removePending(int signal) {
    if (pending.exchange(false)) {
#ifdef _WIN32
        _unlink(pendingPath);
#else
        unlinkat(pendingFolder, pendingPath, 0);
#endif
    }
    // Then end by the same signal, as if there were no handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Removes the temporary file name (in folder, on POSIX) when a signal ends
// the program. A signal the caller ignored stays ignored (nohup, a job
// started with SIGINT ignored).
void watch(int folder, const std::string& name) {
    if (name.size() >= sizeof pendingPath) return;
    std::memcpy(pendingPath, name.c_str(), name.size() + 1);
    pendingFolder = folder;
    pending = true;
    if (handlersSet) return;
    handlersSet = true;
    for (int s : endingSignals) {
#ifdef _WIN32
        if (std::signal(s, removePending) == SIG_IGN) std::signal(s, SIG_IGN);
#else
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction now {};
        now.sa_handler = removePending;
        sigemptyset(&now.sa_mask);
        sigaction(s, &now, nullptr);
#endif
    }
}

void unwatch() {
    pending = false;
}

std::string errorText(int e) {
    return std::strerror(e != 0 ? e : EIO);
}

// Closes f once it is written, ok saying whether the writing went well (with
// errno from its failure). False, with reason set, when either failed; the
// first failure is the one named.
bool closeWritten(std::FILE* f, bool ok, std::string& reason) {
    int e = errno;
    if (std::fclose(f) != 0 && ok) {  // NOLINT(cppcoreguidelines-owning-memory)
        ok = false;
        e = errno;
    }
    if (!ok) reason = errorText(e);
    return ok;
}

}  // namespace

#ifdef _WIN32

namespace {

// Where path leads through symbolic links: the file a rename must replace
// so that the links stay links.
fs::path finalTarget(fs::path path) {
    std::error_code ec;
    for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++depth) {
        fs::path next = fs::read_symlink(path, ec);
        if (ec) break;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

}  // namespace

ReplacedFile::ReplacedFile(const std::string& path) : about_(path) {
    const fs::path target = finalTarget(path);
    target_ = target.string();
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        if (fs::is_directory(status)) {
            reason_ = "is a folder";
            return;
        }
        // A device: written as it is, never replaced.
        errno = 0;
        file_ = std::fopen(path.c_str(), "wb");  // NOLINT(cppcoreguidelines-owning-memory)
        if (!file_) reason_ = errorText(errno);
        return;
    }
    std::mt19937 random(
        static_cast<unsigned>(std::random_device{}()) ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path name = folder / ("." + target.filename().string() + "." +
                                        std::to_string(random() % 1000000) + ".tmp");
        // Created here and now, never an existing file under the name.
        const int fd = _open(name.string().c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            reason_ = errorText(errno);
            return;
        }
        temporary_ = name.string();
        watch(-1, temporary_);
        file_ = _fdopen(fd, "wb");
        if (!file_) {
            reason_ = errorText(errno);
            _close(fd);
        }
        return;
    }
    reason_ = "no free name for a temporary file";
}

void ReplacedFile::create(const std::string&, const std::string&) {}

ReplacedFile::~ReplacedFile() {
    if (file_) std::fclose(file_);  // NOLINT(cppcoreguidelines-owning-memory)
    if (!temporary_.empty() && !committed_) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        unwatch();
    }
}

bool ReplacedFile::commit(const Seen* expected) {
    std::FILE* f = file_;
    file_ = nullptr;
    errno = 0;
    bool ok = std::fflush(f) == 0;
    if (ok && !temporary_.empty()) ok = _commit(fileno(f)) == 0;
    if (!closeWritten(f, ok, reason_)) return false;
    if (temporary_.empty()) return true;
    if (expected && seenOf(target_) != *expected) {
        changed_ = true;
        reason_ = "changed while it was written";
        return false;
    }
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        reason_ = ec.message();
        return false;
    }
    committed_ = true;
    unwatch();
    return true;
}

std::string ReplacedFile::temporaryPath() const {
    return temporary_;
}

void ReplacedFile::copyAttributes(int) {}

#else

namespace {

// The temporary file's name is ".NAME.targyak-PID.tmp" beside NAME, so that
// a later run for the same output can tell a temporary file whose process
// is gone (killed by SIGKILL, or the machine stopped). A NAME too long for
// that is replaced by a hash of it.
std::string temporaryStem(const std::string& name) {
    const std::size_t longest =
        std::string(".").size() + name.size() + std::string(".targyak-4294967295-99.tmp").size();
    if (longest <= NAME_MAX) return name;
    // FNV-1a, 64 bits: a short name that stays the same from run to run.
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : name) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    static const char digits[] = "0123456789abcdef";
    std::string stem;
    for (int shift = 60; shift >= 0; shift -= 4)
        stem += digits[(h >> shift) & 0xF];
    return stem;
}

// The process number in a temporary file's name of this stem, or -1 when
// the name is not one.
long long temporaryProcess(const std::string& entry, const std::string& stem) {
    const std::string head = "." + stem + ".targyak-";
    const std::string tail = ".tmp";
    if (entry.size() <= head.size() + tail.size() || entry.compare(0, head.size(), head) != 0 ||
        entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0)
        return -1;
    long long pid = 0;
    std::size_t i = head.size();
    for (; i < entry.size() && entry[i] >= '0' && entry[i] <= '9' && pid < 1LL << 32; ++i)
        pid = pid * 10 + (entry[i] - '0');
    if (i == head.size() || (entry[i] != '.' && entry[i] != '-')) return -1;
    return pid;
}

// Removes this user's temporary files for the name whose process is gone.
void removeStale(int folder, const std::string& stem) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): openat is variadic
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* dir = fdopendir(listing);
    if (!dir) {
        close(listing);
        return;
    }
    while (const dirent* e = readdir(dir)) {
        const long long pid = temporaryProcess(e->d_name, stem);
        if (pid <= 0 || pid == getpid()) continue;
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(folder, e->d_name, 0);
    }
    closedir(dir);
}

// Where an open descriptor's file is, as the kernel found it.
std::string pathOf(int fd, const std::string& path) {
    char buffer[PATH_MAX + 1];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(proc.c_str(), buffer, sizeof buffer - 1);
    if (n > 0 && buffer[0] == '/') return std::string(buffer, static_cast<std::size_t>(n));
    // Without /proc: the kernel has allowed every link on the way by opening
    // it, so resolving the same path again meets the same links.
    char* real = realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string result = real;
    std::free(real);  // NOLINT(cppcoreguidelines-owning-memory,cppcoreguidelines-no-malloc)
    return result;
}

// A device or a FIFO: written as it is, never replaced.
std::FILE* openInPlace(const std::string& path, std::string& reason) {
    errno = 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        reason = errorText(errno);
        if (fd >= 0) close(fd);
    }
    return f;
}

}  // namespace

ReplacedFile::ReplacedFile(const std::string& path) : about_(path) {
    // The kernel follows the links, with its rules (protected_symlinks in
    // a sticky folder, a loop an error); the temporary file then goes
    // beside the file it found.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
    const int at = open(path.c_str(), O_PATH | O_CLOEXEC);
    struct stat link {};
    if (at < 0) {
        const int e = errno;
        if (e == ENOENT && lstat(path.c_str(), &link) == 0) {
            reason_ = "is a symbolic link to a file that does not exist";
            return;
        }
        if (e != ENOENT) {
            reason_ = errorText(e);
            return;
        }
        // A new file, in the folder the path names.
        fs::path folder = fs::path(path).parent_path();
        if (folder.empty()) folder = ".";
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
        folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) {
            reason_ = errorText(errno);
            return;
        }
        create(fs::path(path).filename().string(), folder.string());
        return;
    }
    struct stat st {};
    if (fstat(at, &st) != 0 || S_ISDIR(st.st_mode)) {
        reason_ = S_ISDIR(st.st_mode) ? "is a folder" : errorText(errno);
        close(at);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        close(at);
        file_ = openInPlace(path, reason_);
        return;
    }
    const std::string real = pathOf(at, path);
    close(at);
    const fs::path found(real);
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    folder_ = real.empty() ? -1 : open(found.parent_path().c_str(), flags);  // NOLINT(*-vararg)
    target_ = found.filename().string();
    struct stat there {};
    if (folder_ < 0 || fstatat(folder_, target_.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        there.st_dev != st.st_dev || there.st_ino != st.st_ino) {
        reason_ = "was moved while being opened";
        return;
    }
    old_ = true;
    oldMode_ = st.st_mode;
    oldOwner_ = st.st_uid;
    oldGroup_ = st.st_gid;
    // The folder as the user named it, unless a link led elsewhere.
    const bool linked = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    fs::path shown = linked ? found.parent_path() : fs::path(path).parent_path();
    if (shown.empty()) shown = ".";
    create(target_, shown.string());
}

// The temporary file beside name in folder_: created here and now, never an
// existing file or a link planted under the name, readable by the user
// alone until commit gives it its mode.
void ReplacedFile::create(const std::string& name, const std::string& shownFolder) {
    target_ = name;
    const std::string stem = temporaryStem(name);
    removeStale(folder_, stem);
    const std::string base = "." + stem + ".targyak-" + std::to_string(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            base + (attempt > 0 ? "-" + std::to_string(attempt) : std::string()) + ".tmp";
        const int fd = openat(folder_, candidate.c_str(),  // NOLINT(*-pro-type-vararg)
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            const int e = errno;
            reason_ = errorText(e);
            // A folder that takes no new file is the trouble, not the file.
            if (e == EACCES || e == EPERM || e == EROFS) about_ = shownFolder;
            return;
        }
        temporary_ = candidate;
        watch(folder_, temporary_);
        file_ = fdopen(fd, "wb");
        if (!file_) {
            reason_ = errorText(errno);
            close(fd);
        }
        return;
    }
    reason_ = "no free name for a temporary file";
}

ReplacedFile::~ReplacedFile() {
    if (file_) std::fclose(file_);  // NOLINT(cppcoreguidelines-owning-memory)
    if (!temporary_.empty() && !committed_) {
        unlinkat(folder_, temporary_.c_str(), 0);
        unwatch();
    }
    if (folder_ >= 0) close(folder_);
}

bool ReplacedFile::commit(const Seen* expected) {
    std::FILE* f = file_;
    file_ = nullptr;
    errno = 0;
    bool ok = std::fflush(f) == 0;
    if (ok && !temporary_.empty()) {
        const int fd = fileno(f);
        ok = fsync(fd) == 0;
        unsigned mode = 0;
        if (old_) {
            // The old owner and group: root may give them; another user
            // may keep the group when a member of it, and keeps what
            // fchown allows.
            if (geteuid() == 0)
                (void)fchown(fd, static_cast<uid_t>(oldOwner_), static_cast<gid_t>(oldGroup_));
            else
                (void)fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(oldGroup_));
            struct stat now {};
            mode = oldMode_ & 0777;
            // A group that could not be kept gets what others had: nobody
            // may read the new file who could not read the old one.
            if (fstat(fd, &now) == 0 && static_cast<long long>(now.st_gid) != oldGroup_)
                mode = (mode & ~0070U) | ((mode & 0007U) << 3);
        } else {
            const mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~static_cast<unsigned>(mask);
        }
        if (old_) copyAttributes(fd);
        ok = ok && fchmod(fd, static_cast<mode_t>(mode)) == 0;
    }
    if (!closeWritten(f, ok, reason_)) return false;
    if (temporary_.empty()) return true;
    if (expected) {
        // The file at the name, as the rename will find it.
        struct stat now {};
        const bool there = fstatat(folder_, target_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
        if (!there || seenOfStat(now) != *expected) {
            changed_ = true;
            reason_ = "changed while it was written";
            return false;
        }
    }
    if (renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) != 0) {
        reason_ = errorText(errno);
        return false;
    }
    committed_ = true;
    unwatch();
    // The rename itself reaches the disk with the folder.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): openat is variadic
    const int dir = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

std::string ReplacedFile::temporaryPath() const {
    return "/proc/self/fd/" + std::to_string(folder_) + "/" + temporary_;
}

// The old file's extended attributes onto the new one (the descriptor to):
// a user.* note, the POSIX ACLs in system.posix_acl_*. Those the system
// refuses (trusted.* and security.* for a user, a file system without
// them) are named in attributesLost_.
void ReplacedFile::copyAttributes(int to) {
#ifdef __linux__
    const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const int from = openat(folder_, target_.c_str(), flags);  // NOLINT(*-pro-type-vararg)
    if (from < 0) return;
    std::string names(1024, '\0');
    ssize_t n = 0;
    while ((n = flistxattr(from, names.data(), names.size())) < 0 && errno == ERANGE)
        names.resize(names.size() * 2);
    names.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    std::string value;
    std::string lost;
    int why = 0;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        ssize_t size = fgetxattr(from, name.c_str(), nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = fgetxattr(from, name.c_str(), value.data(), value.size());
        }
        if (size < 0 ||
            fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) {
            why = errno;
            lost += (lost.empty() ? "" : ", ") + name;
        }
    }
    close(from);
    if (!lost.empty()) attributesLost_ = lost + " (" + errorText(why) + ")";
#else
    (void)to;
#endif
}

#endif

}  // namespace targyak
