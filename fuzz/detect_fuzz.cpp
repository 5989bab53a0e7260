// libFuzzer target: detection of the layout and code page over arbitrary
// bytes, as a file's first bytes (all of it unless it is larger than what
// detection looks at).
//
// Properties:
// - Detection states one layout and, for a data file, a code page (its
//   line one line of UTF-8 text), or refuses with a line saying what the
//   bytes do not decide; check over the bytes as a file, left to detect,
//   refuses exactly then (status 2; a workbook that detection states may be
//   damaged past its first entries), and otherwise reports exactly what
//   check with the layout and code page given reports.
// - A workbook is stated only when a ZIP entry's header names a part in xl/.
// - A JSON array that nlohmann-json parses, its first element an object
//   (or none), is JSON; CSV and JSON are told alike whatever the case of
//   the letters.
// - Of the lines before a Ctrl-Z that starts one: a layout is stated as sure
//   only when its reader finds no error on any line and the other's does,
//   or when there is no such line; as likely when the other's finds errors
//   on at least twice as many lines; otherwise the layout is not stated.
// - A byte-order mark is UTF-8; bytes above 0x7F that all form UTF-8
//   sequences are UTF-8, surely; they are UTF-8 (likely) while at most one
//   in ten of the sequences and stray bytes they form is a stray byte, and
//   otherwise not. A single-byte code page is stated only when it defines
//   every byte above 0x7F present and reads one of them as a letter; as
//   sure only when it reads them all as Hungarian letters, or all as letters
//   where the runner-up (of the pages that read them differently, the one
//   with the most Hungarian letters) does not.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "check.h"
#include "detect.h"
#include "encoding.h"
#include "findings.h"
#include "formats.h"
#include "model.h"
#include "output.h"
#include "source.h"

namespace {

using targyak::Encoding;
using targyak::Layout;
using targyak::Sureness;

// check over the bytes as a file: its status and what it wrote (findings
// and the summary line; what goes to standard error, the detection line
// among it, is left out).
struct Checked {
    targyak::Outcome outcome;
    std::string out;
};

Checked checkFile(std::string_view in, const targyak::CheckSettings& settings) {
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("targyak-detect-fuzz-" + std::to_string(getpid())))
                                        .string();
    std::FILE* f = std::fopen(path.c_str(), "wb");  // NOLINT(cppcoreguidelines-owning-memory)
    FUZZ_CHECK(f && std::fwrite(in.data(), 1, in.size(), f) == in.size());
    std::fclose(f);                                 // NOLINT(cppcoreguidelines-owning-memory)
    std::FILE* err = std::fopen("/dev/null", "w");  // NOLINT(cppcoreguidelines-owning-memory)
    FUZZ_CHECK(err);
    Checked c{};
    targyak::Output out(c.out);
    c.outcome = targyak::check({path}, settings, out, err);
    FUZZ_CHECK(out.flush());
    std::fclose(err);  // NOLINT(cppcoreguidelines-owning-memory)
    std::remove(path.c_str());
    return c;
}

// Bytes that start with a ZIP entry's local header, of which one (found by
// its mark) names a part in xl/: the name's length at 26, the name at 30.
bool namesWorkbookPart(std::string_view in) {
    const std::string_view mark("PK\x03\x04", 4);
    if (in.substr(0, 4) != mark) return false;
    for (std::size_t i = 0; i + 33 <= in.size(); ++i) {
        const auto length =
            static_cast<unsigned char>(in[i + 26]) + 256 * static_cast<unsigned char>(in[i + 27]);
        if (in.substr(i, 4) == mark && length >= 3 && in.substr(i + 30, 3) == "xl/") return true;
    }
    return false;
}

bool aboutTheCodePage(const char* code) {
    return std::strcmp(code, "undefined-byte") == 0 || std::strcmp(code, "invalid-utf8") == 0 ||
           std::strcmp(code, "byte-order-mark") == 0;
}

// The lines on which the layout's reader finds an error that is not about
// the code page.
long long errorLines(std::string_view in, Layout layout, Encoding e) {
    targyak::Source source(in);
    std::vector<long long> lines;
    targyak::Summary summary;
    std::string reason;
    targyak::checkSource(
        source, targyak::ExamineSettings{layout, e}, false,
        [&](const targyak::Finding& f) {
            if (f.severity == targyak::Severity::error && !aboutTheCodePage(f.code))
                lines.push_back(f.line);
        },
        summary, reason);
    std::sort(lines.begin(), lines.end());
    return std::unique(lines.begin(), lines.end()) - lines.begin();
}

