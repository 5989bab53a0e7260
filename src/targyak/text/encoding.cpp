// Code pages to UTF-8: a table lookup for each byte above 0x7F, and a check of
// UTF-8 text as the Unicode standard defines its well-formed sequences. Back
// into a code page: the same tables, searched by code point.

#include "encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "bytes.h"

namespace targyak {

// The size of c picks one to four bytes: the lead byte carries the top bits, each continuation six
// more. For example 0x151 gives 0xC0 | 5 and 0x80 | 0x11, the bytes C5 91. Surrogates and values
// above 0x10FFFF are not tested here, so the caller passes a real code point.
void appendCodePoint(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Unicode, table 3-7: no overlong forms, no surrogates, nothing above
// U+10FFFF.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    // Through unsigned char, because a plain char may be signed and a byte above 0x7F would then
    // compare as negative.
    auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = at(i);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    // 80-BF only continue a sequence, and C0 and C1 could only start an overlong ASCII character,
    // so all of these fall through to 0.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // After E0 a second byte below A0 would spell a code point under 0x800; after ED one above
        // 9F would spell a surrogate.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        // Likewise F0 with a second byte below 90 stays under 0x10000, and F4 with one above 8F
        // passes 0x10FFFF.
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the reads below, which go up to i + n - 1. The subtraction cannot wrap as
    // long as the caller keeps i inside the text.
    if (text.size() - i < n) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

// Decodes without checking: n must be the nonzero length utf8Length gave for the bytes at p.
char32_t utf8CodePoint(const char* p, std::size_t n) {
    auto at = [p](std::size_t k) {
        return static_cast<char32_t>(static_cast<unsigned char>(p[k]));
    };
    if (n == 1) return at(0);
    // The shift leaves just the lead byte's payload: 0x1F for n = 2, 0x0F for 3, 0x07 for 4. C5 91
    // gives 5, then 5 << 6 | 0x11 = 0x151.
    char32_t c = at(0) & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k)
        c = (c << 6) | (at(k) & 0x3F);
    return c;
}

namespace {

const char hexDigits[] = "0123456789ABCDEF";

// Writes exactly four digits, so only the low 16 bits show. That is enough for the values
// controlCodePoint accepts, the largest being 0x2069.
void appendHex4(char32_t c, std::string& out) {
    for (int shift = 12; shift >= 0; shift -= 4)
        out += hexDigits[(c >> shift) & 15];
}

}  // namespace

// The C0 controls (tab and line feed among them), DEL with the C1 controls, then the bidi
// embeddings and overrides, and the bidi isolates.
bool controlCodePoint(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

void appendShown(std::string_view text, std::string& out) {
    // Most messages are printable ASCII throughout, told a word at a time.
    const char* const p = text.data();
    // High bytes count too: they may be stray, or spell a C1 or bidi control, and need the
    // decoding below.
    if (!bytes::hasControl(p, p + text.size(), true)) {
        out.append(text);
        return;
    }
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            out += text[i++];
            continue;
        }
        const std::size_t n = utf8Length(text, i);
        // The 0 for a malformed byte is only a filler; the branches below test n before they use
        // c.
        const char32_t c = n > 0 ? utf8CodePoint(text.data() + i, n) : 0;
        if (n > 0 && !controlCodePoint(c)) {
            out.append(text, i, n);
        } else if (b == '\t') {
            out += "\\t";
        } else if (n <= 1) {  // a control below 0x80, or a stray byte
            out += {'\\', 'x', hexDigits[b >> 4], hexDigits[b & 15]};
        } else {
            out += "\\u";
            appendHex4(c, out);
        }
        // A malformed byte is stepped over alone, so the byte after it is judged afresh and the
        // loop still advances.
        i += n > 0 ? n : 1;
    }
}

std::string shownText(std::string_view text) {
    std::string s;
    appendShown(text, s);
    return s;
}

