#include "replace.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace targyak {

namespace fs = std::filesystem;

namespace {

// The temporary file being written, for the signal handlers: a signal that
// ends the program removes it first. One output at a time.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
char pendingPath[4096];
std::atomic<bool> pending{false};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

const int endingSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

extern "C" void removePending(int signal) {
    if (pending.exchange(false)) {
#ifdef _WIN32
        _unlink(pendingPath);
#else
        unlink(pendingPath);
#endif
    }
    // Then end by the same signal, as if there were no handler.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void watch(const std::string& path) {
    if (path.size() >= sizeof pendingPath) return;
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    pending = true;
    for (int s : endingSignals)
        std::signal(s, removePending);
}

void unwatch() {
    pending = false;
}

std::string errorText(int e) {
    return std::strerror(e != 0 ? e : EIO);
}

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

#ifndef _WIN32
// A new file, created here and now: never an existing file or a link planted
// under the name.
int createExclusive(const char* path) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open takes the mode as its third argument
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
}
#endif

}  // namespace

ReplacedFile::ReplacedFile(const std::string& path) {
    const fs::path target = finalTarget(path);
    target_ = target.string();
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        if (fs::is_directory(status)) {
            reason_ = "is a folder";
            return;
        }
        // A device or a FIFO: written as it is, never replaced.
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
        // Created here and now, never an existing file or a link planted
        // under the name.
#ifdef _WIN32
        const int fd = _open(name.string().c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
#else
        const int fd = createExclusive(name.c_str());
#endif
        if (fd < 0) {
            if (errno == EEXIST) continue;
            reason_ = errorText(errno);
            return;
        }
        temporary_ = name.string();
        watch(temporary_);
#ifdef _WIN32
        file_ = _fdopen(fd, "wb");
#else
        file_ = fdopen(fd, "wb");
#endif
        if (!file_) {
            reason_ = errorText(errno);
#ifdef _WIN32
            _close(fd);
#else
            close(fd);
#endif
        }
        return;
    }
    reason_ = "no free name for a temporary file";
}

ReplacedFile::~ReplacedFile() {
    if (file_) std::fclose(file_);  // NOLINT(cppcoreguidelines-owning-memory)
    if (!temporary_.empty() && !committed_) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        unwatch();
    }
}

bool ReplacedFile::commit() {
    std::FILE* f = file_;
    file_ = nullptr;
    errno = 0;
    bool ok = std::fflush(f) == 0;
    if (ok && !temporary_.empty()) {
        const int fd = fileno(f);
#ifdef _WIN32
        ok = _commit(fd) == 0;
#else
        ok = fsync(fd) == 0;
        // The old file's permission bits; a new file has the umask's.
        struct stat old {};
        if (ok && stat(target_.c_str(), &old) == 0) ok = fchmod(fd, old.st_mode & 07777) == 0;
#endif
    }
    int e = errno;
    if (std::fclose(f) != 0 && ok) {  // NOLINT(cppcoreguidelines-owning-memory)
        ok = false;
        e = errno;
    }
    if (!ok) {
        reason_ = errorText(e);
        return false;
    }
    if (temporary_.empty()) return true;
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        reason_ = ec.message();
        return false;
    }
    committed_ = true;
    unwatch();
#ifndef _WIN32
    // The rename itself reaches the disk with the folder.
    std::string folder = fs::path(target_).parent_path().string();
    if (folder.empty()) folder = ".";
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open is variadic
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
#endif
    return true;
}

}  // namespace targyak
