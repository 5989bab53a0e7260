// Code pages to UTF-8: a table lookup for each byte above 0x7F, and a check of
// UTF-8 text as the Unicode standard defines its well-formed sequences.

#include "encoding.h"

namespace targyak {

// Turns bytes of a given code page into UTF-8, or finds the first byte that cannot be turned. Both
// walks, appendUtf8 and firstUndefined, pass ASCII through, then branch on highHalf: a table means
// one byte per character, null means the text is already UTF-8 and sequenceLength checks it. They
// must step alike, so that both report the same offset. No state is kept between calls.
void appendCodePoint(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+0151 gives 0xC0 | 5 and 0x80 | 0x11, the bytes C5 91.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bytes are the longest form written, which covers every char16_t a table can hold.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {

const char16_t* highHalf(Encoding e) {
    return e == Encoding::windows1250 ? windows1250High
           : e == Encoding::iso88592  ? iso88592High
           : e == Encoding::cp852     ? cp852High
                                      : nullptr;
}

// The length of the well-formed UTF-8 sequence at text[i], or 0 (Unicode,
// table 3-7: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    auto at = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b = at(i);
    if (b < 0x80) return 1;
    std::size_t n = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        // After E0, a second byte below A0 would encode a value under 0x800, which fits two bytes;
        // after ED, one above 9F would give a surrogate, from U+D800 on.
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads at i + 1 and beyond. Callers keep i below text.size(), so the
    // subtraction cannot wrap.
    if (text.size() - i < n) return 0;
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

}  // namespace

// text must not view out's own buffer, since appending may reallocate it.
std::size_t appendUtf8(Encoding e, std::string_view text, std::string& out) {
    const char16_t* high = highHalf(e);
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            // Takes a whole stretch of ASCII in one append; the byte at i has already been tested.
            std::size_t run = i + 1;
            while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80)
                ++run;
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        if (high) {
            char16_t c = high[b - 0x80];
            // Tested before anything is appended, so out ends with the character before i.
            if (c == 0xFFFF) return i;
            appendCodePoint(c, out);
            ++i;
            continue;
        }
        std::size_t n = sequenceLength(text, i);
        if (n == 0) return i;
        out.append(text, i, n);
        i += n;
    }
    return std::string_view::npos;
}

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
            std::size_t n = sequenceLength(text, i);
            if (n == 0) return i;
            i += n;
        }
    }
    return std::string_view::npos;
}

bool validUtf8(std::string_view text) {
    return firstUndefined(Encoding::utf8, text) == std::string_view::npos;
}

char32_t codePoint(Encoding e, unsigned char b) {
    if (b < 0x80) return b;
    const char16_t* high = highHalf(e);
    // With no table, as for utf-8, a high byte gets the same 0xFFFF as an undefined one.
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

}  // namespace targyak