// The length of the well-formed UTF-8 sequence at s[i], or 0.
std::size_t sequence(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        lo = b == 0xE0 ? 0xA0 : 0x80;
        hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        lo = b == 0xF0 ? 0x90 : 0x80;
        hi = b == 0xF4 ? 0x8F : 0xBF;
    }
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
    }
    return n;
}

bool hungarian(char32_t c) {
    return std::u32string_view(U"áéíóöőúüűÁÉÍÓÖŐÚÜŰ").find(c) != std::u32string_view::npos;
}

// An accented Latin letter (Latin-1 to Latin Extended-B, but × and ÷).
bool letter(char32_t c) {
    return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

// A single-byte code page stated for the bytes above 0x7F (high): it
// defines every one, reads one as a letter, and is sure only as above.
void checkSingleByte(const targyak::EncodingGuess& g, const std::vector<unsigned char>& high) {
    auto reads = [&](Encoding e, bool (*is)(char32_t)) {
        long long n = 0;
        for (unsigned char b : high)
            n += is(targyak::codePoint(e, b)) ? 1 : 0;
        return n;
    };
    auto defines = [&](Encoding e) {
        return std::all_of(high.begin(), high.end(), [&](unsigned char b) {
            const char32_t c = targyak::codePoint(e, b);
            return c != 0xFFFF && c >= 0xA0;
        });
    };
    const auto all = static_cast<long long>(high.size());
    FUZZ_CHECK(defines(g.encoding) && reads(g.encoding, letter) > 0);
    if (g.sureness != Sureness::sure || reads(g.encoding, hungarian) == all) return;
    FUZZ_CHECK(reads(g.encoding, letter) == all);
    // The runner-up: of the pages that define the bytes and read them
    // otherwise, the one with the most Hungarian letters, then letters.
    long long hungarianMost = -1;
    long long lettersOfIt = 0;
    for (Encoding e : {Encoding::windows1250, Encoding::iso88592, Encoding::cp852}) {
        const bool differs = std::any_of(high.begin(), high.end(), [&](unsigned char b) {
            return targyak::codePoint(e, b) != targyak::codePoint(g.encoding, b);
        });
        if (!differs || !defines(e)) continue;
        const long long h = reads(e, hungarian);
        const long long l = reads(e, letter);
        if (h > hungarianMost || (h == hungarianMost && l > lettersOfIt)) {
            hungarianMost = h;
            lettersOfIt = l;
        }
    }
    FUZZ_CHECK(lettersOfIt < all);
}

void checkEncoding(std::string_view in) {
    const targyak::EncodingGuess g = targyak::detectEncoding(in, true);
    FUZZ_CHECK(targyak::validUtf8(g.reason) && !g.reason.empty());
    if (in.substr(0, 3) == "\xEF\xBB\xBF") {
        FUZZ_CHECK(g.needed && g.encoding == Encoding::utf8 && g.sureness == Sureness::sure);
        return;
    }
    long long sequences = 0;
    long long strays = 0;
    std::vector<unsigned char> high;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (static_cast<unsigned char>(in[i]) < 0x80) continue;
        const std::size_t n = sequence(in, i);
        for (std::size_t k = 0; k < std::max<std::size_t>(n, 1); ++k)
            high.push_back(static_cast<unsigned char>(in[i + k]));
        ++(n > 0 ? sequences : strays);
        i += n > 0 ? n - 1 : 0;
    }
    FUZZ_CHECK(g.needed == !high.empty());
    if (high.empty()) return;
    // UTF-8 while at most one in ten of what the bytes form is not a
    // sequence.
    const bool utf8 = sequences > 0 && strays * 9 <= sequences;
    FUZZ_CHECK((g.encoding == Encoding::utf8) == utf8);
    if (g.encoding == Encoding::utf8) {
        FUZZ_CHECK(g.sureness == (strays == 0 ? Sureness::sure : Sureness::likely));
        return;
    }
    if (g.sureness != Sureness::undecided) checkSingleByte(g, high);
}

