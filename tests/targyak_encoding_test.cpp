// Kinds to UTF-8: the Hungarian letters in each code page, undefined bytes,
// and UTF-8 well-formedness at its edges.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "encoding.h"

namespace {

using targyak::Encoding;

struct Case {
    Encoding encoding;
    std::string bytes;
    std::string utf8;  // what the bytes convert to, up to the first bad one
    std::size_t bad;   // its offset, or npos
};

constexpr std::size_t ok = std::string_view::npos;

TEST(TargyakEncodingTest, CodePagesAndUtf8) {
    const Case cases[] = {
        // á é í ó ö ő ú ü ű, then Á and Ő
        {Encoding::windows1250, "\xE1\xE9\xED\xF3\xF6\xF5\xFA\xFC\xFB\xC1\xD5", "áéíóöőúüűÁŐ", ok},
        {Encoding::iso88592, "\xE1\xE9\xED\xF3\xF6\xF5\xFA\xFC\xFB\xC1\xD5", "áéíóöőúüűÁŐ", ok},
        {Encoding::cp852, "\xA0\x82\xA1\xA2\x94\x8B\xA3\x81\xFB\xB5\x8A", "áéíóöőúüűÁŐ", ok},
        {Encoding::windows1250, "\x80\x8A\x9A", "€Šš", ok},
        {Encoding::windows1250,
         "ab\x81"
         "c",
         "ab", 2},                                     // 0x81: undefined there
        {Encoding::iso88592, "\x81", "\xC2\x81", ok},  // a C1 control, as Python maps it
        {Encoding::utf8, "árvíztűrő 𝄞", "árvíztűrő 𝄞", ok},
        {Encoding::utf8, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", ok},  // U+10FFFF
        {Encoding::utf8, "a\xC3", "a", 1},                             // cut short
        {Encoding::utf8, "\xC0\xAF", "", 0},                           // overlong
        {Encoding::utf8, "\xE0\x9F\xBF", "", 0},                       // overlong
        {Encoding::utf8, "\xED\xA0\x80", "", 0},                       // a surrogate
        {Encoding::utf8, "\xF4\x90\x80\x80", "", 0},                   // beyond U+10FFFF
        {Encoding::utf8, "x\xE1\x80y", "x", 1},                        // a third byte missing
        {Encoding::utf8, "\xBF", "", 0},                               // a lone continuation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " as " + targyak::encodingName(c.encoding));
        std::string out;
        EXPECT_EQ(targyak::appendUtf8(c.encoding, c.bytes, out), c.bad);
        EXPECT_EQ(out, c.utf8);
    }
}

// The way back: UTF-8 or one code page into another, and where it stops.
TEST(TargyakEncodingTest, Recoding) {
    using targyak::Unencodable;
    const struct {
        Encoding from, to;
        std::string text, out;
        std::size_t stop;  // offset of the character that stops it, or npos
        char32_t codePoint;
    } cases[] = {
        {Encoding::utf8, Encoding::windows1250, "áéíóöőúüűÁÉÍÓÖŐÚÜŰ",
         "\xE1\xE9\xED\xF3\xF6\xF5\xFA\xFC\xFB\xC1\xC9\xCD\xD3\xD6\xD5\xDA\xDC\xDB", ok, 0},
        {Encoding::utf8, Encoding::cp852, "áéíóöőúüű", "\xA0\x82\xA1\xA2\x94\x8B\xA3\x81\xFB", ok,
         0},
        {Encoding::cp852, Encoding::windows1250, "k\x94rte \x8A", "k\xF6rte \xD5", ok, 0},
        {Encoding::windows1250, Encoding::utf8, "\x80\xF5", "€ő", ok, 0},
        {Encoding::utf8, Encoding::iso88592, "a€b", "a", 1, 0x20AC},             // no euro there
        {Encoding::utf8, Encoding::windows1250, "x🍎", "x", 1, 0x1F34E},          // an emoji
        {Encoding::utf8, Encoding::windows1250, "\xEF\xBF\xBF", "", 0, 0xFFFF},  // U+FFFF itself
        {Encoding::utf8, Encoding::windows1250, "a\xC3(", "a", 1, Unencodable::undefinedByte},
        {Encoding::windows1250, Encoding::cp852, "ab\x81", "ab", 2, Unencodable::undefinedByte},
        {Encoding::windows1250, Encoding::windows1250, "\xE1\x81", "\xE1", 1,
         Unencodable::undefinedByte},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text) + " from " + targyak::encodingName(c.from) +
                     " to " + targyak::encodingName(c.to));
        std::string out;
        Unencodable stop;
        EXPECT_EQ(targyak::appendRecoded(c.from, c.to, c.text, out, stop), c.stop == ok);
        EXPECT_EQ(out, c.out);
        if (c.stop != ok) {
            EXPECT_EQ(stop.offset, c.stop);
            EXPECT_EQ(stop.codePoint, c.codePoint);
        }
    }
}

}  // namespace
