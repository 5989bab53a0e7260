// The examination of a data file, record by record: what the readers make of
// each record, and every way in which that differs from what the file
// plainly says. check prints its findings, convert refuses the records that
// have an error; both read through the same examination, so they cannot
// disagree.

#ifndef TARGYAK_EXAMINE_H
#define TARGYAK_EXAMINE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include <hello/records.h>

#include "findings.h"
#include "formats.h"
#include "reader.h"
#include "source.h"

namespace targyak {

struct SpacedFields;
struct BlankRuns;

// A file read in a single-byte code page whose accented kinds are all valid
// UTF-8 was most likely written in UTF-8: open until the first accented
// kind, holding the findings after it until decided (yes, with a warning at
// that kind, or no).
enum class Utf8Guess { open, holding, no, yes };

struct ExamineSettings {
    Layout layout = Layout::fixed;
    // Of the kinds' bytes: a data file's code page; for CSV and JSON UTF-8,
    // in which their readers give the kinds.
    Encoding encoding = Encoding::windows1250;
    char delimiter = 0;  // CSV's; 0: as the header row has it
    bool excel = false;  // CSV: a leading ' before a formula's first character is not the kind's
    // The code page a CSV is saved in (its byte-order mark makes it UTF-8).
    Encoding saved = Encoding::utf8;
    // The findings of a code shown in a file; past them, one line says how
    // many more there were (Folds). 0: all.
    long long maxFindings = 0;
    std::string sheet{};  // .xlsx: the worksheet to read; empty: the first
    // --column: the header of each field's column (faj, darab, ertek,
    // koltseg) besides its own name, folded (foldedName); empty: none.
    std::array<std::string, 4> headers{};
    // .xlsx: when set, told the sheet chosen, once the workbook is open
    // ("sheet Tételek (of Borító, Tételek; Régi is hidden)"), and whether the
    // workbook had others to choose from; told "" when it cannot be opened.
    std::function<void(const std::string& sheet, bool others)> sheetChosen{};
    // .xlsx: when set, each row of the worksheet as text, for showing it (the
    // web page): its number, and its cells in order of column, a tab before
    // each cell after the first (an empty cell: nothing between two tabs).
    // The rows past a wrong header row too.
    std::function<void(long long row, std::string_view cells)> rows{};
    // Where the examination starts, for examining again a part of a file
    // from one of its records (the web page, after an edit): resumed, at a
    // record after the first, where no byte-order mark stands; with the
    // UTF-8 guess as the whole file's examination had it there. A guess
    // holding there holds nothing here: its warning was sent before.
    bool resumed = false;
    Utf8Guess guess = Utf8Guess::open;
};

// The examination of a data file (Layout::fixed or Layout::spaced).
class Examination : public RecordReader {
public:
    // Findings go to sink in the order of the file; it must outlive the
    // examination.
    Examination(Source& source, const ExamineSettings& settings, FindingSink sink);

    // Reads the next record into d with the layout's reader and examines it.
    // Returns Read::record (hasError() tells whether the record has an
    // error; a fixed-column line too short for a record is a record with
    // one), Read::end once the input has ended (for the readers: a Ctrl-Z
    // where a record would start ends it too), or Read::error when the
    // input could not be read (reason() says why).
    Read next(adat& d) override;
    bool hasError() const override { return error_; }
    // Whether it has a warning, also one held back (see below).
    bool hasWarning() const override { return warning_; }

    // A finding of the caller's about the record just read, at an offset in
    // its bytes (convert's: a record the target cannot hold).
    void add(std::size_t offset, Severity severity, const char* code, std::string message) override;

    // Sends the findings held back (see below) once the input has ended.
    void finish() override;

    // For an examination of a file's part (commands/parallel.h): the
    // records from here on are taken as those in the middle of a file, no
    // byte-order mark before them and the code page settled (the UTF-8
    // guess decided against). guessAsked() tells whether any record's
    // findings depended on that guess; guessOpen() and guessSettled() what
    // the guess is now.
    void startInMiddle();
    // The guess is in fact still open where the part started, and the part
    // never asked it: it goes on open.
    void reopenGuess() { guess_ = Utf8Guess::open; }
    bool guessAsked() const { return guessAsked_; }
    bool guessOpen() const { return guess_ == Utf8Guess::open; }
    bool guessSettled() const {
        return settings_.encoding == Encoding::utf8 || guess_ == Utf8Guess::no ||
               guess_ == Utf8Guess::yes;
    }
    // Whether the input after the last record could not be read.
    bool pendingError() const { return pendingError_; }
    // finish() without the folded ones' lines, which such a merge makes.
    void settleGuess();
    // Where a finding goes that is not sent because another of the record
    // stands at its place (Finding::seen counts it all the same).
    void onDropped(FindingSink dropped) { dropped_ = std::move(dropped); }
    const Folds& folds() const { return folds_; }

    const Summary& summary() const override { return summary_; }
    const std::string& reason() const override { return reason_; }
    // The record just read, as its bytes; and its kind as the layout holds
    // it (the fixed column's trailing blanks are padding), valid until the
    // next call of next().
    std::string_view record() const override { return raw_; }
    std::string_view kind(const adat& d) const override;
    const RecordText* recordText() const override { return kind_.data() ? &text_ : nullptr; }
    // Whether the file ended with the old editors' end-of-file mark.
    bool endMark() const override { return endMark_; }
    // The UTF-8 guess as it stands (the web page's re-examination resumes
    // from it).
    Utf8Guess guess() const { return guess_; }

private:
    using Found = FoundAt;

