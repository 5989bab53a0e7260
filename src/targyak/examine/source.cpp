// Opening data files and handing their bytes to the readers.

#include "source.h"

#include "bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ios>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace targyak {

void CloseFile::operator()(std::FILE* f) const {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the one owner of f
    if (f != stdin && f != stdout && f != stderr) std::fclose(f);
}

File openData(const std::string& name, std::string& reason) {
    if (name == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return File(stdin);
    }
    std::error_code ec;
    // POSIX opens a folder for reading and fails each read; say what it is.
    if (std::filesystem::is_directory(name, ec)) {
        reason = "is a folder, not a data file";
        return nullptr;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): File owns it
    File file(std::fopen(name.c_str(), "rb"));
    if (!file) reason = std::strerror(errno);
    return file;
}

Source::Source(std::FILE* file, std::size_t bufferSize)
    : file_(file), buffer_(bufferSize > 0 ? bufferSize : 1) {
    char* b = buffer_.data();
    setg(b, b, b);
    counted_ = mark_ = b;
    // The get area is the buffer: no second copy in the C library.
    std::setvbuf(file_, nullptr, _IONBF, 0);
}

Source::Source(std::string_view bytes) : ended_(true) {
    // The readers only read the get area; setg's pointers are not const.
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    char* b = const_cast<char*>(bytes.data());
    setg(b, b, b + bytes.size());
    counted_ = mark_ = b;
}

namespace {

// The line feeds in [p, e): 64 bytes a step where the machine has SSE2
// (each line feed's lane of a comparison is 0xFF, subtracted from a count in
// each lane, at most 4 a step; every 63 steps, before a lane could
// overflow, psadbw adds up the lanes), the rest by words.
long long countLineFeeds(const char* p, const char* e) {
    long long n = 0;
#ifdef __SSE2__
    // NOLINTBEGIN(portability-simd-intrinsics)
    // The lanes' arithmetic is the compilers' own on vectors of bytes.
    using Bytes = unsigned char __attribute__((vector_size(16)));
    const __m128i lineFeed = _mm_set1_epi8('\n');
    auto at = [lineFeed](const char* q) {
        __m128i bytes;  // an unaligned load
        std::memcpy(&bytes, q, sizeof bytes);
        return __builtin_bit_cast(Bytes, _mm_cmpeq_epi8(bytes, lineFeed));
    };
    while (e - p >= 64) {
        Bytes counts = {};
        for (int k = 0; k < 63 && e - p >= 64; ++k, p += 64)
            counts -= (at(p) + at(p + 16)) + (at(p + 32) + at(p + 48));
        const __m128i sums = _mm_sad_epu8(__builtin_bit_cast(__m128i, counts), _mm_setzero_si128());
        n += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    // NOLINTEND(portability-simd-intrinsics)
#endif
    return n + bytes::countLineFeeds(p, e);
}

}  // namespace

void Source::countLines(const char* upTo) {
    long long n = countLineFeeds(counted_, upTo);
    if (n > 0) {
        lineFeeds_ += n;
        const char* p = upTo;
        while (p[-1] != '\n')
            --p;
        lineStart_ = base_ + (p - eback());
    }
    counted_ = upTo;
}

void Source::placeMark() {
    if (placed_) return;
    countLines(mark_);
    markLine_ = lineFeeds_ + 1;
    markColumn_ = base_ + (mark_ - eback()) - lineStart_ + 1;
    placed_ = true;
}

std::string_view Source::head(std::size_t most, bool& whole) {
    if (file_ && !ended_ && base_ == 0 && gptr() == eback()) {
        // Nothing handed out yet: the buffer may grow to hold the head.
        const auto had = static_cast<std::size_t>(egptr() - eback());
        if (buffer_.size() < most) buffer_.resize(most);
        char* b = buffer_.data();
        std::size_t have = had;
        while (have < most) {
            const std::size_t n = std::fread(b + have, 1, most - have, file_);
            have += n;
            if (n > 0) continue;
            // The end; or a read error, which the next fill meets again and
            // reports where the records reach it.
            ended_ = !std::ferror(file_);
            break;
        }
        setg(b, b, b + have);
        counted_ = mark_ = b;
    }
    const auto held = static_cast<std::size_t>(egptr() - gptr());
    whole = ended_ && held <= most;
    return {gptr(), std::min(held, most)};
}

void Source::onProgress(std::function<void(long long)> progress, long long every) {
    progress_ = std::move(progress);
    progressEvery_ = every > 0 ? every : 1;
    progressAt_ = progress_ ? position() : LLONG_MAX;
}

void Source::progressed() {
    progressAt_ = position() + progressEvery_;
    progress_(position());
}

void Source::unspill() {
    spilled_.clear();
    hasSpilled_ = false;
}

void Source::spill(const char* p, std::size_t n) {
    const std::size_t room = keep_ - std::min(keep_, spilled_.size());
    const std::size_t kept = std::min(n, room);
    // Grown by doubling, but never past what is kept (a vector's reserve
    // takes exactly what it is asked for), and past half of it straight to
    // all of it: no second copy of nearly all of it while it moves.
    if (spilled_.size() + kept > spilled_.capacity()) {
        std::size_t grown = 2 * spilled_.capacity();
        if (grown > keep_ / 2) grown = keep_;
        spilled_.reserve(std::min(keep_, std::max(grown, spilled_.size() + kept)));
    }
    spilled_.insert(spilled_.end(), p, p + kept);
    cut_ += static_cast<long long>(n - kept);
    hasSpilled_ = true;
}

std::string_view Source::record() {
    const auto n = static_cast<std::size_t>(gptr() - mark_);
    if (!hasSpilled_ && n <= keep_) return {mark_, n};
    spill(mark_, n);
    mark_ = gptr();
    return {spilled_.data(), spilled_.size()};
}

Source::int_type Source::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (ended_) return traits_type::eof();

