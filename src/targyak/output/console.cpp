#include "console.h"

#include "encoding.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace targyak {

#ifdef _WIN32

namespace {

HANDLE handleOf(std::FILE* f) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime's handle of the stream
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

}  // namespace

bool isConsole(std::FILE* f) {
    DWORD mode = 0;
    return GetConsoleMode(handleOf(f), &mode) != 0;
}

bool writeConsole(std::FILE* f, std::string_view text, std::string& pending) {
    std::string bytes = pending + std::string(text);
    // A character cut off at the end waits for the rest of its bytes.
    std::size_t whole = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((c & 0xC0) == 0x80) continue;
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (need > back) whole = bytes.size() - back;
        break;
    }
    pending = bytes.substr(whole);
    bytes.resize(whole);
    if (bytes.empty()) return true;
    // Bytes that are not UTF-8 become U+FFFD.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    std::fflush(f);  // what the C runtime holds comes first
    DWORD written = 0;
    return WriteConsoleW(handleOf(f), wide.data(), static_cast<DWORD>(wide.size()), &written,
                         nullptr) != 0;
}

std::string nameAsUtf8(const std::string& name) {
    const int size = static_cast<int>(name.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), n);
    const int m = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, utf8.data(), m, nullptr, nullptr);
    return utf8;
}

#else

std::string nameAsUtf8(const std::string& name) {
    return name;
}

bool isConsole(std::FILE* /*f*/) {
    return false;
}

bool writeConsole(std::FILE* /*f*/, std::string_view /*text*/, std::string& /*pending*/) {
    return false;
}

#endif

void writeText(std::FILE* f, std::string_view text) {
    // A file name or a kind in the message must not end its line early or
    // act on the terminal: all but the line feed that ends it is escaped.
    const bool lineEnd = !text.empty() && text.back() == '\n';
    std::string line = shownText(lineEnd ? text.substr(0, text.size() - 1) : text);
    if (lineEnd) line += '\n';
    if (isConsole(f)) {
        std::string pending;
        if (writeConsole(f, line, pending)) return;
    }
    std::fwrite(line.data(), 1, line.size(), f);
}

}  // namespace targyak
