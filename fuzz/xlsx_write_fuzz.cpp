// libFuzzer target: workbooks written by convert -t xlsx's writer and read
// back by the tool's reader. The input's first byte picks the code page of
// the kinds and how often each is repeated (to reach a cell's limit); the
// rest, split at line feeds, are the kinds, one record each, with numbers
// from a table of edges.
//
// Properties:
// - a record is written exactly when its kind, in UTF-8, holds nothing that
//   a workbook's XML cannot (NUL, U+FFFE, U+FFFF) and is at most 32767
//   characters long once each literal _xHHHH_ in it is escaped; otherwise
//   it is refused with why (a cannot-write error at the record);
// - the workbook reads back, through the tool's reader, as the records
//   written: the same kinds, byte for byte, and the same numbers.

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <hello/records.h>

#include "encoding.h"
#include "examine.h"
#include "formats.h"
#include "model.h"
#include "source.h"
#include "tables.h"
#include "writers.h"
#include "xlsx.h"

namespace {

using targyak::Encoding;

bool hexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// What the sheet's text cannot hold, decoded one code point at a time.
bool xmlCannotHold(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t code = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < n; ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        if (code == 0 || code == 0xFFFE || code == 0xFFFF) return true;
        i += n;
    }
    return false;
}

// The characters of the cell's text as written: the kind's, and six more
// for each place where _xHHHH_ starts (its last underscore perhaps that of
// the escape of a control after it).
std::size_t writtenCharacters(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++n;
        // The last underscore may be that of a control's escape, which
        // libxlsxwriter writes for C0 controls but tab and LF.
        const char after = i + 7 <= utf8.size() ? utf8[i + 6] : '\0';
        const bool underscore =
            after == '_' || (after > 0 && after < 0x20 && after != '\t' && after != '\n');
        if (i + 7 <= utf8.size() && utf8[i] == '_' && utf8[i + 1] == 'x' && underscore &&
            hexDigit(utf8[i + 2]) && hexDigit(utf8[i + 3]) && hexDigit(utf8[i + 4]) &&
            hexDigit(utf8[i + 5]))
            n += 6;
    }
    return n;
}

struct Written {
    std::string kind;  // UTF-8
    int numbers[3];
};

const int edges[] = {0, -1, 1, INT_MAX, INT_MIN, 1500, -250, 1000000000, 7};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as chars
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto encoding = static_cast<Encoding>(data[0] % 4);
    const int repeat = (data[0] >> 2) % 8;

    char path[] = "/tmp/fuzz_xlsx_write_XXXXXX";
    const int fd = mkstemp(path);
    FUZZ_CHECK(fd >= 0);
    close(fd);
    std::vector<Written> written;
    {
        targyak::Workbook book(path);
        targyak::WriteSettings w;
        w.to = targyak::Format::xlsx;
        w.encoding = encoding;
        std::size_t index = 0;
        for (std::size_t at = 0; at <= in.size(); ++index) {
            std::size_t end = in.find('\n', at);
            if (end == std::string_view::npos) end = in.size();
            std::string kind(in.substr(at, end - at));
            at = end + 1;
            // Repeated up to a cell's limit, from three times short of it
            // to three past.
            std::string once;
            std::string why;
            if (repeat > 0 && targyak::appendKind(w, kind, once, why) && !once.empty()) {
                const std::size_t n = writtenCharacters(once);
                const std::size_t times =
                    32767 / std::max<std::size_t>(n, 1) + static_cast<std::size_t>(repeat);
                once = kind;
                for (std::size_t k = 1; k + 4 < times; ++k)
                    kind += once;
            }
            adat d;
            d.darab = edges[index % 9];
            d.ertek = edges[(index / 9) % 9];
            d.koltseg = static_cast<int>(kind.size());
            std::string utf8;
            why.clear();
            const bool converted = targyak::appendKind(w, kind, utf8, why);
            why.clear();
            const bool writable =
                converted && !xmlCannotHold(utf8) && writtenCharacters(utf8) <= 32767;
            const bool added = book.add(w, kind, d, true, why);
            if (added != writable) {
                std::fputs(
                    ("record " + std::to_string(index) + ": written " + std::to_string(added) +
                     ", writable " + std::to_string(writable) + " (" + why + ")\n")
                        .c_str(),
                    stderr);
                fuzzFailure("a record written that the sheet cannot hold, or refused");
            }
            FUZZ_CHECK(added == why.empty());
            if (added) written.push_back({utf8, {d.darab, d.ertek, d.koltseg}});
        }
        std::string failed;
        FUZZ_CHECK(book.close(failed));
    }

    std::string reason;
    targyak::File f = targyak::openData(path, reason);
    unlink(path);
    FUZZ_CHECK(f != nullptr);
    targyak::Source source(f.get());
    targyak::ExamineSettings settings;
    settings.layout = targyak::Layout::xlsx;
    settings.encoding = Encoding::utf8;
    auto reader = targyak::openReader(source, settings, [](const targyak::Finding&) {});
    std::size_t i = 0;
    adat d;
    targyak::Read r = targyak::Read::record;
    while ((r = reader->next(d)) == targyak::Read::record) {
        FUZZ_CHECK(i < written.size());
        const Written& x = written[i++];
        if (d.faj != x.kind) {
            std::fputs(("record " + std::to_string(i) + ": wrote " + std::to_string(x.kind.size()) +
                        " bytes, read " + std::to_string(d.faj.size()) + "\n")
                           .c_str(),
                       stderr);
            fuzzFailure("a kind read back other than written");
        }
        FUZZ_CHECK(d.darab == x.numbers[0] && d.ertek == x.numbers[1] && d.koltseg == x.numbers[2]);
    }
    FUZZ_CHECK(r == targyak::Read::end);
    FUZZ_CHECK(i == written.size());
    return 0;
}
