// Findings: what the examination of a data file says about its records, as
// values. check prints them, convert refuses the records that have errors,
// the web page shows them; all three get them from the same examination.

#ifndef TARGYAK_FINDINGS_H
#define TARGYAK_FINDINGS_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace targyak {

// An error is a record the readers read differently from what the file
// plainly says; a warning is something they read exactly as meant but that
// other programs or people may not.
enum class Severity { warning, error };

// The repair of a finding, as an edit of the file's bytes: length bytes from
// offset (counted from the file's first byte, from 0) become text. Safe: the
// readers then read the record the user plainly meant, and no other record
// differently (see FIXES in docs/targyak.md).
struct Fix {
    long long offset = 0;
    std::size_t length = 0;
    std::string text;
    bool safe = false;
};

struct Finding {
    long long line = 1;    // from 1
    long long column = 1;  // from 1, in bytes
    Severity severity = Severity::error;
    const char* code = "";  // a stable short name: "short-line", "text-after-cost", ...
    std::string message;    // English, one line, no file name
    // A line that stands for findings folded (Folds): how many, and the
    // line of the last of them; 0 for any other finding.
    long long folded = 0;
    long long lastLine = 0;
    std::optional<Fix> fix;
    // Its number among its code's findings in the examination, from 1, as
    // Folds counted them (0: not counted); a merge of examinations of a
    // file's parts folds them again by it.
    long long seen = 0;
    // Of an examination of a file's part: the hint its record's first
    // error kept gets (Examination::startInMiddle), the record's number,
    // and the finding's place in the order they were found.
    std::string hint;
    long long record = 0;
    int order = 0;
};

// The per-file totals that the summary line gives.
struct Summary {
    long long records = 0;
    long long errors = 0;
    long long warnings = 0;
};

// A finding as a reader first makes it: at an offset in the record's bytes,
// its line and column worked out once the record is whole (Places).
struct FoundAt {
    std::size_t offset;
    Severity severity;
    const char* code;
    std::string message;
    std::optional<Fix> fix = {};  // its offset still in the record's bytes
    long long seen = 0;           // Finding::seen
    std::string hint = {};        // Finding::hint
    int order = 0;                // Finding::order
};

// The line and column of offsets in a record's bytes, asked for in
// increasing order: one walk over the bytes, however many findings.
class Places {
public:
    Places(std::string_view raw, long long line, long long column)
        : raw_(raw), line_(line), column_(column) {}

    // Sets f's line and column to those of the byte at offset (past the
    // record's bytes: further along its last line).
    void place(std::size_t offset, Finding& f) {
        const std::size_t upTo = offset < raw_.size() ? offset : raw_.size();
        for (; walked_ < upTo; ++walked_) {
            if (raw_[walked_] == '\n') {
                ++line_;
                column_ = 1;
            } else {
                ++column_;
            }
        }
        f.line = line_;
        f.column = column_ + static_cast<long long>(offset - upTo);
    }

private:
    std::string_view raw_;
    long long line_;
    long long column_;
    std::size_t walked_ = 0;
};

// Past a limit, the findings of one code in a file are counted, not kept,
// so that a file of a million blank lines costs no memory for them: once
// the input has ended one line for each such code says how many more there
// were, and up to which line.
class Folds {
public:
    // At most most findings of a code are kept; 0: all.
    explicit Folds(long long most) : most_(most) {}

    // Whether a finding of code at offset in the record being read is
    // kept; when not, it is counted.
    bool keep(const char* code, Severity severity, std::size_t offset);
    // The number of the finding keep() was last asked about among its
    // code's (0 with no limit).
    long long lastSeen() const { return lastSeen_; }
    // Whether the record being read has findings folded, and then their
    // places: the record's bytes, and where they start.
    bool pending() const { return pending_; }
    void placed(std::string_view raw, long long line, long long column);
    // One finding for each code that had some folded, in the order of the
    // first folded one's place.
    std::vector<Finding> lines() const;

    // What is known of each code, in the order of its first finding.
    struct Code {
        const char* code = "";
        long long seen = 0;
        long long folded = 0;
        Severity severity = Severity::warning;
        Finding first;                   // where the first folded one is
        long long lastLine = 0;          // ... and the last
        std::size_t firstOffset = npos;  // in the record being read
        std::size_t lastOffset = npos;
    };
    const std::vector<Code>& codes() const { return codes_; }
    // The folded ones' line for each code of codes, in the order of the
    // first folded one's place.
    static std::vector<Finding> lines(const std::vector<Code>& codes);

private:
    static constexpr std::size_t npos = std::string_view::npos;
    std::vector<Code> codes_;
    long long lastSeen_ = 0;
    long long most_;
    bool pending_ = false;  // the record being read has folded ones
};

// Where an examination sends each finding, in file order.
using FindingSink = std::function<void(const Finding&)>;

// 1234567 as "1,234,567".
std::string grouped(long long n);

inline const char* severityName(Severity s) {
    return s == Severity::error ? "error" : "warning";
}

}  // namespace targyak

#endif