    bool common(adat& d);
    Read other(adat& d);
    bool shortFixed(adat& d);
    Read readError();
    Read ctrlZ();
    void examineRecord(const adat& d, bool shortLine);
    bool kept(std::size_t offset, Severity severity, const char* code);
    void found(std::size_t offset, Severity severity, const char* code, std::string message);
    void examineFixed(const adat& d, bool shortLine);
    void examineSpaced(const adat& d);
    bool lineFeedsBeforeCost(const SpacedFields& f, std::size_t& lineBegin);
    bool quickFixed() const;
    bool quickSpaced() const;
    bool quickKind(const char* faj, std::uint32_t high) const;
    void controlBytes(std::size_t from, std::size_t to, std::size_t kindFrom, std::size_t kindTo);
    std::size_t nulRun(std::size_t i, std::size_t to);
    std::size_t controlRun(std::size_t i, std::size_t to);
    void number(std::size_t b, std::size_t e, const char* name, bool padded, bool cost, int value,
                const char* emptyMessage);
    void notPlain(std::size_t b, std::size_t e, std::size_t at, const char* name, int value);
    void afterCost(std::size_t first, std::size_t digitsEnd, std::size_t i, std::size_t e,
                   int value);
    void fixLast(std::size_t offset, std::size_t length, std::string text, bool safe);
    void spacingFixes(std::size_t lineBegin, std::size_t lineEnd, bool runOn);
    FoundAt* coverRuns(const BlankRuns& runs, std::vector<bool>& covered, bool& textAfterCost);
    void kindBytes(std::size_t from, std::size_t to);
    void lostLetters(std::size_t from, std::size_t to);
    void hint(std::string_view line);
    void release();
    void utf8Decided();
    void askGuess();
    void send(const Finding& f, bool hold);
    void sendHeld();

    Source& source_;
    std::istream in_;
    ExamineSettings settings_;
    FindingSink sink_;
    FindingSink dropped_;
    Summary summary_;
    Folds folds_;
    std::string reason_;
    std::string_view raw_;
    long long cut_ = 0;          // the record's bytes after raw_ (Source::keepMost)
    long long recordStart_ = 0;  // raw_'s offset in the file
    bool lastKept_ = false;      // the last finding found() was kept (fixLast)
    std::string_view kind_;      // the common record's kind, in raw_
    RecordText text_;
    std::vector<Found> found_;
    bool error_ = false;
    bool warning_ = false;
    bool first_ = true;
    bool pendingError_ = false;
    bool endMark_ = false;
    bool highControls_ = false;  // whether the code page has C1 or bidi controls
    bool guessAsked_ = false;
    bool middle_ = false;  // startInMiddle()
    // A single-byte code page's bytes above 0x7F that have a finding in a
    // kind (undefined, or a C1 or bidi control), by byte - 0x80; none for
    // UTF-8, whose kinds take the full test.
    std::array<bool, 128> flagged_{};
    bool singleByte_ = false;
    std::size_t markBytes_ = 0;  // a byte-order mark before the first kind  // a read failed after
                                 // the last record's bytes

    // The UTF-8 guess is known only at the end of the file, or after enough
    // accented kinds: until then the findings after the first such kind are
    // held back, so that the warning comes in its place in the file.
    Utf8Guess guess_ = Utf8Guess::open;
    Finding guessFinding_;
    long long utf8Kinds_ = 0;
    // The findings held back, and with them those not sent because another
    // stands at their place (dropped: for onDropped), so that these still
    // come after the one shown there.
    struct Held {
        Finding finding;
        bool dropped;
    };
    std::vector<Held> held_;
    std::size_t heldShown_ = 0;  // of held_, those not dropped
    // In the record whose kind starts the holding, the findings before this
    // offset are sent at once.
    std::size_t holdFrom_ = 0;
};

// The lines of bytes (a data file's, in layout and with its kinds in
// encoding) on which the examination finds an error, as check would; errors
// about the code page are left out, since they say nothing about the
// layout. Detection weighs the two layouts by it.
long long linesWithErrors(std::string_view bytes, Layout layout, Encoding encoding);

// A text as a message quotes it: at most a few dozen characters, with its
// length stated when cut; letters of the code page shown as letters (in
// UTF-8), other bytes that are not printable ASCII escaped.
std::string quoted(std::string_view s, Encoding encoding = Encoding::windows1250);

// A letter lost on the way: a program that saved the text in a code page
// without ő and ű (LibreOffice's CSV export in a Western one) wrote '?' for
// them, "árvízt?r?". The word (letters and '?'s) around the first run of
// '?' between two letters, where a letter is an ASCII one or a byte above
// 0x7F; npos when there is none, and then word is left alone.
std::size_t lostLetter(std::string_view text, std::string_view& word);
// The warning about that word, in encoding.
std::string lostLetterMessage(std::string_view word, Encoding encoding);

}  // namespace targyak

#endif
