// The examination of each record. The record is read with the layout's own
// reader; the bytes it consumed are then examined field by field, as the
// reader split them, so that a finding always describes what the reader did.
//
// Errors: whatever makes a kind or a number differ from what the file
// plainly says (a short or run-on record, a blank line, the end of the file
// inside a record, a number that is not a plain number or is held at the
// 32-bit limit, a cost with a thousands separator, a tab or control byte in
// a kind, a NUL anywhere, a byte the code page leaves undefined, a
// byte-order mark). Warnings: what the readers read exactly as meant but
// other programs or people may not (a word after the cost, two spaces before
// a spaced cost, a Ctrl-Z that hides bytes after it, UTF-8 kinds read in a
// single-byte code page). A Ctrl-Z that is the last byte of the file is the
// old editors' end-of-file mark: not a finding.

#include "examine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ios>
#include <limits>
#include <utility>

#include "bytes.h"
#include "encoding.h"
#include "record_fast_path.h"
#include "record_parse.h"

namespace targyak {

namespace {

constexpr char ctrlZChar = 0x1A;
constexpr std::size_t npos = std::string_view::npos;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string hexByte(unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    return {'0', 'x', hex[c >> 4], hex[c & 15]};
}

std::string plural(long long n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Blanks, an optional minus and digits filling [p, e); no more than nine
// digits, so that no range check is needed.
bool plainNumber(const char* p, const char* e, bool padded) {
    if (padded)
        while (p != e && *p == ' ')
            ++p;
    if (p != e && *p == '-') ++p;
    if (p == e || e - p > 9) return false;
    for (; p != e; ++p)
        if (!isDigit(*p)) return false;
    return true;
}

std::string_view withoutLineEnd(std::string_view s) {
    if (!s.empty() && s.back() == '\n') s.remove_suffix(1);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
}

// Whether the line would be a record without findings in the fixed layout.
bool cleanFixed(std::string_view line) {
    const char* p = line.data();
    const char* e = p + line.size();
    return line.size() > 16 && line.find_first_not_of(' ', 0) < 10 && !bytes::hasControl(p, e) &&
           plainNumber(p + 10, p + 12, true) && plainNumber(p + 12, p + 16, true) &&
           plainNumber(p + 16, e, true);
}

// Whether the line would be a record without findings in the spaced layout.
bool cleanSpaced(std::string_view line) {
    const char* p = line.data();
    const char* e = p + line.size();
    if (bytes::hasControl(p, e)) return false;
    const char* kindEnd = static_cast<const char*>(std::memchr(p, ' ', line.size()));
    if (!kindEnd || kindEnd == p) return false;
    p = kindEnd + 1;
    for (int field = 0; field < 3; ++field) {
        const char* end =
            field < 2
                ? static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(e - p)))
                : e;
        if (!end || !plainNumber(p, end, false)) return false;
        p = end + 1;
    }
    return true;
}

// The groups of three digits, each after the separator at from, up to the
// end of field: their digits, end set past them; empty when they are not
// all such groups. After a space or a point they are thousands; after a
// comma they may be decimals (1,500 is 1.5 in Hungarian).
std::string thousands(std::string_view field, std::size_t from, std::size_t& end) {
    const char sep = field[from];
    std::string digits;
    std::size_t p = from;
    auto digitAt = [&](std::size_t k) { return k < field.size() && isDigit(field[k]); };
    while (sep != ',' && field[p] == sep && digitAt(p + 1) && digitAt(p + 2) && digitAt(p + 3) &&
           !digitAt(p + 4)) {
        digits += field.substr(p + 1, 3);
        p += 4;
        if (p == field.size()) break;
    }
    end = p;
    const bool more = p < field.size() && field[p] == sep && digitAt(p + 1);
    return more ? std::string() : digits;
}

// Where the blank lines from i end, and whether a Ctrl-Z follows them:
// without them it would start a record, and end the records there.
std::size_t afterBlankLines(std::string_view raw, std::size_t i, bool& ctrlZ) {
    while (i < raw.size() && (raw[i] == '\n' || raw[i] == '\r'))
        ++i;
    ctrlZ = i < raw.size() && raw[i] == ctrlZChar;
    return i;
}

bool ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool blankByte(char c) {
    return c == ' ' || c == '\t';
}

// Whether a spaced line, its fields parted by single spaces, reads as the
// record it plainly is: a kind, three plain numbers, and perhaps words after
// the cost that are not more groups of its digits.
bool meantSpaced(std::string_view line) {
    if (bytes::hasControl(line.data(), line.data() + line.size())) return false;
    std::size_t p = 0;
    for (int field = 0; field < 4; ++field) {
        const std::size_t q = std::min(line.find(' ', p), line.size());
        if (q == p || (field > 0 && !plainNumber(line.data() + p, line.data() + q, false)))
            return false;
        if (q == line.size()) return field == 3;
        p = q + 1;
    }
    return p < line.size() && !isDigit(line[p]);
}

}  // namespace

// The runs of blanks and tabs of a spaced line [lineBegin, lineEnd) of raw.
struct BlankRuns {
    std::string_view raw;
    std::size_t lineBegin;
    std::size_t lineEnd;

    // [b, e) with each run in it made one space, or none at the line's ends.
    std::string spaced(std::size_t b, std::size_t e) const {
        std::string t;
        for (std::size_t i = b; i < e;) {
            const std::size_t from = i;
            while (i < e && blankByte(raw[i]))
                ++i;
            if (i == from)
                t += raw[i++];
            else if (from != lineBegin && i != lineEnd)
                t += ' ';
        }
        return t;
    }
    // Whether the byte at o is in a run that is not already a single space
    // between fields; [b, e) becomes the run.
    bool at(std::size_t o, std::size_t& b, std::size_t& e) const {
        if (!blankByte(raw[o])) return false;
        b = o;
        e = o;
        while (b > lineBegin && blankByte(raw[b - 1]))
            --b;
        while (e < lineEnd && blankByte(raw[e]))
            ++e;
        return b == lineBegin || e == lineEnd || e - b > 1 || raw[b] != ' ';
    }
    // The runs that are not covered (covered: by the line's offsets from
    // lineBegin; empty: none is), from the first to the last, made single
    // spaces; an empty fix when there are none.
    Fix uncovered(const std::vector<bool>& covered) const {
        std::size_t first = npos;
        std::size_t last = 0;
        for (std::size_t i = lineBegin; i < lineEnd; ++i) {
            std::size_t b = 0;
            if ((!covered.empty() && covered[i - lineBegin]) || !at(i, b, last)) continue;
            first = std::min(first, b);
            i = last;
        }
        if (first == npos) return {};
        return {static_cast<long long>(first), last - first, spaced(first, last), true};
    }
    // The run [b, e) made one space, changing the fewest bytes: a run of
    // spaces loses all but its first.
    Fix fix(std::size_t b, std::size_t e, bool safe) const {
        std::string t = spaced(b, e);
        if (!t.empty() && raw[b] == ' ')
            return {static_cast<long long>(b + 1), e - b - 1, "", safe};
        return {static_cast<long long>(b), e - b, std::move(t), safe};
    }
};