void checkLayout(std::string_view in, Encoding e) {
    const targyak::LayoutGuess g = targyak::detectLayout(in, true, e);
    FUZZ_CHECK(targyak::validUtf8(g.reason) && !g.reason.empty());
    FUZZ_CHECK(g.reason.find_first_of("\r\n") == std::string::npos);
    const std::string_view text = in.substr(in.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
    const auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!parsed.is_discarded() && parsed.is_array() && text.find('\0') == std::string_view::npos &&
        (parsed.empty() || parsed[0].is_object()))
        FUZZ_CHECK(g.shape == targyak::Shape::json && g.sureness == Sureness::sure);

    // Told alike whatever the case of the letters.
    std::string upper(in);
    std::string lower(in);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const std::string& other : {upper, lower}) {
        const targyak::LayoutGuess o = targyak::detectLayout(other, true, e);
        if (g.shape == targyak::Shape::csv || g.shape == targyak::Shape::json)
            FUZZ_CHECK(o.shape == g.shape && o.sureness == g.sureness);
    }
    // A table, or a workbook told by its ZIP mark: not a data file's layout.
    if (g.shape != targyak::Shape::fixed && g.shape != targyak::Shape::spaced) return;
    if (in.substr(0, 2) == "PK" || !targyak::notText(in).empty()) return;

    // The lines before a Ctrl-Z where a line starts, which ends the
    // readers' input where a record would start. (A spaced record that runs
    // on past the Ctrl-Z's line is read on by xread; detection counts the
    // lines before it.)
    std::size_t end = 0;
    while (end < in.size() && in[end] != '\x1A')
        end = std::min(in.find('\n', end), in.size() - 1) + 1;
    const bool empty = end == 0;
    const long long fixed = errorLines(in.substr(0, end), Layout::fixed, e);
    const long long spaced = errorLines(in.substr(0, end), Layout::spaced, e);
    const long long best = std::min(fixed, spaced);
    const long long other = std::max(fixed, spaced);
    if (empty || (fixed == 0 && spaced == 0)) {
        FUZZ_CHECK(g.sureness == (empty ? Sureness::sure : Sureness::undecided));
        return;
    }
    const Sureness want = best == 0           ? Sureness::sure
                          : 2 * best <= other ? Sureness::likely
                                              : Sureness::undecided;
    FUZZ_CHECK(g.sureness == want);
    if (want != Sureness::undecided)
        FUZZ_CHECK(g.shape == (fixed < spaced ? targyak::Shape::fixed : targyak::Shape::spaced));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): bytes as chars
    const std::string_view in(reinterpret_cast<const char*>(data), size);

    // Detection looks at the file's first bytes; the model, only at a file
    // that they are all of.
    const bool whole = size <= targyak::detectionBytes;
    if (whole) checkEncoding(in);
    targyak::ExamineSettings detected;
    std::string line;
    const bool stated = targyak::detectSettings(in.substr(0, targyak::detectionBytes), whole, true,
                                                true, detected, line);
    FUZZ_CHECK(!line.empty() && targyak::validUtf8(line));
    FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    if (whole) {
        // The layouts are examined in the code page detected, if any.
        const targyak::EncodingGuess e = targyak::detectEncoding(in, true);
        checkLayout(
            in, e.needed && e.sureness != Sureness::undecided ? e.encoding : Encoding::windows1250);
    }
    if (stated && !targyak::isDataFile(detected.layout))
        FUZZ_CHECK(detected.encoding == Encoding::utf8);

    targyak::CheckSettings settings;
    settings.detectLayout = true;
    settings.detectEncoding = true;
    settings.strict = size % 2 == 1;
    settings.json = (size / 2) % 2 == 1;
    const Checked left = checkFile(in, settings);
    // A workbook is told by its first entries' headers; only reading it
    // finds whether the rest of the archive is whole, given the layout or
    // not (as below).
    const bool workbook = stated && detected.layout == targyak::Layout::xlsx;
    FUZZ_CHECK(workbook == namesWorkbookPart(in.substr(0, targyak::detectionBytes)));
    if (!workbook) FUZZ_CHECK((left.outcome == targyak::Outcome::trouble) == !stated);
    if (!stated) {
        // Nothing but, in JSON, the object that tells of the trouble.
        if (!settings.json) {
            FUZZ_CHECK(left.out.empty());
        } else {
            const auto o = nlohmann::json::parse(left.out, nullptr, false);
            FUZZ_CHECK(!o.is_discarded() && o.is_object() && o.contains("trouble"));
            FUZZ_CHECK(left.out.find('\n') == left.out.size() - 1);
        }
        return 0;
    }
    settings.detectLayout = false;
    settings.detectEncoding = false;
    // What detection set: the layout, the code page (a CSV's too).
    settings.examine = detected;
    const Checked given = checkFile(in, settings);
    FUZZ_CHECK(given.outcome == left.outcome && given.out == left.out);
    return 0;
}
