// Detection. The layout: CSV and JSON show in their first bytes; the two
// record layouts are read with each reader, as check reads them, and the one
// that finds no error (or far fewer) is the file's. The code page: UTF-8 when
// the bytes above 0x7F form its sequences, which text in a single-byte code
// page does only by rare chance; otherwise the single-byte page in which they
// read as Hungarian letters. windows-1250 and iso-8859-2 agree from 0xC0 up,
// where all of those letters are, so a file of them reads alike in both and
// is taken as windows-1250; 0x80-0x9F are control codes in iso-8859-2, and
// most of cp852's letters stand below 0xC0, where the other two have symbols.

#include "detect.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "check.h"
#include "encoding.h"

namespace targyak {

namespace {

// The bytes up to the last line feed, unless they are the whole file: a
// line cut short would read as a short record in either layout.
std::string_view wholeLines(std::string_view head, bool whole) {
    if (whole) return head;
    const std::size_t last = head.rfind('\n');
    return last == std::string_view::npos ? head : head.substr(0, last + 1);
}

// The lines the readers read: a Ctrl-Z (0x1A) where a line starts ends
// their input, so neither it nor the bytes after it are a line.
std::string_view beforeCtrlZ(std::string_view lines) {
    for (std::size_t at = lines.find('\x1A'); at != std::string_view::npos;
         at = lines.find('\x1A', at + 1))
        if (at == 0 || lines[at - 1] == '\n') return lines.substr(0, at);
    return lines;
}

std::string_view withoutMark(std::string_view s) {
    return s.substr(0, 3) == "\xEF\xBB\xBF" ? s.substr(3) : s;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// "[" then "{" and a key or "}", or "]": the start of a JSON array of
// objects (or an empty one).
bool jsonArray(std::string_view s) {
    std::size_t i = 0;
    auto skip = [&]() {
        while (i < s.size() && isBlank(s[i]))
            ++i;
    };
    skip();
    if (i == s.size() || s[i] != '[') return false;
    ++i;
    skip();
    if (i == s.size()) return false;
    if (s[i] == ']') return true;
    if (s[i] != '{') return false;
    ++i;
    skip();
    return i < s.size() && (s[i] == '"' || s[i] == '}');
}

// The separator of a first line that names the four fields, in any order
// (blanks and quotes around a name allowed, any case), or 0.
char csvHeader(std::string_view s) {
    std::string_view line = s.substr(0, s.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (char separator : {',', ';', '\t'}) {
        std::vector<std::string> names;
        std::size_t from = 0;
        for (;;) {
            const std::size_t to = std::min(line.find(separator, from), line.size());
            std::string name;
            for (char c : line.substr(from, to - from))
                if (c != ' ' && c != '"' && c != '\t')
                    name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            names.push_back(name);
            if (to == line.size()) break;
            from = to + 1;
        }
        std::sort(names.begin(), names.end());
        if (names == std::vector<std::string>{"darab", "ertek", "faj", "koltseg"}) return separator;
    }
    return 0;
}

bool aboutTheCodePage(const char* code) {
    return std::strcmp(code, "undefined-byte") == 0 || std::strcmp(code, "invalid-utf8") == 0 ||
           std::strcmp(code, "byte-order-mark") == 0;
}

// The lines on which the layout's reader finds an error, as check finds
// them. Errors about the code page say nothing about the layout.
long long linesWithErrors(std::string_view bytes, Layout layout, Encoding encoding) {
    Source source(bytes);
    long long lines = 0;
    long long last = 0;
    const FindingSink count = [&](const Finding& f) {
        if (f.severity != Severity::error || aboutTheCodePage(f.code) || f.line == last) return;
        last = f.line;
        ++lines;
    };
    Summary summary;
    std::string reason;
    checkSource(source, ExamineSettings{layout, encoding}, false, count, summary, reason);
    return lines;
}

std::string count(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// What a code page makes of the bytes above 0x7F that a file holds.
struct Reading {
    Encoding encoding;
    bool defined = true;  // every byte is a character, none a control code
    long long hungarian = 0;
    long long letters = 0;  // Hungarian ones included
};

bool hungarianLetter(char32_t c) {
    static const char32_t letters[] = {0xE1, 0xE9, 0xED, 0xF3, 0xF6, 0x151, 0xFA, 0xFC, 0x171,
                                       0xC1, 0xC9, 0xCD, 0xD3, 0xD6, 0x150, 0xDA, 0xDC, 0x170};
    return std::find(std::begin(letters), std::end(letters), c) != std::end(letters);
}

// The accented Latin letters: Latin-1's and Latin Extended-A and -B's, but
// for the signs of multiplication and division.
bool letter(char32_t c) {
    return c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7;
}

// The first word (bytes between blanks) of s that holds one of the bytes
// picked, as quoted in the code page.
template <typename Pick>
std::string example(std::string_view s, Encoding encoding, Pick picked) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!picked(static_cast<unsigned char>(s[i]))) continue;
        std::size_t b = i;
        while (b > 0 && !isBlank(s[b - 1]))
            --b;
        std::size_t e = i;
        while (e < s.size() && !isBlank(s[e]))
            ++e;
        return quoted(s.substr(b, e - b), encoding);
    }
    return "\"\"";
}

// The length of the well-formed UTF-8 sequence at s[i] (a byte above 0x7F),
// or 0.
std::size_t utf8Sequence(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b >= 0xC2 && b <= 0xDF   ? 2
                          : b >= 0xE0 && b <= 0xEF ? 3
                          : b >= 0xF0 && b <= 0xF4 ? 4
                                                   : 0;
    return n > 0 && i + n <= s.size() && validUtf8(s.substr(i, n)) ? n : 0;
}

bool isHigh(unsigned char b) {
    return b >= 0x80;
}

// The bytes above 0x7F of a text: how many there are of each, and how many
// form UTF-8 sequences and how many do not.
struct HighBytes {
    std::array<long long, 256> counts{};
    long long high = 0;
    long long sequences = 0;
    long long strays = 0;
};

HighBytes highBytes(std::string_view text) {
    HighBytes h;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) continue;
        const std::size_t n = std::max<std::size_t>(utf8Sequence(text, i), 1);
        for (std::size_t k = 0; k < n; ++k)
            ++h.counts[static_cast<unsigned char>(text[i + k])];
        h.high += static_cast<long long>(n);
        ++(n > 1 ? h.sequences : h.strays);
        i += n - 1;
    }
    return h;
}