namespace {

// The table is indexed by byte - 0x80, with 0xFFFF where the page has no character. Callers take
// null to mean UTF-8.
const char16_t* highHalf(Encoding e) {
    return e == Encoding::windows1250 ? windows1250High
           : e == Encoding::iso88592  ? iso88592High
           : e == Encoding::cp852     ? cp852High
                                      : nullptr;
}

// A single-byte code page's upper half by code point: (code point, byte),
// sorted, for the way back.
using Reverse = std::array<std::pair<char16_t, unsigned char>, 128>;

// Undefined bytes carry 0xFFFF, the largest char16_t, so they sort to the end, where byteFor never
// looks for them.
Reverse reverseOf(const char16_t* high) {
    Reverse r{};
    for (unsigned b = 0; b < 128; ++b)
        r[b] = {high[b], static_cast<unsigned char>(0x80 + b)};
    std::sort(r.begin(), r.end());
    return r;
}

// The byte for c in the single-byte code page e, or -1 where it has none.
int byteFor(Encoding e, char32_t c) {
    // Any e other than the first two is looked up as cp852 below, so the caller must deal with
    // UTF-8 itself.
    if (c < 0x80) return static_cast<int>(c);
    static const Reverse windows1250 = reverseOf(windows1250High);
    static const Reverse iso88592 = reverseOf(iso88592High);
    static const Reverse cp852 = reverseOf(cp852High);
    const Reverse& r = e == Encoding::windows1250 ? windows1250
                       : e == Encoding::iso88592  ? iso88592
                                                  : cp852;
    if (c >= 0xFFFF) return -1;  // beyond the tables, and their mark for no character
    const auto u = static_cast<char16_t>(c);
    // Paired with byte 0, u sorts before every entry for the same code point, since the stored
    // bytes start at 0x80. The search therefore lands on the first such entry, or where it would
    // stand.
    const std::size_t i = static_cast<std::size_t>(
        std::lower_bound(r.begin(), r.end(), std::make_pair(u, static_cast<unsigned char>(0))) -
        r.begin());
    return i < r.size() && r[i].first == u ? r[i].second : -1;
}

}  // namespace

// On false, stop holds the offset of the first byte of the character that failed, and either
// undefinedByte or the code point that the target lacks; out keeps what was converted before it.
// On true, stop is meaningful to nobody: it is set when from equals to and left alone otherwise.
bool appendRecoded(Encoding from, Encoding to, std::string_view text, std::string& out,
                   Unencodable& stop) {
    if (from == to) {
        const std::size_t bad = firstUndefined(from, text);
        out.append(text.substr(0, bad));
        stop = {bad, Unencodable::undefinedByte};
        return bad == std::string_view::npos;
    }
    const char16_t* high = highHalf(from);
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = high ? 1 : utf8Length(text, i);
        const char32_t c = !high      ? (n > 0 ? utf8CodePoint(text.data() + i, n) : 0)
                           : b < 0x80 ? b
                                      : high[b - 0x80];
        // The mark counts only for a code page: in UTF-8, U+FFFF is a well-formed sequence and
        // goes on to the target's own test.
        if (n == 0 || (high && c == 0xFFFF)) {
            stop = {i, Unencodable::undefinedByte};
            return false;
        }
        if (to == Encoding::utf8) {
            appendCodePoint(c, out);
        } else if (int b = byteFor(to, c); b >= 0) {
            out += static_cast<char>(b);
        } else {
            stop = {i, c};
            return false;
        }
        i += n;
    }
    return true;
}

// Returns the offset of the first byte that cannot be decoded, with everything before it already
// appended, or npos when the whole text went through.
std::size_t appendUtf8(Encoding e, std::string_view text, std::string& out) {
    const char16_t* high = highHalf(e);
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            std::size_t run = i + 1;
            while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80)
                ++run;
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        if (high) {
            char16_t c = high[b - 0x80];
            if (c == 0xFFFF) return i;
            appendCodePoint(c, out);
            ++i;
            continue;
        }
        std::size_t n = utf8Length(text, i);
        if (n == 0) return i;
        out.append(text, i, n);
        i += n;
    }
    return std::string_view::npos;
}

// Takes the same steps as appendUtf8 without writing, so both stop at the same offset; a change to
// one belongs in the other.
std::size_t firstUndefined(Encoding e, std::string_view text) {
    const char16_t* high = highHalf(e);
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
        } else if (high) {
            if (high[b - 0x80] == 0xFFFF) return i;
            ++i;
        } else {
            std::size_t n = utf8Length(text, i);
            if (n == 0) return i;
            i += n;
        }
    }
    return std::string_view::npos;
}

bool validUtf8(std::string_view text) {
    return firstUndefined(Encoding::utf8, text) == std::string_view::npos;
}

// Answers for the encoding, not for a text: UTF-8 can spell these controls, a code page only if
// its table lists one.
bool hasHighControls(Encoding e) {
    const char16_t* high = highHalf(e);
    return !high || std::any_of(high, high + 128, [](char16_t c) { return controlCodePoint(c); });
}