namespace {

// Whether the kind of a spaced line, once its runs of blanks are single
// spaces (words), reads without a finding it did not have: its letters
// are ones the examination has seen in the line's kind, or (a run-on
// line's kind is not examined for them) ones the code page has, that are
// not controls, and that would not start a guess that the file is UTF-8
// (guessOpen: none has).
bool knownKind(std::string_view line, std::string_view words, bool runOn, Encoding encoding,
               bool guessOpen) {
    const std::string_view kindWas = line.substr(0, std::min(line.find(' '), line.size()));
    const std::string_view kind = words.substr(0, words.find(' '));
    if (ascii(kind) || (!runOn && kindWas.find(kind) != npos)) return true;
    char32_t control = 0;
    return runOn && firstUndefined(encoding, kind) == npos &&
           firstHighControl(encoding, kind, control) == npos &&
           (encoding == Encoding::utf8 || !guessOpen || !validUtf8(kind));
}

// Whether a fixed-column kind reads without a finding: plain ASCII, or
// letters the code page has that are not controls and would not start a
// guess that the file is UTF-8 (guessOpen: none has).
bool knownKind(std::string_view kind, Encoding encoding, bool guessOpen) {
    char32_t control = 0;
    return ascii(kind) || (firstUndefined(encoding, kind) == npos &&
                           firstHighControl(encoding, kind, control) == npos &&
                           (encoding == Encoding::utf8 || !guessOpen || !validUtf8(kind)));
}

// What a run-on record took after its first line, which ends at from: one
// line [begin, end) (its line end left out), and whether it is a clean
// record of its own, or one once its runs of blanks are single spaces.
struct RestLine {
    std::size_t begin;
    std::size_t end;
    bool clean = false;
    bool mendable = false;

    RestLine(std::string_view raw, std::size_t from, Encoding encoding, bool guessOpen)
        : begin(from), end(raw.size()) {
        if (begin < end && raw[begin] == '\r') ++begin;
        if (begin < end && raw[begin] == '\n') ++begin;
        end = begin + withoutLineEnd(raw.substr(begin)).size();
        const std::string_view line = raw.substr(begin, end - begin);
        if (line.find('\n') != npos) return;
        // Its kind was a number's bytes: its letters are examined here.
        clean = cleanSpaced(line) && knownKind(line, line, true, encoding, guessOpen);
        const std::string words = BlankRuns{raw, begin, end}.spaced(begin, end);
        mendable = cleanSpaced(words) && knownKind(words, words, true, encoding, guessOpen);
    }
};

std::string neverRead(long long bytes) {
    return plural(bytes, "byte") + (bytes == 1 ? " after it is" : " after it are") + " never read";
}

std::string tabsMessage(std::size_t n, Layout layout) {
    return (n == 1 ? std::string("tab") : "a run of " + std::to_string(n) + " tabs") +
           " in the kind; the reader keeps " + (n == 1 ? "it" : "them") + " as part of the kind" +
           (layout == Layout::spaced ? " (fields are separated by single spaces)" : "");
}

// The letters cp852 has where windows-1250 has no character: the Hungarian
// ü (0x81) and É (0x90) of DOS files read as windows-1250.
const char* cp852Letter(unsigned char b) {
    return b == 0x81 ? "\xC3\xBC" : b == 0x90 ? "\xC3\x89" : nullptr;
}

// A C1 or bidi control in a kind, the byte b in the code page e: it acts
// on a terminal as the C0 ones do (U+009B starts an escape sequence, U+202E
// reverses what follows).
std::string highControlMessage(Encoding e, unsigned char b, char32_t c) {
    if (e == Encoding::utf8) return controlName(c) + " in the kind";
    return "control byte " + hexByte(b) + " (" + controlName(c) + " in " + encodingName(e) +
           ") in the kind";
}

}  // namespace

namespace {

bool wordByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 || std::isalpha(b) != 0;
}

}  // namespace

std::size_t lostLetter(std::string_view text, std::string_view& word) {
    for (std::size_t i = text.find('?'); i != std::string_view::npos; i = text.find('?', i)) {
        std::size_t end = i;
        while (end < text.size() && text[end] == '?')
            ++end;
        if (i > 0 && end < text.size() && wordByte(text[i - 1]) && wordByte(text[end])) {
            std::size_t b = i;
            while (b > 0 && (wordByte(text[b - 1]) || text[b - 1] == '?'))
                --b;
            std::size_t e = end;
            while (e < text.size() && (wordByte(text[e]) || text[e] == '?'))
                ++e;
            word = text.substr(b, e - b);
            return i;
        }
        i = end;
    }
    return std::string_view::npos;
}

std::string lostLetterMessage(std::string_view word, Encoding encoding) {
    return "a '?' inside the word " + quoted(word, encoding) +
           ": the program that saved the file had no letter for it; save it as CSV UTF-8 (or "
           ".xlsx)";
}

std::string quoted(std::string_view s, Encoding encoding) {
    constexpr std::size_t most = 40;
    std::string q = "\"";
    std::size_t i = 0;
    for (; i < s.size() && i < most; ++i) {
        auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c < 0x80 || encoding == Encoding::utf8) {
            // A whole valid sequence at once, shown as messages show text.
            const std::size_t n = std::max<std::size_t>(utf8Length(s, i), 1);
            appendShown(s.substr(i, n), q);
            i += n - 1;
        } else if (const char32_t cp = codePoint(encoding, c);
                   cp != 0xFFFF && cp > 0xA0 && cp != 0xAD && !controlCodePoint(cp)) {
            appendCodePoint(cp, q);
        } else {
            q += "\\x" + hexByte(c).substr(2);
        }
    }
    q += '"';
    if (i < s.size()) {
        q.insert(q.size() - 1, "...");
        q += " (" + plural(static_cast<long long>(s.size()), "byte") + ")";
    }
    return q;
}