    // The bytes handed out so far leave the buffer: count their lines and
    // keep those of the marked record.
    placeMark();
    countLines(egptr());
    spill(mark_, static_cast<std::size_t>(egptr() - mark_));
    base_ += egptr() - eback();

    char* b = buffer_.data();
    std::size_t most = buffer_.size();
    if (endAt_ - base_ < static_cast<long long>(most))
        most = static_cast<std::size_t>(std::max(0LL, endAt_ - base_));
    if (most == 0) {
        setg(b, b, b);
        counted_ = mark_ = b;
        metEnd_ = true;
        return traits_type::eof();
    }
    errno = 0;
    std::size_t n = std::fread(b, 1, most, file_);
    int readErrno = errno;
    setg(b, b, b + n);
    counted_ = mark_ = b;
    if (n > 0) return traits_type::to_int_type(*gptr());

    ended_ = true;
    if (std::ferror(file_)) {
        error_ = readErrno != 0 ? readErrno : EIO;
        throw std::ios_base::failure(std::strerror(error_));
    }
    return traits_type::eof();
}

// The web build catches exceptions in this function alone
// (cmake/emscripten.cmake), so it stays a function of its own there.
#ifdef __EMSCRIPTEN__
__attribute__((noinline))
#endif
Read readRecord(Source& source, std::istream& in, Layout layout, adat& d) {
    source.markRecord();
    Statusz s = norm;
    try {
        int next = source.sgetc();
        if (next == std::char_traits<char>::eof()) return Read::end;
        if (next == 0x1A) return Read::ctrlZ;
        if (layout == Layout::fixed)
            fread(in, s, d);
        else
            xread(in, s, d);
    } catch (const std::out_of_range&) {
        if (!in.bad() && source.readError() == 0) return Read::shortLine;
    } catch (const std::ios_base::failure&) {
        return Read::error;
    }
    if (in.bad() || source.readError() != 0) {
        // The readers set badbit for any exception inside them: without a
        // read error of the input's, that was memory running out (for the
        // kind, or the copy of a record).
        if (source.readError() == 0) throw std::bad_alloc();
        return Read::error;
    }
    return s == norm ? Read::record : Read::end;
}

}  // namespace targyak