// Controls below 0x80 are not reported, and c is set only when an offset is returned.
std::size_t firstHighControl(Encoding e, std::string_view text, char32_t& c) {
    const auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (const char16_t* high = highHalf(e)) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (at(i) >= 0x80 && controlCodePoint(high[at(i) - 0x80])) {
                c = high[at(i) - 0x80];
                return i;
            }
        return std::string_view::npos;
    }
    // In UTF-8 they are C2 80-9F, E2 80 AA-AE and E2 81 A6-A9: lead bytes
    // and the continuations a well-formed sequence has.
    std::size_t i = 0;
    // Words without a C2 or E2 byte at once (most kinds have none).
    for (; i + 8 <= text.size(); i += 8) {
        // Clearing bit 0x20 turns E2 into C2, so one comparison finds both lead bytes.
        const std::uint64_t x = bytes::load(text.data() + i) & ~(0x20 * bytes::ones);
        // i stays at the start of this word, and the byte loop takes over from there to the end. A
        // sequence crossing into the next word is not missed, because its lead byte already stops
        // this loop.
        if (bytes::zeroBytes(x ^ (0xC2 * bytes::ones)) != 0) break;
    }
    for (; i + 1 < text.size(); ++i) {
        if ((at(i) & 0xDF) != 0xC2) continue;  // neither C2 nor E2
        if (at(i) == 0xC2 && at(i + 1) >= 0x80 && at(i + 1) <= 0x9F) {
            c = at(i + 1);
            return i;
        }
        if (at(i) == 0xE2 && i + 2 < text.size()) {
            // E2 contributes 0x2000. E2 81 A6 gives 0x2000 | 0x40 | 0x26 = 0x2066. The value is
            // used only once both continuations have been checked.
            const char32_t cp = 0x2000 | (at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F);
            if ((at(i + 1) == 0x80 || at(i + 1) == 0x81) && at(i + 2) >= 0x80 &&
                at(i + 2) <= 0xBF && controlCodePoint(cp)) {
                c = cp;
                return i;
            }
        }
    }
    return std::string_view::npos;
}

std::string controlName(char32_t c) {
    std::string name = c >= 0x202A ? "bidi control U+" : "control character U+";
    appendHex4(c, name);
    return name;
}

// 0xFFFF stands both for a byte the page leaves undefined and for any high byte in UTF-8, which is
// no character alone.
char32_t codePoint(Encoding e, unsigned char b) {
    if (b < 0x80) return b;
    const char16_t* high = highHalf(e);
    return high ? high[b - 0x80] : 0xFFFF;
}

const char* encodingName(Encoding e) {
    switch (e) {
        case Encoding::windows1250:
            return "windows-1250";
        case Encoding::iso88592:
            return "iso-8859-2";
        case Encoding::cp852:
            return "cp852";
        case Encoding::utf8:
            return "utf-8";
    }
    return "";
}

namespace {

// The letter without its accent, in lower case; c itself for any other.
char32_t plainLetter(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    // Both cases are listed because only A-Z is lowered above; an accented letter not in this
    // table keeps its accent and its case.
    static const std::pair<char32_t, char> accented[] = {
        {0xE1, 'a'}, {0xC1, 'a'}, {0xE9, 'e'}, {0xC9, 'e'}, {0xED, 'i'},  {0xCD, 'i'},
        {0xF3, 'o'}, {0xD3, 'o'}, {0xF6, 'o'}, {0xD6, 'o'}, {0x151, 'o'}, {0x150, 'o'},
        {0xFA, 'u'}, {0xDA, 'u'}, {0xFC, 'u'}, {0xDC, 'u'}, {0x171, 'u'}, {0x170, 'u'}};
    for (const auto& a : accented)
        if (a.first == c) return static_cast<char32_t>(a.second);
    return c;
}

bool blank(char32_t c) {
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x202F;
}

}  // namespace

// The result is UTF-8 whatever e is, so names from different code pages can be compared. "Ár "
// folds to "ar"; blanks inside the name stay.
std::string foldedName(Encoding e, std::string_view name) {
    std::vector<char32_t> letters;
    for (std::size_t i = 0; i < name.size();) {
        const auto b = static_cast<unsigned char>(name[i]);
        char32_t c = b;
        std::size_t n = 1;
        if (b >= 0x80 && e == Encoding::utf8) {
            n = utf8Length(name, i);
            // Undecodable bytes become U+FFFD, one for each byte, so names that differ only in
            // such bytes fold alike.
            c = n == 0 ? 0xFFFD : utf8CodePoint(name.data() + i, n);
            n = std::max<std::size_t>(n, 1);
        } else if (b >= 0x80) {
            c = codePoint(e, b);
            if (c == 0xFFFF) c = 0xFFFD;
        }
        letters.push_back(plainLetter(c));
        i += n;
    }
    auto first = std::find_if_not(letters.begin(), letters.end(), blank);
    auto last = std::find_if_not(letters.rbegin(), letters.rend(), blank).base();
    std::string folded;
    // With nothing but blanks, first is the end and last the beginning; < rather than != makes the
    // loop then run zero times.
    for (auto it = first; it < last; ++it)
        appendCodePoint(*it, folded);
    return folded;
}

}  // namespace targyak