Examination::Examination(Source& source, const ExamineSettings& settings, FindingSink sink)
    : source_(source),
      in_(&source),
      settings_(settings),
      sink_(std::move(sink)),
      folds_(settings.maxFindings),
      first_(!settings.resumed),
      highControls_(hasHighControls(settings.encoding)),
      singleByte_(settings.encoding != Encoding::utf8),
      guess_(settings.guess) {
    if (singleByte_)
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char32_t cp = codePoint(settings_.encoding, static_cast<unsigned char>(b));
            flagged_[b - 0x80] = cp == 0xFFFF || (highControls_ && controlCodePoint(cp));
        }
}

std::string_view Examination::kind(const adat& d) const {
    std::string_view faj = kind_.data() ? kind_ : std::string_view(d.faj);
    if (settings_.layout == Layout::fixed) {
        // A common record's kind stands in the record's bytes, with more
        // after it.
        std::size_t n = kind_.data() ? bytes::blankPadded10(faj.data()) : faj.size();
        while (n > 0 && faj[n - 1] == ' ')
            --n;
        faj = faj.substr(0, n);
    }
    return faj;
}

void Examination::fixLast(std::size_t offset, std::size_t length, std::string text, bool safe) {
    // A finding folded past --max-findings has no place for its fix.
    if (!lastKept_) return;
    found_.back().fix = Fix{static_cast<long long>(offset), length, std::move(text), safe};
}

void Examination::found(std::size_t offset, Severity severity, const char* code,
                        std::string message) {
    lastKept_ = kept(offset, severity, code);
    if (lastKept_)
        found_.push_back({offset, severity, code, std::move(message), {}, folds_.lastSeen()});
}

// A finding of the record: whether it is kept, to be sent; when not, it is
// counted (Folds). Asked first where a finding's message costs more than
// the finding's count (a file of a million short lines).
bool Examination::kept(std::size_t offset, Severity severity, const char* code) {
    (severity == Severity::error ? error_ : warning_) = true;
    if (folds_.keep(code, severity, offset)) return true;
    ++(severity == Severity::error ? summary_.errors : summary_.warnings);
    return false;
}

void Examination::add(std::size_t offset, Severity severity, const char* code,
                      std::string message) {
    found(offset, severity, code, std::move(message));
    release();
}

void Examination::send(const Finding& f, bool hold) {
    ++(f.severity == Severity::error ? summary_.errors : summary_.warnings);
    if (hold && guess_ == Utf8Guess::holding && !settings_.resumed) {
        held_.push_back({f, false});
        ++heldShown_;
    } else {
        sink_(f);
    }
}

void Examination::sendHeld() {
    for (const Held& h : held_)
        (h.dropped ? dropped_ : sink_)(h.finding);
    held_.clear();
    heldShown_ = 0;
}

// The findings of the record just read, in the order of the file, one at a
// place; lines and columns worked out in one walk over the record's bytes.
void Examination::release() {
    const std::size_t holdFrom = holdFrom_;
    holdFrom_ = 0;
    if (folds_.pending()) folds_.placed(raw_, source_.recordLine(), source_.recordColumn());
    if (found_.empty()) return;
    for (std::size_t i = 0; middle_ && i < found_.size(); ++i)
        found_[i].order = static_cast<int>(i);
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Found& a, const Found& b) { return a.offset < b.offset; });
    Places places(raw_, source_.recordLine(), source_.recordColumn());
    std::size_t last = npos;
    Finding finding;
    for (Found& f : found_) {
        if (f.offset == last) {
            // One finding a place; the others were counted among their
            // code's all the same.
            if (dropped_) {
                // With its own words and fix: a merge of parts that folds
                // the one shown here shows this one in its place.
                Finding other = finding;
                other.code = f.code;
                other.severity = f.severity;
                other.seen = f.seen;
                other.message = std::move(f.message);
                other.fix = std::move(f.fix);
                if (other.fix) other.fix->offset += recordStart_;
                other.hint = std::move(f.hint);
                other.order = f.order;
                // Held back with the one shown here, if it is.
                if (f.offset >= holdFrom && guess_ == Utf8Guess::holding && !settings_.resumed)
                    held_.push_back({std::move(other), true});
                else
                    dropped_(other);
            }
            continue;
        }
        last = f.offset;
        finding = Finding{};
        places.place(f.offset, finding);
        finding.severity = f.severity;
        finding.code = f.code;
        finding.seen = f.seen;
        finding.message = std::move(f.message);
        if (middle_) {
            finding.hint = std::move(f.hint);
            finding.record = summary_.records;
            finding.order = f.order;
        }
        if (f.fix) {
            finding.fix = std::move(f.fix);
            finding.fix->offset += recordStart_;
        }
        // Those before the kind that starts the holding come before its
        // warning.
        send(finding, f.offset >= holdFrom);
    }
    found_.clear();
}

void Examination::startInMiddle() {
    middle_ = true;
    first_ = false;
    guess_ = Utf8Guess::no;
}

void Examination::settleGuess() {
    utf8Decided();
}

void Examination::finish() {
    utf8Decided();
    for (const Finding& f : folds_.lines())
        sink_(f);
}

// The UTF-8 guess decided yes: its warning, then the findings held back.
void Examination::utf8Decided() {
    if (guess_ == Utf8Guess::holding) {
        guess_ = Utf8Guess::yes;
        // Resumed while holding: the warning was sent before.
        if (!guessFinding_.message.empty()) send(guessFinding_, false);
        sendHeld();
    }
}

// The common record, told at once: the readers' own fast parse, which
// gives exactly what they store, also says whether every number is its
// field's whole text. What is left to look at is the kind. False, having
// taken nothing, for any other record.
bool Examination::common(adat& d) {
    if (first_ || pendingError_ || source_.inHand() < records_detail::fastPathRoom) return false;
    records_detail::ParsedRecord parsed;
    const char* p = source_.next();
    const bool fixed = settings_.layout == Layout::fixed;
#ifdef __SSE2__
    // The readers' parse inlined: its fields stay in registers.
    const std::size_t n = fixed ? records_detail::parse::parseFixed<true>(p, parsed)
                                : records_detail::parse::parseSpaced<true>(p, parsed);
#else
    const std::size_t n = fixed ? records_detail::parseFixedRecordExact(p, parsed)
                                : records_detail::parseSpacedRecordExact(p, parsed);
#endif
    if (n == 0 || !parsed.exact) return false;
    const char* faj = parsed.faj;
    const std::size_t length = parsed.fajLength;
    // A kind of control bytes, or a fixed one all blank, is the full
    // examination's.
    if (parsed.kindControl || (fixed && parsed.kindBlank)) return false;
    source_.markRecord();
    recordStart_ = source_.position();
    source_.take(static_cast<int>(n));
    // The record as the readers store it; a kind as long as the last one
    // (every fixed one after the first) is copied in place. kind() answers
    // from the record's bytes.
    if (fixed && d.faj.size() == 10)
        std::memcpy(d.faj.data(), faj, 10);  // a constant copy, inline
    else if (d.faj.size() == length)
        std::memcpy(d.faj.data(), faj, length);
    else
        d.faj.assign(faj, length);
    d.darab = parsed.darab;
    d.ertek = parsed.ertek;
    d.koltseg = parsed.koltseg;
    kind_ = {faj, length};
    for (int i = 0; i < 3; ++i) {
        text_.digits[i] = parsed.digits[i];
        text_.count[i] = parsed.digitCount[i];
    }
    ++summary_.records;
    raw_ = {p, n};
    cut_ = 0;
    markBytes_ = 0;  // a byte-order mark stands only before the first record
    if (parsed.kindHigh != 0 && !quickKind(faj, parsed.kindHigh)) {
        kindBytes(0, length);
        release();
    } else if (std::memchr(faj, '?', length) != nullptr) {
        lostLetters(0, length);
        release();
    }
    return true;
}