Reading reading(Encoding e, const HighBytes& h) {
    Reading r{e};
    for (int b = 0x80; b < 0x100; ++b) {
        if (h.counts[b] == 0) continue;
        const char32_t c = codePoint(e, static_cast<unsigned char>(b));
        if (c == 0xFFFF || c < 0xA0) r.defined = false;
        if (hungarianLetter(c)) r.hungarian += h.counts[b];
        if (letter(c)) r.letters += h.counts[b];
    }
    return r;
}

// Whether two code pages read the bytes present alike.
bool alike(Encoding a, Encoding b, const HighBytes& h) {
    for (int i = 0x80; i < 0x100; ++i)
        if (h.counts[i] > 0 && codePoint(a, static_cast<unsigned char>(i)) !=
                                   codePoint(b, static_cast<unsigned char>(i)))
            return false;
    return true;
}

// More Hungarian letters, or as many and more letters.
bool better(const Reading& a, const Reading& b) {
    return a.hungarian != b.hungarian ? a.hungarian > b.hungarian : a.letters > b.letters;
}

// The best reading, the best of those that read the bytes otherwise (null
// if none does), and the names of those that read them alike.
struct Choice {
    const Reading* best = nullptr;
    const Reading* second = nullptr;
    std::string same;
};

Choice choose(const std::vector<Reading>& readings, const HighBytes& h) {
    Choice c;
    for (const Reading& r : readings)
        if (!c.best || better(r, *c.best)) c.best = &r;
    for (const Reading& r : readings) {
        if (&r == c.best) continue;
        if (alike(r.encoding, c.best->encoding, h))
            c.same += std::string(c.same.empty() ? "" : " and ") + encodingName(r.encoding);
        else if (!c.second || better(r, *c.second))
            c.second = &r;
    }
    return c;
}

