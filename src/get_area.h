// A stream buffer's get area: the bytes it has read ahead and not yet handed
// out. The readers search it in place, as std::getline does, instead of
// taking a byte a call. A class derived from streambuf may name its
// protected members, and the member pointers it forms apply to any buffer.
//
// The standard leaves it open whether a pointer to a library member can be
// formed, so the members' types are checked where the pointers are made:
// getAreaReachable<std::streambuf> is false for a library where they differ
// (or in a build with HELLO_PORTABLE_GET_AREA), and the readers then take a
// byte a call through the public interface. GetAreaOf is a template, so that
// nothing of it is compiled for a library that fails the check.

#ifndef HELLO_GET_AREA_H
#define HELLO_GET_AREA_H

#include <cstddef>
#include <streambuf>
#include <type_traits>

namespace records_detail {

template <class Buffer>
struct GetAreaOf : Buffer {
    template <class Area = GetAreaOf>
    static constexpr auto typed(int /*preferred*/)
        -> decltype(&Area::gptr, &Area::egptr, &Area::gbump, true) {
        using Pointer = char* (Buffer::*)() const;
        return std::is_same_v<decltype(&Area::gptr), Pointer> &&
               std::is_same_v<decltype(&Area::egptr), Pointer> &&
               std::is_same_v<decltype(&Area::gbump), void (Buffer::*)(int)>;
    }
    static constexpr bool typed(...) { return false; }

    static const char* next(Buffer& b) { return (b.*&GetAreaOf::gptr)(); }
    static const char* end(Buffer& b) { return (b.*&GetAreaOf::egptr)(); }
    static void skip(Buffer& b, std::ptrdiff_t n) { (b.*&GetAreaOf::gbump)(static_cast<int>(n)); }
};

#ifdef HELLO_PORTABLE_GET_AREA
template <class Buffer = std::streambuf>
constexpr bool getAreaReachable = false;
#else
template <class Buffer = std::streambuf>
constexpr bool getAreaReachable = GetAreaOf<Buffer>::typed(0);
#endif

}  // namespace records_detail

#endif