// Whether the kind's bytes above 0x7F (bit i of high for byte i) have
// nothing for kindBytes to find: in a single-byte code page, once the UTF-8
// guess is settled, that is one lookup a byte.
bool Examination::quickKind(const char* faj, std::uint32_t high) const {
    if (!singleByte_ || (guess_ != Utf8Guess::no && guess_ != Utf8Guess::yes)) return false;
    bool any = false;
    for (; high != 0; high &= high - 1)
        any |= flagged_[static_cast<unsigned char>(faj[__builtin_ctz(high)]) - 0x80];
    return !any;
}

Read Examination::readError() {
    const int e = source_.readError() != 0 ? source_.readError() : EIO;
    reason_ =
        "read error at line " + std::to_string(source_.recordLine()) + ": " + std::strerror(e);
    return Read::error;
}

// A Ctrl-Z where a record would start: the readers stop at it. The bytes
// after it (there may be none: the old end-of-file mark) are what they never
// see.
Read Examination::ctrlZ() {
    in_.clear();
    recordStart_ = source_.position();
    source_.forget();
    in_.ignore(1);
    in_.ignore(std::numeric_limits<std::streamsize>::max());
    if (in_.bad() || source_.readError() != 0) return readError();
    const std::streamsize rest = in_.gcount();
    raw_ = {};
    endMark_ = rest == 0;
    if (rest > 0) {
        found(0, Severity::warning, "ctrl-z",
              "Ctrl-Z (0x1A), an old end-of-file mark, ends the records here; the " +
                  neverRead(rest));
        // The mark stays, the end of the file; what it hid goes.
        fixLast(1, static_cast<std::size_t>(rest), "", false);
        release();
    }
    return Read::end;
}

namespace {

// A number column of a short line, as fread converts it (atoi's syntax);
// a few bytes, never out of range.
int shortColumn(const char* p, const char* e) {
    while (p != e && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    const bool negative = p != e && *p == '-';
    if (p != e && (*p == '-' || *p == '+')) ++p;
    int n = 0;
    for (; p != e && isDigit(*p); ++p)
        n = n * 10 + (*p - '0');
    return negative ? -n : n;
}

}  // namespace

// A fixed-column line too short for a record, whole in the bytes in hand,
// told without fread's exception (a file of empty lines has a million of
// them): the record as fread leaves it, the fields that start within the
// line stored, the others as they were. False, having taken nothing, for
// any other line.
bool Examination::shortFixed(adat& d) {
    if (settings_.layout != Layout::fixed || pendingError_) return false;
    constexpr std::ptrdiff_t most = 17;  // 16 bytes and the line feed
    const char* p = source_.next();
    const auto have = static_cast<std::size_t>(std::min(source_.inHand(), most));
    const void* lineFeed = have > 0 ? std::memchr(p, '\n', have) : nullptr;
    if (!lineFeed || *p == ctrlZChar) return false;
    const auto taken = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - p) + 1;
    std::size_t len = taken - 1;
    if (len > 0 && p[len - 1] == '\r') --len;  // CR LF: the CR is no part of the record
    if (len >= 16) return false;
    source_.markRecord();
    recordStart_ = source_.position();
    source_.take(static_cast<int>(taken));
    if (len == 0)
        d.faj.clear();
    else
        d.faj.assign(p, std::min<std::size_t>(len, 10));
    if (len >= 10) d.darab = shortColumn(p + 10, p + std::min<std::size_t>(len, 12));
    if (len >= 12) d.ertek = shortColumn(p + 12, p + len);
    return true;
}

Read Examination::next(adat& d) {
    error_ = false;
    warning_ = false;
    // An empty line is no common record: told first (a file of line feeds).
    const bool empty = source_.inHand() > 0 && *source_.next() == '\n';
    if (!empty && common(d)) return Read::record;
    return other(d);
}

// Any record but a common one: a short fixed-column line told at once, or
// one for the layout's reader to take and the full examination.
Read Examination::other(adat& d) {
    kind_ = {};
    if (shortFixed(d)) {
        ++summary_.records;
        raw_ = source_.record();
        cut_ = 0;
        examineRecord(d, true);
        release();
        return Read::record;
    }
    Read r = Read::error;
    recordStart_ = source_.position();
    if (pendingError_)
        source_.markRecord();
    else
        r = readRecord(source_, in_, settings_.layout, d);
    bool atEnd = false;
    if (r == Read::record || r == Read::shortLine) {
        try {
            // Whether the record ends the input; asked before its bytes are
            // taken, as a refill may move them.
            atEnd = source_.sgetc() == std::char_traits<char>::eof();
        } catch (const std::ios_base::failure&) {
            // The record is whole; the input after it is not.
            pendingError_ = true;
        }
    }
    if (r == Read::error) return readError();
    if (r == Read::end) return r;
    if (r == Read::ctrlZ) return ctrlZ();
    ++summary_.records;
    raw_ = source_.record();
    cut_ = source_.cut();
    // A space-separated kind longer than the source keeps stands whole in
    // the record the reader stored: it is examined there, not copied.
    if (cut_ > 0 && settings_.layout == Layout::spaced && d.faj.size() > raw_.size() &&
        std::string_view(d.faj).substr(0, raw_.size()) == raw_) {
        cut_ -= static_cast<long long>(d.faj.size() - raw_.size());
        raw_ = d.faj;
    }
    // The old editors' end-of-file mark right after the last record's bytes.
    if (atEnd && cut_ == 0 && !raw_.empty() && raw_.back() == ctrlZChar) {
        raw_.remove_suffix(1);
        endMark_ = true;
    }
    // Without the mark a fixed-column line may be too short for a record:
    // fread took the mark for one of its characters.
    const bool shortLine = r == Read::shortLine ||
                           (settings_.layout == Layout::fixed && withoutLineEnd(raw_).size() < 16);
    examineRecord(d, shortLine);
    if (cut_ > 0)
        found(raw_.size(), Severity::error, "long-record",
              "a record of " + grouped(static_cast<long long>(raw_.size()) + cut_) +
                  " bytes; the bytes after its first " +
                  grouped(static_cast<long long>(raw_.size())) + " are not examined");
    release();
    return Read::record;
}

