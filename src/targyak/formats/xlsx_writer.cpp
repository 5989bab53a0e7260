// Writing a workbook with libxlsxwriter in its constant-memory mode: each
// row goes to a temporary file as it is written, so memory stays the same
// however many records there are. Every kind is a text cell, whatever it
// looks like (0012, 1/2, =1+1, TRUE stay text), in a column formatted as
// Text, so that kinds typed there later stay text too; every number a
// number cell.
//
// The kind's text in XML: libxlsxwriter writes a control character as
// _xHHHH_, and a reader takes every _xHHHH_ for the character it names, so
// a literal one is written with its underscore escaped, _x005F_xHHHH_.
// What XML 1.0 cannot hold even so (NUL, U+FFFE, U+FFFF) is refused.
//
// Column widths: the rows are written in order and never revisited, so the
// widths come from the first rows: they are held until sampleRows of them
// are known (or the workbook is closed), the columns are sized to fit them,
// and those rows and the rest follow.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <xlsxwriter.h>

#include "xlsx.h"

namespace targyak {

namespace {

constexpr std::size_t sampleRows = 1000;
// The header's names, with room for the autofilter's button.
constexpr double leastWidth = 10;
constexpr double mostWidth = 60;
// A worksheet's rows, the header row among them.
constexpr long long mostRows = LXW_ROW_MAX;
// A cell's text, in characters.
constexpr std::size_t mostText = 32767;

const char* const columnNames[4] = {"faj", "darab", "ertek", "koltseg"};

// Characters of UTF-8 text: its bytes that do not continue a sequence.
std::size_t characters(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool hexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The controls that libxlsxwriter writes as _xHHHH_: C0 but tab and LF.
bool escapedControl(char c) {
    return c > 0 && c < 0x20 && c != '\t' && c != '\n';
}

// Whether the text as written holds _xHHHH_ starting at i: the last
// underscore may be the one that starts a control's escape.
bool escapeAt(std::string_view text, std::size_t i) {
    return i + 7 <= text.size() && text[i] == '_' && text[i + 1] == 'x' &&
           (text[i + 6] == '_' || escapedControl(text[i + 6])) &&
           std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i) + 2,
                       text.begin() + static_cast<std::ptrdiff_t>(i) + 6, hexDigit);
}

// The first character of UTF-8 text that XML 1.0 cannot hold (tab, line
// feed and CR it can; libxlsxwriter escapes the other C0 controls), and
// its number from 1; 0 for none.
std::size_t unwritable(std::string_view text, std::string& code) {
    // Found by the bytes that start them, NUL and EF (the search is the
    // library's, so that a kind of 32767 characters costs no more than a
    // pass over it).
    const std::string_view starts("\0\xEF", 2);
    for (std::size_t i = text.find_first_of(starts); i != std::string_view::npos;
         i = text.find_first_of(starts, i + 1)) {
        if (text[i] == '\0') {
            code = "U+0000";
        } else if (i + 3 <= text.size() && text[i + 1] == '\xBF' &&
                   (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
            code = text[i + 2] == '\xBE' ? "U+FFFE" : "U+FFFF";
        } else {
            continue;
        }
        return characters(text.substr(0, i + 1));
    }
    return 0;
}

// The text with each literal _xHHHH_ escaped as _x005F_xHHHH_.
void escapeLiterals(std::string& text) {
    if (text.find("_x") == std::string::npos) return;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (escapeAt(text, i)) out += "_x005F";
        out += text[i];
    }
    text = std::move(out);
}

std::size_t digits(int n) {
    return std::to_string(n).size();
}

// libxlsxwriter tells its trouble on standard error, in its words and with
// the path of its source file; the tool tells it in its own. While one is
// in scope, what goes to standard error goes to a temporary file, dropped.
// (The web page has no standard error that anyone reads, and its file
// system's descriptors are not the system's: there it does nothing.)
#ifdef __EMSCRIPTEN__
struct Hushed {};
#else
class Hushed {
public:
    Hushed()
        : sink_((std::fflush(stderr), std::tmpfile())) {  // NOLINT(cppcoreguidelines-owning-memory)
        if (!sink_) return;
#ifdef _WIN32
        saved_ = _dup(2);
        if (saved_ >= 0) _dup2(_fileno(sink_.get()), 2);
#else
        saved_ = dup(2);
        if (saved_ >= 0) dup2(fileno(sink_.get()), 2);
#endif
    }
    ~Hushed() {
        std::fflush(stderr);
        if (saved_ >= 0) {
#ifdef _WIN32
            _dup2(saved_, 2);
            _close(saved_);
#else
            dup2(saved_, 2);
            close(saved_);
#endif
        }
    }
    Hushed(const Hushed&) = delete;
    Hushed& operator=(const Hushed&) = delete;
    Hushed(Hushed&&) = delete;
    Hushed& operator=(Hushed&&) = delete;

private:
    File sink_;
    int saved_ = -1;
};
#endif

struct Row {
    std::string kind;  // UTF-8
    int numbers[3] = {};
};

}  // namespace

struct Workbook::Book {
    lxw_workbook* workbook = nullptr;
    lxw_worksheet* sheet = nullptr;
    lxw_format* text = nullptr;  // the kinds' column: Text (@)
    std::string reason;
    long long rows = 1;  // the header row
    std::vector<Row> sample;
    bool sized = false;
    std::string kind;

