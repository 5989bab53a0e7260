/*
 * Caps the findings reported for each code and turns the surplus into one closing line per code.
 * While a record is read, keep() can note only byte offsets, because lines and columns are worked
 * out from the record's whole bytes. placed() converts those offsets, and has to run before
 * findings of the next record are folded, or they would be measured in the wrong bytes. Once the
 * input has ended, lines() builds the closing lines from what was gathered.
 */
#include "findings.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace targyak {

namespace {

// What the findings of a code are, in the plural, for the folded ones' line.
std::string pluralOf(const char* code) {
    static const std::pair<const char*, const char*> names[] = {
        {"short-line", "short lines"},
        {"blank-line", "blank lines"},
        {"run-on", "lines that run on"},
        {"nul-byte", "NUL bytes or runs of them"},
        {"control-byte", "control bytes or runs of them in kinds"},
        {"tab-in-kind", "tabs or runs of them in kinds"},
        {"empty-kind", "empty kinds"},
        {"empty-field", "empty fields"},
        {"not-a-number", "fields that are not plain numbers"},
        {"out-of-range", "numbers beyond the 32-bit range"},
        {"thousands-separator", "costs with a thousands separator"},
        {"text-after-cost", "costs with text after them"},
        {"extra-space", "costs after more than one space"},
        {"undefined-byte", "kinds with a byte the code page leaves undefined"},
        {"invalid-utf8", "kinds that are not valid UTF-8"},
        {"formula-like", "kinds that look like formulas"},
        {"bad-quote", "quotes out of place"},
        {"too-few-fields", "rows with too few fields"},
        {"too-many-fields", "rows with too many fields"},
        {"cannot-write", "records the target cannot hold"},
        {"long-record", "records too long to examine whole"},
        {"long-cell", "cells too long to read whole"},
        {"unknown-key", "unknown keys"},
        {"repeated-key", "repeated keys"},
        {"missing-key", "missing keys"},
        {"not-a-string", "kinds that are not strings"},
        {"not-an-object", "elements that are not objects"},
        {"not-text", "kinds that are not text"},
        {"no-saved-value", "formulas whose saved value is not reliable"},
        {"totals-row", "rows of totals"},
        {"lost-letter", "kinds with a '?' for a letter"},
        {"blank-around-kind", "kinds with blanks around them"},
    };
    for (const auto& n : names)
        if (std::strcmp(n.first, code) == 0) return n.second;
    // A code without an entry above still gets a readable line, with its own name in quotes.
    return std::string("findings \"") + code + "\"";
}

}  // namespace

std::string grouped(long long n) {
    std::string s = std::to_string(n);
    // The index is signed because it can drop below zero. For 1234567 commas go in at 4 and then
    // 1; for -123456 only at 4, since the bound of 1 keeps one from following the minus.
    for (auto i = static_cast<std::ptrdiff_t>(s.size()) - 3; i > (s[0] == '-' ? 1 : 0); i -= 3)
        s.insert(static_cast<std::size_t>(i), 1, ',');
    return s;
}

bool Folds::keep(const char* code, Severity severity, std::size_t offset) {
    // Without a limit nothing is counted, so lastSeen() stays 0.
    if (most_ <= 0) return true;
    // A code is a literal: the same pointer, most of the time.
    auto c = std::find_if(codes_.begin(), codes_.end(),
                          [code](const Code& k) { return k.code == code; });
    // Equal literals may have different addresses, so the text decides before a new entry is made.
    if (c == codes_.end())
        c = std::find_if(codes_.begin(), codes_.end(),
                         [code](const Code& k) { return std::strcmp(k.code, code) == 0; });
    if (c == codes_.end()) {
        codes_.emplace_back();
        c = codes_.end() - 1;
        c->code = code;
    }
    // Counted for kept and folded findings alike: with a limit of 3, the fourth is the first
    // folded.
    lastSeen_ = ++c->seen;
    if (c->seen <= most_) return true;
    ++c->folded;
    // Only ever raised: one folded error makes the code's whole line an error.
    if (severity == Severity::error) c->severity = Severity::error;
    if (c->folded == 1) c->firstOffset = offset;
    // npos is the largest size_t, so it needs its own test: no offset would compare greater.
    if (c->lastOffset == npos || offset > c->lastOffset) c->lastOffset = offset;
    pending_ = true;
    return false;
}

void Folds::placed(std::string_view raw, long long line, long long column) {
    pending_ = false;
    // Few codes: a walk over the record's bytes for each offset is cheap
    // beside the findings folded.
    for (Code& c : codes_) {
        if (c.firstOffset != npos) {
            // Places only walks forward and the codes' offsets are in no set order, so each lookup
            // starts afresh.
            Places(raw, line, column).place(c.firstOffset, c.first);
            c.firstOffset = npos;
        }
        if (c.lastOffset != npos) {
            Finding last;
            Places(raw, line, column).place(c.lastOffset, last);
            c.lastLine = last.line;
            // Cleared so that a later record without folded findings of this code leaves lastLine
            // alone.
            c.lastOffset = npos;
        }
    }
}

std::vector<Finding> Folds::lines() const {
    return lines(codes_);
}

std::vector<Finding> Folds::lines(const std::vector<Code>& codes) {
    std::vector<Finding> v;
    for (const Code& c : codes) {
        if (c.folded == 0) continue;
        Finding f = c.first;
        f.severity = c.severity;
        f.code = c.code;
        f.folded = c.folded;
        f.lastLine = c.lastLine;
        // The escapes are an ellipsis in UTF-8; the space after them also keeps the "a" of "and"
        // out of the last hex escape.
        f.message = c.folded == 1
                        ? "\xE2\x80\xA6 and 1 more like it, at line " + grouped(c.lastLine)
                        : "\xE2\x80\xA6 and " + grouped(c.folded) + " more " + pluralOf(c.code) +
                              " like it, to line " + grouped(c.lastLine);
        v.push_back(std::move(f));
    }
    // Stable, so codes folded at the same place stay in the order given.
    std::stable_sort(v.begin(), v.end(), [](const Finding& a, const Finding& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return v;
}

}  // namespace targyak