// The single-byte code page that reads the bytes as Hungarian letters, best
// of those that define every one of them as a character.
EncodingGuess singleByte(std::string_view text, const HighBytes& h) {
    // In the order preferred where they read alike.
    std::vector<Reading> readings;
    for (Encoding e : {Encoding::windows1250, Encoding::iso88592, Encoding::cp852})
        if (Reading r = reading(e, h); r.defined) readings.push_back(r);
    const Choice c = choose(readings, h);
    const Reading* best = c.best;
    const Reading* second = c.second;
    EncodingGuess g;
    g.needed = true;
    g.sureness = Sureness::undecided;
    if (!best || best->letters == 0) {
        g.reason =
            "the bytes above 0x7F read as letters in none of windows-1250, iso-8859-2 "
            "and cp852";
        return g;
    }
    g.encoding = best->encoding;
    if (second && !better(*best, *second)) {
        const Encoding a = best->encoding;
        const Encoding b = second->encoding;
        auto differs = [&](unsigned char c) {
            return isHigh(c) && codePoint(a, c) != codePoint(b, c);
        };
        g.reason = std::string("the bytes above 0x7F read as letters both in ") + encodingName(a) +
                   " (" + example(text, a, differs) + ") and in " + encodingName(b) + " (" +
                   example(text, b, differs) + ")";
        return g;
    }
    const bool allHungarian = best->hungarian == h.high;
    const bool allLetters = best->letters == h.high;
    g.sureness = allHungarian || (allLetters && (!second || second->letters < h.high))
                     ? Sureness::sure
                     : Sureness::likely;
    g.reason = std::string(allHungarian ? "the accented letters read as Hungarian in "
                                        : "the bytes above 0x7F read best as letters in ") +
               encodingName(best->encoding) + ": " + example(text, best->encoding, isHigh);
    if (!c.same.empty())
        g.reason += " (" + c.same +
                    (c.same.find(" and ") == std::string::npos ? " reads" : " read") +
                    " them alike)";
    return g;
}

std::string joined(const std::vector<std::string>& parts, const char* between) {
    std::string s;
    for (const std::string& part : parts)
        s += (s.empty() ? "" : between) + part;
    return s;
}

}  // namespace

const char* shapeName(Shape shape) {
    switch (shape) {
        case Shape::fixed:
            return "fixed";
        case Shape::spaced:
            return "spaced";
        case Shape::csv:
            return "csv";
        case Shape::json:
            return "json";
    }
    return "";
}

const char* surenessName(Sureness s) {
    return s == Sureness::sure ? "sure" : s == Sureness::likely ? "likely" : "undecided";
}

std::optional<Layout> layoutOf(Shape shape) {
    switch (shape) {
        case Shape::fixed:
            return Layout::fixed;
        case Shape::spaced:
            return Layout::spaced;
        case Shape::csv:
            return Layout::csv;
        case Shape::json:
            return Layout::json;
    }
    return std::nullopt;
}

LayoutGuess detectLayout(std::string_view head, bool whole, Encoding encoding) {
    LayoutGuess g;
    const std::string_view text = withoutMark(head);
    if (jsonArray(text)) return {Shape::json, Sureness::sure, "a JSON array of objects"};
    if (char separator = csvHeader(text)) {
        const char* name = separator == ',' ? "','" : separator == ';' ? "';'" : "tabs";
        return {Shape::csv, Sureness::sure,
                std::string("a CSV header of faj, darab, ertek and koltseg, separated by ") + name};
    }
    const std::string_view lines = beforeCtrlZ(wholeLines(head, whole));
    if (lines.empty()) return {Shape::fixed, Sureness::sure, "the file is empty"};
    auto n = static_cast<long long>(std::count(lines.begin(), lines.end(), '\n'));
    if (lines.back() != '\n') ++n;
    const long long fixed = linesWithErrors(lines, Layout::fixed, encoding);
    const long long spaced = linesWithErrors(lines, Layout::spaced, encoding);
    const std::string all = n == 1 ? std::string(whole ? "the one line" : "the first line")
                                   : (whole ? "the " : "the first ") + count(n, "line");
    if (fixed == 0 && spaced == 0) {
        g.reason = "both layouts read " + all + " without an error";
        return g;
    }
    const bool isFixed = fixed < spaced;
    const long long best = std::min(fixed, spaced);
    const long long other = std::max(fixed, spaced);
    const char* bestName = isFixed ? "fixed columns" : "space-separated fields";
    const char* otherName = isFixed ? "space-separated fields" : "fixed columns";
    g.shape = isFixed ? Shape::fixed : Shape::spaced;
    if (best == 0) {
        g.sureness = Sureness::sure;
        g.reason = all + " read without an error as " + bestName + ", with errors on " +
                   count(other, "line") + " as " + otherName;
    } else if (2 * best <= other) {
        g.sureness = Sureness::likely;
        g.reason = "of " + all + ", fewer have errors as " + bestName + " (" +
                   std::to_string(best) + ") than as " + otherName + " (" + std::to_string(other) +
                   ")";
    } else {
        g.reason = "both layouts find errors in " + all + ": on " + std::to_string(fixed) +
                   " as fixed columns, on " + std::to_string(spaced) + " as space-separated fields";
    }
    return g;
}