void Examination::examineRecord(const adat& d, bool shortLine) {
    const bool first = first_;
    first_ = false;
    // A byte-order mark says the file is UTF-8; its kind is not evidence
    // of that beyond the mark.
    const bool mark = first && raw_.substr(0, 3) == "\xEF\xBB\xBF";
    if (mark)
        found(0, Severity::error, "byte-order-mark",
              "UTF-8 byte-order mark (EF BB BF): the file is UTF-8 with a mark that the reader "
              "takes as part of the first kind");
    // The readers take the bytes alike in any code page; without the mark
    // the kinds are read in the code page their own bytes show. Fixed
    // columns move with it: safe when they then hold a clean record, its
    // kind (ten bytes that were not all the kind's) one without a finding.
    // A spaced kind must not then start with what starts no kind.
    if (mark) {
        const std::string_view moved = withoutLineEnd(std::string_view(raw_).substr(3));
        fixLast(0, 3, "",
                settings_.layout == Layout::spaced
                    ? raw_.size() > 3 && std::strchr(" \r\n\x1A", raw_[3]) == nullptr
                    : cleanFixed(moved) && knownKind(moved.substr(0, 10), settings_.encoding,
                                                     guess_ == Utf8Guess::open));
    }
    markBytes_ = mark ? 3 : 0;
    if (settings_.layout == Layout::fixed) {
        if (shortLine || !quickFixed())
            examineFixed(d, shortLine);
        else
            kindBytes(0, 10);
    } else if (!quickSpaced()) {
        examineSpaced(d);
    } else {
        kindBytes(
            0, static_cast<std::size_t>(std::find(raw_.begin(), raw_.end(), ' ') - raw_.begin()));
    }
}

// The common case, told quickly: a record with nothing to report, but
// perhaps in its kind's bytes above 0x7F. Each test here is one that the
// full examination would pass; a record failing one goes there.
bool Examination::quickFixed() const {
    std::string_view line = withoutLineEnd(raw_);
    const char* p = line.data();
    const char* e = p + line.size();
    return line.size() > 16 && *p != ' ' && !bytes::hasControl(p, e) &&
           plainNumber(p + 10, p + 12, true) && plainNumber(p + 12, p + 16, true) &&
           plainNumber(p + 16, e, true);
}

bool Examination::quickSpaced() const {
    return cleanSpaced(withoutLineEnd(raw_));
}

// The kind's bytes above 0x7F: each must be a character of the code page;
// and whether the kinds read as UTF-8 instead.
void Examination::kindBytes(std::size_t from, std::size_t to) {
    from = std::max(from, markBytes_);
    to = std::min(to, raw_.size());
    if (from >= to) return;
    const std::string_view faj = raw_.substr(from, to - from);
    lostLetters(from, to);
    if (!bytes::hasHigh(faj.data(), faj.data() + faj.size())) return;
    const Encoding e = settings_.encoding;
    const std::size_t bad = firstUndefined(e, faj);
    if (bad != npos) {
        auto b = static_cast<unsigned char>(faj[bad]);
        if (e == Encoding::utf8) {
            found(from + bad, Severity::error, "invalid-utf8",
                  "byte " + hexByte(b) + " in the kind is not part of a valid UTF-8 sequence");
        } else {
            std::string message =
                "byte " + hexByte(b) + " in the kind is not defined in " + encodingName(e);
            if (const char* letter = cp852Letter(b); letter && e == Encoding::windows1250)
                message += std::string("; in cp852 it is \"") + letter + "\": try -e cp852";
            found(from + bad, Severity::error, "undefined-byte", std::move(message));
        }
    }
    char32_t control = 0;
    if (const std::size_t at = highControls_ ? firstHighControl(e, faj, control) : npos; at != npos)
        found(from + at, Severity::error, "control-byte",
              highControlMessage(e, static_cast<unsigned char>(faj[at]), control));
    askGuess();
    if (e == Encoding::utf8 || guess_ == Utf8Guess::no || guess_ == Utf8Guess::yes) return;
    if (!validUtf8(faj)) {
        guess_ = Utf8Guess::no;
        sendHeld();
        return;
    }
    ++utf8Kinds_;
    if (guess_ == Utf8Guess::open) {
        guess_ = Utf8Guess::holding;
        holdFrom_ = from;
        guessFinding_.line = source_.recordLine();
        guessFinding_.column = source_.recordColumn() + static_cast<long long>(from);
        for (std::size_t i = 0; i < from; ++i)
            if (raw_[i] == '\n') {
                ++guessFinding_.line;
                guessFinding_.column = static_cast<long long>(from - i);
            }
        guessFinding_.severity = Severity::warning;
        guessFinding_.code = "maybe-utf8";
        guessFinding_.message = "the kind " + quoted(faj, Encoding::utf8) +
                                " reads as UTF-8, and so do the file's other accented kinds; "
                                "the file may be UTF-8: try -e utf-8";
        // The findings before it in this record have been sent already; its
        // own are held with the rest.
    }
    // Enough evidence: a single-byte file's accented kinds are valid UTF-8
    // by chance only rarely.
    if (utf8Kinds_ >= 1000 || heldShown_ >= 10000) utf8Decided();
}

// A '?' where the program that saved the kind had no letter.
void Examination::lostLetters(std::size_t from, std::size_t to) {
    std::string_view word;
    const std::size_t at = lostLetter(raw_.substr(from, to - from), word);
    if (at != npos)
        found(from + at, Severity::warning, "lost-letter",
              lostLetterMessage(word, settings_.encoding));
}

// A part's examination notes that a kind's bytes above 0x7F would have
// asked the UTF-8 guess (startInMiddle).
void Examination::askGuess() {
    if (settings_.encoding != Encoding::utf8) guessAsked_ = true;
}

// Control bytes: a NUL anywhere, and within the kind, [kindFrom, kindTo),
// a tab or another control byte. A run of them is one finding, so that a
// block of NULs (what a crash leaves in a file) or of tabs is reported once.
void Examination::controlBytes(std::size_t from, std::size_t to, std::size_t kindFrom,
                               std::size_t kindTo) {
    for (std::size_t i = from; i < to; ++i) {
        auto c = static_cast<unsigned char>(raw_[i]);
        if (c >= 0x20 && c != 0x7F) continue;
        if (c == 0)
            i = nulRun(i, to);
        else if (i >= kindFrom && i < kindTo)
            i = controlRun(i, std::min(to, kindTo));
    }
}