    void put(lxw_row_t row, std::string_view kind, const int (&numbers)[3]) const {
        const std::string copy(kind);
        worksheet_write_string(sheet, row, 0, copy.c_str(), text);
        for (lxw_col_t c = 0; c < 3; ++c)
            worksheet_write_number(sheet, row, static_cast<lxw_col_t>(c + 1), numbers[c], nullptr);
    }

    // Sizes the columns to the sample and writes its rows.
    void size() {
        sized = true;
        double widths[4] = {};
        for (const Row& r : sample) {
            widths[0] = std::max(widths[0], static_cast<double>(characters(r.kind)));
            for (int c = 0; c < 3; ++c)
                widths[c + 1] = std::max(widths[c + 1], static_cast<double>(digits(r.numbers[c])));
        }
        for (lxw_col_t c = 0; c < 4; ++c)
            worksheet_set_column(sheet, c, c, std::clamp(widths[c] + 2, leastWidth, mostWidth),
                                 c == 0 ? text : nullptr);
        lxw_row_t row = 1;
        for (const Row& r : sample)
            put(row++, r.kind, r.numbers);
        sample.clear();
        sample.shrink_to_fit();
    }
};

Workbook::Workbook(const std::string& path) : book_(std::make_unique<Book>()) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    Book& b = *book_;
    [[maybe_unused]] const Hushed hushed;
    errno = 0;
    b.workbook = workbook_new_opt(path.c_str(), &options);
    if (b.workbook) b.sheet = workbook_add_worksheet(b.workbook, "Sheet1");
    if (!b.sheet) {
        // No temporary file for the rows, most likely.
        b.reason = std::string("cannot start the workbook") +
                   (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
        if (b.workbook) lxw_workbook_free(b.workbook);
        b.workbook = nullptr;
        return;
    }
    b.text = workbook_add_format(b.workbook);
    format_set_num_format(b.text, "@");
    lxw_format* bold = workbook_add_format(b.workbook);
    format_set_bold(bold);
    for (lxw_col_t c = 0; c < 4; ++c)
        worksheet_write_string(b.sheet, 0, c, columnNames[c], bold);
    worksheet_freeze_panes(b.sheet, 1, 0);
}

Workbook::~Workbook() {
    // A workbook not closed is dropped, its file never written.
    if (book_->workbook) lxw_workbook_free(book_->workbook);
}

bool Workbook::add(const WriteSettings& w, std::string_view faj, const adat& d, bool write,
                   std::string& why) {
    Book& b = *book_;
    if (b.rows >= mostRows) {
        why = "a worksheet holds at most " + std::to_string(mostRows - 1) +
              " records under its header row";
        return false;
    }
    b.kind.clear();
    if (!appendKind(w, faj, b.kind, why)) return false;
    std::string code;
    if (const std::size_t at = unwritable(b.kind, code); at > 0) {
        why = "a workbook's text cannot hold the kind's character " + code + " (character " +
              std::to_string(at) + ")";
        return false;
    }
    // The limit counts the text as written, its escapes among it.
    escapeLiterals(b.kind);
    if (characters(b.kind) > mostText) {
        why = "a cell holds at most " + std::to_string(mostText) + " characters";
        return false;
    }
    const int numbers[3] = {d.darab, d.ertek, d.koltseg};
    if (write && b.workbook) {
        if (b.sized) {
            b.put(static_cast<lxw_row_t>(b.rows), b.kind, numbers);
        } else {
            b.sample.push_back({b.kind, {numbers[0], numbers[1], numbers[2]}});
            if (b.sample.size() == sampleRows) b.size();
        }
    }
    ++b.rows;
    return true;
}

bool Workbook::close(std::string& reason) {
    Book& b = *book_;
    if (!b.workbook) {
        reason = b.reason;
        return false;
    }
    if (!b.sized) b.size();
    worksheet_autofilter(b.sheet, 0, 0, static_cast<lxw_row_t>(b.rows - 1), 3);
    // The rows went to a temporary file whose writes libxlsxwriter does not
    // check: one that failed (a full disk, ulimit -f) would leave the sheet
    // cut short in a workbook that is otherwise whole.
    std::FILE* rows = b.sheet->optimize_tmpfile;
    errno = 0;
    const bool rowsWritten = !rows || (std::fflush(rows) == 0 && !std::ferror(rows));
    const int rowsError = errno;
    [[maybe_unused]] const Hushed hushed;
    errno = 0;
    const lxw_error e = rowsWritten ? workbook_close(b.workbook) : LXW_NO_ERROR;
    const int closeError = errno;
    if (!rowsWritten) lxw_workbook_free(b.workbook);
    b.workbook = nullptr;
    if (!rowsWritten) {
        reason = std::string("cannot write the workbook's rows to a temporary file") +
                 (rowsError != 0 ? std::string(": ") + std::strerror(rowsError) : "");
        return false;
    }
    if (e != LXW_NO_ERROR) {
        // The library's own words name its functions; the system's say why.
        reason = std::string("cannot write the workbook: ") +
                 (closeError != 0 ? std::strerror(closeError) : lxw_strerror(e));
        return false;
    }
    return true;
}

}  // namespace targyak