EncodingGuess detectEncoding(std::string_view head, bool whole) {
    EncodingGuess g;
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        g.needed = true;
        g.encoding = Encoding::utf8;
        g.reason = "the file starts with a UTF-8 byte-order mark";
        return g;
    }
    const std::string_view text = wholeLines(head, whole);
    const HighBytes h = highBytes(text);
    if (h.high == 0) {
        g.reason = "only ASCII bytes";
        return g;
    }
    g.needed = true;
    if (h.sequences > 0 && h.strays * 9 <= h.sequences) {
        g.encoding = Encoding::utf8;
        if (h.strays == 0) {
            g.reason = "every byte above 0x7F is part of a UTF-8 sequence: " +
                       example(text, Encoding::utf8, isHigh);
        } else {
            g.sureness = Sureness::likely;
            g.reason = "most bytes above 0x7F form UTF-8 sequences (" +
                       std::to_string(h.sequences) + "), " + count(h.strays, "byte") +
                       " not: " + example(text, Encoding::utf8, isHigh);
        }
        return g;
    }
    return singleByte(text, h);
}

bool detectSettings(Source& source, bool layout, bool encoding, ExamineSettings& settings,
                    std::string& line) {
    bool whole = false;
    const std::string_view head = source.head(detectionBytes, whole);
    return detectSettings(head, whole, layout, encoding, settings, line);
}

bool detectSettings(std::string_view head, bool whole, bool layout, bool encoding,
                    ExamineSettings& settings, std::string& line) {
    std::vector<std::string> detected;
    std::vector<std::string> reasons;
    std::vector<std::string> refused;
    const EncodingGuess e = encoding ? detectEncoding(head, whole) : EncodingGuess{};
    const Encoding examineIn =
        encoding && e.sureness != Sureness::undecided && e.needed ? e.encoding : settings.encoding;
    bool table = !isDataFile(settings.layout);
    if (layout) {
        const LayoutGuess g = detectLayout(head, whole, examineIn);
        const std::optional<Layout> l = layoutOf(g.shape);
        if (g.sureness == Sureness::undecided) {
            refused.push_back("cannot tell the layout: " + g.reason +
                              "; give --layout fixed, spaced, csv or json");
        } else if (!l) {
            refused.push_back("the file is in neither record layout: " + g.reason +
                              "; targyak reads the fixed and spaced layouts");
        } else {
            settings.layout = *l;
            table = !isDataFile(*l);
            detected.push_back(std::string("layout ") + shapeName(g.shape));
            reasons.push_back(g.reason);
        }
    }
    // CSV and JSON are UTF-8 whatever their bytes suggest: no code page to
    // tell.
    if (table) {
        settings.encoding = Encoding::utf8;
    } else if (encoding && e.sureness == Sureness::undecided) {
        refused.insert(refused.begin(),
                       "cannot tell the code page: " + e.reason +
                           "; give --encoding windows-1250, iso-8859-2, cp852 or utf-8");
    } else if (encoding && e.needed) {
        settings.encoding = e.encoding;
        detected.push_back(std::string("code page ") + encodingName(e.encoding));
        reasons.push_back(e.reason);
    } else if (encoding && layout && !detected.empty()) {
        detected.emplace_back("no code page needed");
        reasons.emplace_back("only ASCII bytes");
    }
    if (!refused.empty()) {
        line = joined(refused, "; ");
        return false;
    }
    line = joined(detected, ", ");
    if (!reasons.empty()) line += " (detected: " + joined(reasons, "; ") + ")";
    return true;
}

}  // namespace targyak