// The run of NUL bytes from i, before to: one finding. Returns its last byte.
std::size_t Examination::nulRun(std::size_t i, std::size_t to) {
    std::size_t run = i + 1;
    while (run < to && raw_[run] == 0)
        ++run;
    found(i, Severity::error, "nul-byte",
          (run - i == 1 ? std::string("NUL byte (0x00)")
                        : "a run of " + std::to_string(run - i) + " NUL bytes (0x00)") +
              "; many programs take it for the end of the text");
    return run - 1;
}

// A tab, or a run of other control bytes, in the kind from i, before to: one
// finding. Returns its last byte.
std::size_t Examination::controlRun(std::size_t i, std::size_t to) {
    const auto c = static_cast<unsigned char>(raw_[i]);
    if (c == '\t') {
        std::size_t run = i + 1;
        while (run < to && raw_[run] == '\t')
            ++run;
        found(i, Severity::error, "tab-in-kind", tabsMessage(run - i, settings_.layout));
        return run - 1;
    }
    auto control = [](char b) {
        const auto u = static_cast<unsigned char>(b);
        return (u < 0x20 && u != 0 && u != '\t') || u == 0x7F;
    };
    std::size_t run = i + 1;
    while (run < to && control(raw_[run]))
        ++run;
    std::string what = c == ctrlZChar ? "Ctrl-Z (0x1A)" : "control byte " + hexByte(c);
    if (run - i > 1)
        what = "a run of " + std::to_string(run - i) + " control bytes, from " + what + ",";
    what += " in the kind";
    if (c == ctrlZChar) what += "; a Windows program reading the file as text stops here";
    found(i, Severity::error, "control-byte", std::move(what));
    return run - 1;
}

// A number field, [b, e): digits with an optional sign; the fixed columns
// may have blanks before them (and after, but for the cost). After the cost,
// text is ignored by the reader: a warning, but digits after a separator
// are an error, as the reader stops at the separator. value is what the
// reader made of the field.
void Examination::number(std::size_t b, std::size_t e, const char* name, bool padded, bool cost,
                         int value, const char* emptyMessage) {
    const std::string_view raw = raw_;
    const bool blanks = padded || cost;
    std::size_t i = b;
    while (blanks && i < e && raw[i] == ' ')
        ++i;
    if (i == e) {
        found(b, Severity::error, "empty-field", emptyMessage);
        return;
    }
    if (cost && !padded && i > b)
        // The spaced layout's cost after two spaces: the reader skips the
        // blanks as atoi does; other programs see an empty field.
        found(b, Severity::warning, "extra-space",
              "more than one space before the cost; the reader skips them, other programs may "
              "not");
    const std::size_t first = i;
    const bool negative = raw[i] == '-';
    if (raw[i] == '+' || raw[i] == '-') ++i;
    if (i == e || !isDigit(raw[i])) {
        notPlain(b, e, i == e ? first : i, name, value);
        return;
    }
    constexpr long long big = static_cast<long long>(INT_MAX) + 2;
    long long magnitude = 0;
    for (; i < e && isDigit(raw[i]); ++i)
        magnitude = std::min(magnitude * 10 + (raw[i] - '0'), big);
    if (magnitude > static_cast<long long>(INT_MAX) + (negative ? 1 : 0))
        found(first, Severity::error, "out-of-range",
              quoted(raw.substr(first, i - first)) +
                  " is beyond the 32-bit range of a number; it reads as " + std::to_string(value));
    const std::size_t digitsEnd = i;
    while (blanks && i < e && raw[i] == ' ')
        ++i;
    if (i == e) return;
    if (cost)
        afterCost(first, digitsEnd, i, e, value);
    else
        notPlain(b, e, i, name, value);
}

// A number field [b, e) that is not a plain number, found at the offset at.
void Examination::notPlain(std::size_t b, std::size_t e, std::size_t at, const char* name,
                           int value) {
    const std::string_view raw = raw_;
    std::string message = std::string("the ") + name + " " +
                          quoted(raw.substr(b, e - b), settings_.encoding) +
                          " is not a plain number; it reads as " + std::to_string(value);
    // A kind too long for its column pushes letters into the pieces.
    auto letter = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               static_cast<unsigned char>(c) >= 0x80;
    };
    if (settings_.layout == Layout::fixed && b == 10 && raw.size() > 10 && letter(raw[9]) &&
        letter(raw[10]))
        message += "; the kind seems longer than its 10 columns";
    found(at, Severity::error, "not-a-number", std::move(message));
}

// Text after the cost's digits [first, digitsEnd), from i to e: ignored by
// the reader, but "1.500", "1,500", "1 500" read as 1.
void Examination::afterCost(std::size_t first, std::size_t digitsEnd, std::size_t i, std::size_t e,
                            int value) {
    const std::string_view raw = raw_;
    const char sep = raw[digitsEnd];
    const std::size_t group = digitsEnd + 1;
    if ((sep == '.' || sep == ',' || sep == ' ') && group < e && isDigit(raw[group])) {
        std::size_t groupEnd = group;
        while (groupEnd < e && isDigit(raw[groupEnd]))
            ++groupEnd;
        found(digitsEnd, Severity::error, "thousands-separator",
              std::string("the cost ") + quoted(raw.substr(first, groupEnd - first)) +
                  " reads as " + std::to_string(value) + ": the reader stops at the '" + sep +
                  "'; write the number without a separator");
        std::size_t end = digitsEnd;
        std::string digits = thousands(raw.substr(0, e), digitsEnd, end);
        if (!digits.empty() && digitsEnd - first + digits.size() <= 9)
            fixLast(digitsEnd, end - digitsEnd, std::move(digits), false);
        return;
    }
    // Glued to the digits, what makes them another number: an exponent
    // (1e3) or a hexadecimal number (0x10). A word after a blank is only
    // text after the number.
    if (i == digitsEnd && i + 1 < e) {
        const char c = raw[i];
        std::size_t k = i + 1;
        if ((c == 'e' || c == 'E') && (raw[k] == '+' || raw[k] == '-') && k + 1 < e) ++k;
        const bool exponent = (c == 'e' || c == 'E') && isDigit(raw[k]);
        const std::string_view digits = raw.substr(first, digitsEnd - first);
        const bool zero = digits == "0" || digits == "-0" || digits == "+0";
        const bool hex = (c == 'x' || c == 'X') && zero &&
                         std::isxdigit(static_cast<unsigned char>(raw[k])) != 0;
        if (exponent || hex) {
            const std::size_t end = std::min(raw.find(' ', i), e);
            found(i, Severity::error, "not-a-number",
                  std::string("the cost ") + quoted(raw.substr(first, end - first)) + " reads as " +
                      std::to_string(value) + ": the reader stops at the '" + c +
                      "'; write the number in plain decimal digits");
            return;
        }
    }
    found(i, Severity::warning, "text-after-cost",
          "text after the cost is ignored: " + quoted(raw.substr(i, e - i), settings_.encoding));
    // Blanks and tabs alone go safely; a word (a unit, a note) is information.
    const bool blank = raw.substr(digitsEnd, e - digitsEnd).find_first_not_of(" \t") == npos;
    fixLast(digitsEnd, e - digitsEnd, "", blank);
}

// A hint, on the record's first error, when the line would be a clean
// record in the other layout.
void Examination::hint(std::string_view line) {
    const char* text = nullptr;
    for (Found& f : found_) {
        if (f.severity != Severity::error) continue;
        if (!text && settings_.layout == Layout::fixed && cleanSpaced(line))
            text = "; the line reads as a space-separated record: try -l spaced";
        else if (!text && settings_.layout == Layout::spaced && cleanFixed(line))
            text = "; the line reads as a fixed-column record: try -l fixed";
        if (!text) return;
        // In a part, the first error that the merge keeps gets it.
        if (!middle_) {
            f.message += text;
            return;
        }
        f.hint = text;
    }
}

// The fixed-column layout: one line a record, as fread measures it.
void Examination::examineFixed(const adat& d, bool shortLine) {
    const std::string_view body = withoutLineEnd(raw_);
    const std::size_t n = body.size();
    controlBytes(0, n, 0, std::min<std::size_t>(n, 10));
    if (shortLine) {
        lastKept_ = kept(n, Severity::error, "short-line");
        if (lastKept_)
            found_.push_back(
                {n,
                 Severity::error,
                 "short-line",
                 (n == 0 ? std::string("empty line")
                         : "line of " + plural(static_cast<long long>(n), "character")) +
                     "; a record needs at least 16: kind (10), pieces (2), value (4)",
                 {},
                 folds_.lastSeen()});
        // fread skips the line: without it the records are the same.
        if (n == 0) fixLast(0, raw_.size(), "", true);
        hint(body);
        return;
    }
    if (body.substr(0, 10).find_first_not_of(' ') == npos)
        found(0, Severity::error, "empty-kind", "the kind (columns 1-10) is blank");
    kindBytes(0, 10);
    number(10, 12, "pieces field", true, false, d.darab,
           "the pieces field (columns 11-12) is blank; it reads as 0");
    number(12, 16, "value field", true, false, d.ertek,
           "the value field (columns 13-16) is blank; it reads as 0");
    number(16, n, "cost", true, true, d.koltseg, "no cost after column 16; it reads as 0");
    hint(body);
}

// The fields of a spaced record as xread splits them: kind, pieces and value
// each ended by a space, the cost by a line feed.
struct SpacedFields {
    std::size_t begin[4] = {};
    std::size_t end[4] = {};
    int present = 0;     // how many the record reached
    bool ended = false;  // the input ended before the cost

    // cut: raw is the start of a longer record.
    SpacedFields(std::string_view raw, bool cut) {
        const std::size_t n = raw.size();
        for (std::size_t p = 0; present < 4; ++present) {
            std::size_t q = raw.find(present < 3 ? ' ' : '\n', p);
            begin[present] = p;
            end[present] = q == npos ? n : q;
            if (q == npos) {
                ended = present < 3 && !cut;
                ++present;
                break;
            }
            p = q + 1;
        }
        if (ended) {
            // The last line's line end, where the input ends, belongs to no
            // field.
            std::size_t& e = end[present - 1];
            if (e > begin[present - 1] && raw[e - 1] == '\n') --e;
            if (e > begin[present - 1] && raw[e - 1] == '\r') --e;
        }
    }
    std::size_t last() const { return end[present - 1]; }
};

// A line feed before the cost: a blank line, whose line feed starts the
// kind, or a line short of fields, which runs on into the next one. The
// run-on is reported once, where it starts; the lines it swallows are part
// of this one record. Returns false after a run-on; lineBegin becomes the
// start of the line the kind is on.
bool Examination::lineFeedsBeforeCost(const SpacedFields& f, std::size_t& lineBegin) {
    const std::string_view raw = raw_;
    const std::size_t beforeCost = f.present == 4 ? f.end[2] : f.last();
    // Looked for once for a run of blank lines.
    std::size_t blanksEnd = 0;
    bool ctrlZNext = false;
    for (std::size_t k = raw.find('\n'); k < beforeCost; k = raw.find('\n', k + 1)) {
        std::size_t contentEnd = k;
        if (contentEnd > lineBegin && raw[contentEnd - 1] == '\r') --contentEnd;
        if (contentEnd == lineBegin) {
            found(lineBegin, Severity::error, "blank-line",
                  "blank line; the reader takes its line feed as the start of the next kind");
            if (k + 1 > blanksEnd) blanksEnd = afterBlankLines(raw, k + 1, ctrlZNext);
            fixLast(lineBegin, k + 1 - lineBegin, "", !ctrlZNext);
            lineBegin = k + 1;
            continue;
        }
        const std::string_view line = raw.substr(lineBegin, contentEnd - lineBegin);
        const std::size_t kindEnd = std::min(line.find(' '), line.size());
        controlBytes(lineBegin, contentEnd, lineBegin, lineBegin + kindEnd);
        const auto fields = 1 + std::count(line.begin(), line.end(), ' ');
        found(contentEnd, Severity::error, "run-on",
              (line.back() == ' ' && fields == 2
                   ? std::string("the line ends right after the kind")
                   : "only " + std::to_string(fields) + " of the 4 fields on this line") +
                  "; the record runs on into the next line, and the reader takes both lines as "
                  "one record");
        hint(line);
        spacingFixes(lineBegin, contentEnd, true);
        return false;
    }
    return true;
}

// A spaced line [lineBegin, lineEnd) that reads as its record once each run
// of blanks and tabs between its fields is one space (and those at its ends
// are gone): each finding at such a run gets that run's fix; on a run-on
// line, whose fields after the kind are not examined, the run-on finding
// gets the runs no finding is at. Safe, unless the record then ends sooner
// and the lines it took are not a clean record of their own. A thousands
// separator's fix on such a line goes: its groups were misplaced fields.
// With words after the cost the fixes are safe only when those were
// reported already: otherwise the misplaced fields hid a warning.
// The runs of the line that its findings are at, marked in covered; whether
// it has a text-after-cost finding; its run-on finding, or null. A
// thousands separator's fix goes.
FoundAt* Examination::coverRuns(const BlankRuns& runs, std::vector<bool>& covered,
                                bool& textAfterCost) {
    Found* runOn = nullptr;
    for (Found& f : found_) {
        if (f.offset < runs.lineBegin || f.offset > runs.lineEnd) continue;
        if (std::strcmp(f.code, "thousands-separator") == 0) f.fix.reset();
        if (std::strcmp(f.code, "run-on") == 0) runOn = &f;
        textAfterCost = textAfterCost || std::strcmp(f.code, "text-after-cost") == 0;
        std::size_t b = 0;
        std::size_t e = 0;
        if (f.offset < runs.lineEnd && runs.at(f.offset, b, e))
            std::fill(covered.begin() + static_cast<std::ptrdiff_t>(b - runs.lineBegin),
                      covered.begin() + static_cast<std::ptrdiff_t>(e - runs.lineBegin), true);
    }
    return runOn;
}

void Examination::spacingFixes(std::size_t lineBegin, std::size_t lineEnd, bool runOn) {
    const std::string_view raw = raw_;
    const BlankRuns runs{raw, lineBegin, lineEnd};
    const std::string words = runs.spaced(lineBegin, lineEnd);
    if (!meantSpaced(words) || words == raw.substr(lineBegin, lineEnd - lineBegin)) return;
    // Whether the kinds below are told from a guess still open (knownKind).
    if (bytes::hasHigh(raw.data(), raw.data() + raw.size())) guessAsked_ = true;
    // The runs that findings are at.
    std::vector<bool> covered(lineEnd - lineBegin, false);
    bool textAfterCost = false;
    Found* runOnFinding = coverRuns(runs, covered, textAfterCost);
    // A run-on line's other runs, from the first to the last, go in one
    // fix, the run-on finding's; without them, the line the record took,
    // if its runs make it a clean record.
    Fix other = runs.uncovered(covered);
    // A byte-order mark before the kind is not the kind's.
    const std::size_t mark = lineBegin < markBytes_ ? markBytes_ - lineBegin : 0;
    const bool clean = knownKind(raw.substr(lineBegin + mark, lineEnd - lineBegin - mark),
                                 std::string_view(words).substr(mark), runOn, settings_.encoding,
                                 guess_ == Utf8Guess::open) &&
                       (cleanSpaced(words) || textAfterCost);
    // Runs no finding is at stay on a line that does not run on: the fixes
    // mend it only in part.
    const bool none = other.length == 0 && other.text.empty();
    bool safe = clean && (runOn || none);
    if (runOn) {
        const RestLine rest(raw, lineEnd, settings_.encoding, guess_ == Utf8Guess::open);
        safe = clean && rest.clean;
        if (none && rest.mendable) {
            other = BlankRuns{raw, rest.begin, rest.end}.uncovered({});
            safe = clean;
        }
    }
    for (Found& f : found_) {
        std::size_t b = 0;
        std::size_t e = 0;
        if (f.offset >= lineBegin && f.offset < lineEnd && runs.at(f.offset, b, e))
            f.fix = runs.fix(b, e, safe);
    }
    other.safe = safe;
    if (runOnFinding && (other.length > 0 || !other.text.empty()) && ascii(other.text))
        runOnFinding->fix = std::move(other);
}

void Examination::examineSpaced(const adat& d) {
    const std::string_view raw = raw_;
    const SpacedFields f(raw, cut_ > 0);
    std::size_t lineBegin = 0;
    if (!lineFeedsBeforeCost(f, lineBegin)) return;
    if (lineBegin >= f.last() && f.present == 1) {
        // Nothing but blank lines up to the end of the file; the reader
        // still makes a record of the last one's line end.
        if (lineBegin < raw.size())
            found(lineBegin, Severity::error, "blank-line",
                  "blank line at the end of the file; the reader takes it as one more record");
        if (lineBegin < raw.size()) fixLast(lineBegin, raw.size() - lineBegin, "", true);
        return;
    }
    controlBytes(lineBegin, raw.size(), lineBegin, f.end[0]);
    if (f.end[0] == lineBegin && f.present > 1)
        found(lineBegin, Severity::error, "empty-kind",
              "the kind is empty: the line starts with a space");
    kindBytes(lineBegin, f.end[0]);
    std::size_t lineEnd = f.last();
    static const char* const names[] = {"", "pieces field", "value field", "cost"};
    static const char* const empties[] = {
        "", "two spaces in a row: the pieces field between them is empty and reads as 0",
        "two spaces in a row: the value field between them is empty and reads as 0",
        "the line ends after a space: the cost is empty and reads as 0"};
    const int values[] = {0, d.darab, d.ertek, d.koltseg};
    for (int i = 1; i < f.present; ++i) {
        std::size_t e = f.end[i];
        if (i == 3 && e > f.begin[i] && raw[e - 1] == '\r') --e;  // a CR LF line end
        if (i == 3) lineEnd = e;
        // A field cut short by the end of the file is the end's finding.
        if (f.ended && i == f.present - 1 && e == f.begin[i]) break;
        number(f.begin[i], e, names[i], false, i == 3, values[i], empties[i]);
    }
    if (f.ended) {
        const bool afterKind = f.present == 2 && f.end[1] == f.begin[1];
        found(f.last(), Severity::error, "end-inside-record",
              afterKind ? "the file ends right after the kind; the pieces, value and cost are "
                          "missing and read as 0"
                        : "the file ends after " + std::to_string(f.present) +
                              " of the 4 fields; the fields missing read as 0");
    }
    hint(withoutLineEnd(raw.substr(lineBegin)));
    spacingFixes(lineBegin, lineEnd, false);
}

namespace {

bool aboutTheCodePage(const char* code) {
    return std::strcmp(code, "undefined-byte") == 0 || std::strcmp(code, "invalid-utf8") == 0 ||
           std::strcmp(code, "byte-order-mark") == 0;
}

}  // namespace

long long linesWithErrors(std::string_view bytes, Layout layout, Encoding encoding) {
    Source source(bytes);
    long long lines = 0;
    long long last = 0;
    Examination examination(source, ExamineSettings{layout, encoding}, [&](const Finding& f) {
        if (f.severity != Severity::error || aboutTheCodePage(f.code) || f.line == last) return;
        last = f.line;
        ++lines;
    });
    adat d;
    while (examination.next(d) == Read::record) {
    }
    examination.finish();
    return lines;
}

}  // namespace targyak
