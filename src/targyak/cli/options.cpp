// The command line, parsed with CLI11: subcommands, long options with "=" or
// a separate argument, "--" ending the options, "-" as a file name.

#include "options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include <CLI/CLI.hpp>

#include "console.h"
#include "encoding.h"
#include "tables.h"
#include "xlsx.h"

#ifdef TARGYAK_WEB_PAGE
#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif
#endif

#ifndef TARGYAK_VERSION
#define TARGYAK_VERSION "0"
#endif

namespace targyak {

std::optional<Encoding> encodingNamed(const std::string& name) {
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_' && c != ' ')
            n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::map<std::string, Encoding> names = {
        {"utf8", Encoding::utf8},          {"windows1250", Encoding::windows1250},
        {"cp1250", Encoding::windows1250}, {"win1250", Encoding::windows1250},
        {"iso88592", Encoding::iso88592},  {"latin2", Encoding::iso88592},
        {"l2", Encoding::iso88592},        {"cp852", Encoding::cp852},
        {"852", Encoding::cp852},          {"ibm852", Encoding::cp852},
    };
    auto found = names.find(n);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

namespace {

// Where the web page is, when the installation has one: TARGYAK_WEB_PAGE,
// the page's place from the program's folder (../share/targyak/targyak.html,
// on Windows beside it). Named only when the file is there, so that a
// program run from its build folder, or installed without the page, names
// none.
std::string webPageLine() {
#ifdef TARGYAK_WEB_PAGE
    namespace fs = std::filesystem;
    fs::path program;
#ifdef _WIN32
    std::wstring name(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n > 0 && n < name.size()) program = fs::path(name.substr(0, n));
#else
    std::error_code ec;
    program = fs::read_symlink("/proc/self/exe", ec);
#endif
    if (program.empty()) return {};
    const fs::path page = (program.parent_path() / TARGYAK_WEB_PAGE).lexically_normal();
    std::error_code missing;
    if (!fs::is_regular_file(page, missing)) return {};
    return "In a web browser, with nothing to install: open " + page.string() + "\n";
#else
    return {};
#endif
}

const char* const layoutsHelp =
    "Layouts: fixed is one record a line in columns: kind 1-10, pieces 11-12, value\n"
    "13-16, cost from 17; spaced is kind, pieces, value and cost separated by single\n"
    "spaces. csv and json are tables with the fields faj, darab, ertek and koltseg:\n"
    "CSV with a header row naming them in any order, in UTF-8 or, as a spreadsheet\n"
    "saves it, windows-1250; JSON an array of objects, in UTF-8; xlsx an .xlsx\n"
    "workbook, its first worksheet (or --sheet) with such a header row: the form for\n"
    "spreadsheets, since its kinds stay text and its numbers numbers.\n";

// CLI11's help within 80 columns: each option's and command's description
// wrapped, at its words, to the room right of the names.
class Help : public CLI::Formatter {
public:
    std::string make_option_desc(const CLI::Option* option) const override {
        return wrapped(option->get_description());
    }

    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_display_name(), wrapped(sub->get_description()),
                                 get_column_width());
        return out.str();
    }

private:
    static constexpr std::size_t width = 80;

    std::string wrapped(const std::string& text) const {
        const std::size_t room = width - get_column_width();
        std::string out;
        std::size_t line = 0;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (line > 0 && line + 1 + word.size() > room) {
                out += '\n';
                line = 0;
            } else if (line > 0) {
                out += ' ';
                ++line;
            }
            out += word;
            line += word.size();
        }
        return out;
    }
};

// What the command line says of a bad count, after the option's name:
// "--jobs wants a whole number of 1 or more, not "0"". Decimal digits only:
// 0x10 or +5 would be taken by the library's number parsing.
std::function<std::string(const std::string&)> wholeNumber(long long least) {
    return [least](const std::string& text) {
        const bool digits = !text.empty() && text.size() <= 9 &&
                            text.find_first_not_of("0123456789") == std::string::npos;
        if (digits && std::stoll(text) >= least) return std::string();
        return "wants a whole number of " + std::to_string(least) + " or more, not \"" + text +
               "\"";
    };
}

// CLI11's words for a bad command line, said as this program says it.
std::string problemOf(std::string problem) {
    // "--jobs: wants ..." (a count's check above) reads "--jobs wants ...".
    const std::size_t colon = problem.find(": wants ");
    if (colon != std::string::npos && problem[0] == '-') problem.erase(colon, 1);
    // "--layout: At Most 1 required but received 2".
    const std::string twice = ": At Most 1 required but received ";
    const std::size_t at = problem.find(twice);
    if (at != std::string::npos && problem[0] == '-') {
        const std::string times = problem.substr(at + twice.size());
        return problem.substr(0, at) + " is given " + (times == "2" ? "twice" : times + " times") +
               "; it may be given once";
    }
    if (problem == "A subcommand is required")
        return "a command is needed: check (report each problem of the files) or convert "
               "(write their records in another layout)";
    return problem;
}

// The delimiter a name stands for: ",", ";", a tab or "tab"; 0 for none.
char delimiterNamed(const std::string& name) {
    if (name == "," || name == ";" || name == "\t") return name[0];
    if (name == "tab" || name == "TAB") return '\t';
    return 0;
}

// CLI11's check of a delimiter: empty when it is one.
// --column FIELD=HEADER: the field's number (0 faj, ... 3 koltseg), or -1.
int columnField(const std::string& given) {
    const std::size_t equals = given.find('=');
    if (equals == std::string::npos || equals + 1 == given.size()) return -1;
    for (int i = 0; i < 4; ++i)
        if (std::string_view(given).substr(0, equals) == columnNames[i]) return i;
    return -1;
}

std::string knownColumn(const std::string& given) {
    return columnField(given) >= 0
               ? std::string()
               : "not FIELD=HEADER, FIELD one of faj, darab, ertek and koltseg: " + given;
}

std::string knownDelimiter(const std::string& name) {
    return delimiterNamed(name) != 0 ? std::string()
                                     : "unknown delimiter '" + name + "' (',', ';' or tab)";
}

const std::map<std::string, Layout> layouts = {{"fixed", Layout::fixed},
                                               {"spaced", Layout::spaced},
                                               {"csv", Layout::csv},
                                               {"json", Layout::json},
                                               {"xlsx", Layout::xlsx}};
const std::map<std::string, Format> formats = {{"fixed", Format::fixed},
                                               {"spaced", Format::spaced},
                                               {"csv", Format::csv},
                                               {"json", Format::json},
                                               {"xlsx", Format::xlsx}};

// The command line as given, before it becomes settings.
struct Given {
    std::string layout;
    std::string to;        // convert's
    std::string encoding;  // empty: detected from the bytes
    std::string toEncoding;
    std::string delimiter;
    std::string sheet;
    std::vector<std::string> columns;  // --column FIELD=HEADER
    std::string format = "text";
    long long maxFindings = 100;
    int jobs = 0;  // 0: the cores available
    bool strict = false;
    bool quiet = false;
    bool excel = false;
    bool bom = false;
    bool lf = false;
    bool fix = false;
    bool unsafeFixes = false;
    bool diff = false;
    // Which the command line named.
    bool encodingNamed = false;
    bool toEncodingNamed = false;
    bool delimiterNamed = false;
    bool crlfNamed = false;
};

// The CSV options where no CSV is read or written.
void checkCsvOptions(const Given& g, bool converting) {
    // A layout left out is detected later: CSV perhaps.
    const bool csvIn = g.layout == "csv" || g.layout.empty();
    const bool csvOut = converting && g.to == "csv";
    if (g.bom && !csvOut)
        throw CLI::ValidationError("--bom", "only CSV has a byte-order mark (--to csv)");
    if (csvIn || csvOut) return;
    if (g.delimiterNamed)
        throw CLI::ValidationError("--delimiter", "only for CSV (--layout csv or --to csv)");
    if (g.excel) throw CLI::ValidationError("--excel", "only for CSV (--layout csv or --to csv)");
}

// --sheet where no workbook is read.
void checkSheetOption(const Given& g) {
    if (!g.sheet.empty() && !g.layout.empty() && g.layout != "xlsx")
        throw CLI::ValidationError("--sheet", "only for .xlsx (--layout xlsx)");
    if (!g.columns.empty() && !g.layout.empty() && g.layout != "xlsx" && g.layout != "csv")
        throw CLI::ValidationError("--column",
                                   "only for CSV and .xlsx, whose header names columns");
}

const char* const tablesAreUtf8 = "has no effect: CSV and JSON are UTF-8";
const char* const workbookIsUnicode = "has no effect: a workbook's text is Unicode";
const char* const jsonIsUtf8 = "has no effect: JSON is UTF-8";

ExamineSettings examineSettings(const Given& g) {
    ExamineSettings examine;
    examine.layout = g.layout.empty() ? Layout::fixed : layouts.at(g.layout);
    const Encoding given = g.encoding.empty() ? Encoding::windows1250 : *encodingNamed(g.encoding);
    // The tables' readers give the kinds in UTF-8, a CSV's read in the code
    // page it is saved in.
    examine.encoding = isDataFile(examine.layout) ? given : Encoding::utf8;
    if (examine.layout == Layout::csv) examine.saved = given;
    examine.delimiter = delimiterNamed(g.delimiter);
    examine.excel = g.excel;
    // A workbook's names are UTF-8, Windows' arguments in its ANSI code page.
    examine.sheet = nameAsUtf8(g.sheet);
    for (const std::string& c : g.columns)
        examine.headers[static_cast<std::size_t>(columnField(c))] =
            foldedName(Encoding::utf8, nameAsUtf8(c.substr(c.find('=') + 1)));
    examine.maxFindings = g.maxFindings;
    return examine;
}

// The pool's size, and for tests (TARGYAK_CHUNK_BYTES, read only when
// set) the parts' size, so that seams fall everywhere in a small file.
Threads threadSettings(const Given& g) {
    Threads t;
    t.jobs = g.jobs > 0 ? g.jobs : coresAvailable();
    if (const char* bytes = std::getenv("TARGYAK_CHUNK_BYTES"))  // NOLINT(concurrency-mt-unsafe)
        t.partBytes = std::max(1LL, std::atoll(bytes));
    return t;
}

void checkSettings(const Given& g, Options& o) {
    o.command = Options::Command::check;
    o.check.examine = examineSettings(g);
    o.check.detectLayout = g.layout.empty();
    // JSON is UTF-8, a workbook Unicode: nothing to detect.
    const Layout in = o.check.examine.layout;
    o.check.detectEncoding = g.encoding.empty() && in != Layout::json && in != Layout::xlsx;
    o.check.strict = g.strict;
    o.check.quiet = g.quiet;
    o.check.threads = threadSettings(g);
    o.check.json = g.format == "json";
    // --unsafe-fixes alone fixes too.
    o.check.fixes = g.diff                   ? CheckSettings::Fixes::diff
                    : g.fix || g.unsafeFixes ? CheckSettings::Fixes::fix
                                             : CheckSettings::Fixes::report;
    o.check.unsafeFixes = g.unsafeFixes;
    if ((in == Layout::json || in == Layout::xlsx) && g.encodingNamed)
        o.notes.push_back(std::string("-e ") +
                          (in == Layout::xlsx ? workbookIsUnicode : jsonIsUtf8));
}

void convertSettings(const Given& g, Options& o) {
    o.command = Options::Command::convert;
    ConvertSettings& c = o.convert.settings;
    WriteSettings& w = c.write;
    c.examine = examineSettings(g);
    w.to = formats.at(g.to);
    const bool tableIn = !isDataFile(c.examine.layout);
    // JSON and workbooks hold Unicode text: -e is only the output's.
    const bool jsonIn = c.examine.layout == Layout::json || c.examine.layout == Layout::xlsx;
    const bool tableOut = w.to == Format::csv || w.to == Format::json || w.to == Format::xlsx;
    // From CSV to CSV, --delimiter is the output's (the input's is that of
    // its header row); --excel is both sides', so that a CSV in the Excel
    // form stays one, each guard taken off and written again.
    if (w.to == Format::csv && c.examine.layout == Layout::csv) c.examine.delimiter = 0;
    w.encoding = c.examine.encoding;
    o.convert.detectLayout = g.layout.empty();
    o.convert.detectEncoding = g.encoding.empty() && !jsonIn;
    // Between the layouts the kinds keep the input's code page, detected or
    // given, unless --to-encoding names another.
    o.convert.targetIsInput = !g.toEncodingNamed && g.encoding.empty();
    const std::string target = g.toEncodingNamed    ? g.toEncoding
                               : g.encoding.empty() ? "windows-1250"
                                                    : g.encoding;
    w.target = *encodingNamed(target);
    w.excel = g.excel;
    w.bom = g.bom || g.excel;
    w.delimiter = g.delimiterNamed ? delimiterNamed(g.delimiter) : g.excel ? ';' : ',';
    c.keepLineEnds = !tableIn && !tableOut && !g.crlfNamed && !g.lf;
    c.strict = g.strict;
    o.convert.quiet = g.quiet;
    o.convert.threads = threadSettings(g);
    if (tableOut && g.toEncodingNamed)
        o.notes.push_back(std::string("--to-encoding ") +
                          (w.to == Format::xlsx ? workbookIsUnicode : tablesAreUtf8));
    if (jsonIn && tableOut && g.encodingNamed)
        o.notes.push_back(std::string("-e ") +
                          (c.examine.layout == Layout::xlsx ? workbookIsUnicode : jsonIsUtf8));
    if (jsonIn && !tableOut && g.encodingNamed && g.toEncodingNamed)
        o.notes.emplace_back("-e has no effect: --to-encoding names the output's code page");
    // Between the layouts, and reading CSV, -e is the input's code page,
    // which the kinds are read in: it has an effect, and no note.
}

// GNU getopt_long's rules for long options, which CLI11 lacks, applied to
// the command line before CLI11 reads it: a unique prefix stands for the
// whole name (--lay=spaced), an ambiguous one is refused with the names it
// could be, "--layout=" with nothing after it is refused rather than taking
// the next argument as its value, and a flag takes no value (--strict=no).
class LongOptions {
public:
    explicit LongOptions(const CLI::App& app) {
        for (const CLI::Option* opt : app.get_options()) {
            const bool takesValue = opt->get_expected_max() != 0;
            for (const std::string& n : opt->get_lnames())
                longNames_.push_back({n, takesValue});
            for (const std::string& n : opt->get_snames())
                if (takesValue) shortWithValue_ += n;
        }
    }

    // Rewrites arg, which starts with "--", to the option's full name;
    // returns whether the next argument is its value.
    bool expand(std::string& arg) const {
        const std::size_t equals = arg.find('=');
        const std::string given = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
        if (given.empty()) return false;  // "--=x": no name to expand
        std::vector<const Name*> found;
        for (const Name& n : longNames_) {
            if (n.name == given) {
                found.assign(1, &n);
                break;
            }
            if (n.name.compare(0, given.size(), given) == 0) found.push_back(&n);
        }
        if (found.empty()) return false;  // CLI11 names it as unrecognized
        if (found.size() > 1) {
            std::string names;
            for (const Name* n : found)
                names += " '--" + n->name + "'";
            throw CLI::ArgumentMismatch("option '--" + given +
                                        "' is ambiguous; possibilities:" + names);
        }
        const Name& n = *found[0];
        if (equals == std::string::npos) {
            arg = "--" + n.name;
            return n.takesValue;
        }
        if (!n.takesValue)
            throw CLI::ArgumentMismatch("option '--" + n.name + "' doesn't allow an argument");
        if (equals + 1 == arg.size())
            throw CLI::ArgumentMismatch("option '--" + n.name + "' requires a non-empty argument");
        arg = "--" + n.name + arg.substr(equals);
        return false;
    }

    // Whether a cluster of short options ("-q", "-ql", "-lfixed") leaves its
    // last option's value to the next argument.
    bool shortNeedsNext(const std::string& arg) const {
        for (std::size_t i = 1; i < arg.size(); ++i)
            if (shortWithValue_.find(arg[i]) != std::string::npos) return i + 1 == arg.size();
        return false;
    }

private:
    struct Name {
        std::string name;
        bool takesValue = false;
    };
    std::vector<Name> longNames_;
    std::string shortWithValue_;
};

// Expands the long options of args (the program's name first) in place,
// setting command to the command named. After an option that takes a value,
// the next argument is that value, whatever it looks like, as CLI11 and
// getopt_long read it; "--" ends the options.
void expandLongOptions(std::vector<std::string>& args, CLI::App& app, CLI::App*& command) {
    LongOptions options(app);
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string& arg = args[i];
        if (arg == "--") break;
        const bool looksLikeOption = arg.size() > 1 && arg[0] == '-';
        bool valueNext = false;
        if (!looksLikeOption) {
            if (command != nullptr) continue;  // a file
            for (CLI::App* sub : app.get_subcommands({}))
                if (sub->check_name(arg)) command = sub;
            if (command == nullptr) break;  // CLI11 names it
            options = LongOptions(*command);
        } else if (arg[1] == '-') {
            valueNext = options.expand(arg);
        } else {
            valueNext = options.shortNeedsNext(arg);
        }
        if (valueNext) ++i;
    }
}

// What an argument that no command took says: an option of the command
// given before it (top: left by the program, before the command), a file
// where the command was meant.
std::string leftOver(const std::string& arg, bool top, const CLI::App* sub) {
    const std::string name = arg.substr(0, arg.find('='));
    if (arg.size() > 1 && arg[0] == '-') {
        if (top && sub != nullptr && sub->get_option_no_throw(name) != nullptr)
            return "'" + name + "' is an option of " + sub->get_name() +
                   ": give it after the command (targyak " + sub->get_name() + " " + name + " ...)";
        return "unrecognized option '" + arg + "'";
    }
    if (!top || sub != nullptr) return "unexpected argument '" + arg + "'";
    std::error_code ec;
    if (std::filesystem::exists(arg, ec) || arg == "-")
        return "'" + arg + "' is not a command: did you mean 'targyak check " + arg + "'?";
    return "unknown command '" + arg + "': the commands are check and convert";
}

// The status after CLI11 stopped the parse: 0 once --help or --version has
// been written, 2 after a bad command line, with a message and a hint.
int parseFailed(const CLI::ParseError& e, CLI::App& app, CLI::App* check, CLI::App* convert) {
    if (e.get_exit_code() == 0) {  // --help, --version
        app.exit(e, std::cout, std::cerr);
        std::cout.flush();
        if (std::cout) return 0;
        writeText(stderr, "targyak: write error\n");
        return 2;
    }
    CLI::App* sub = check->parsed() ? check : convert->parsed() ? convert : nullptr;
    std::string command = sub != nullptr ? " " + sub->get_name() : "";
    // CLI11 checks the required options before it looks for unknown ones;
    // an unknown option is named first, as it is the likelier cause.
    std::string problem = problemOf(e.what());
    for (CLI::App* a : {&app, check, convert}) {
        std::vector<std::string> extra = a->remaining();
        if (extra.empty()) continue;
        problem = leftOver(extra[0], a == &app, sub);
        break;
    }
    writeText(stderr, "targyak: " + problem + "\n");
    writeText(stderr, "Try 'targyak" + command + " --help' for more information.\n");
    return 2;
}

}  // namespace

int parseOptions(int argc, char** argv, Options& o) {
    CLI::App app("Checks item data files and converts them to other layouts, CSV, JSON and .xlsx.",
                 "targyak");
    app.formatter(std::make_shared<Help>());
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", "targyak (hello) " TARGYAK_VERSION);
    app.require_subcommand(1);
    // GNU style on Windows too: "/tmp/x" is a file name, not an option.
    app.allow_windows_style_options(false);
    app.footer(std::string(layoutsHelp) +
               "Example: targyak check -l fixed items.txt\n"
               "         targyak convert -l fixed -t csv --excel -o items.csv items.txt\n"
               "         targyak convert -l csv --excel -t fixed -o items.txt items.csv\n"
               "Exit status: 0 no file has an error, 1 a file has one (convert: a record was\n"
               "refused), 2 trouble: a bad command line, a file that cannot be read or written.\n" +
               webPageLine());

    auto names = [](const auto& m) {
        std::vector<std::string> v;
        v.reserve(m.size());
        for (const auto& e : m)
            v.push_back(e.first);
        return v;
    };
    auto knownEncoding = [](const std::string& name) {
        return encodingNamed(name)
                   ? std::string()
                   : "unknown code page '" + name + "' (windows-1250, iso-8859-2, cp852 or utf-8)";
    };
    Given g;
    const char* encodingHelp =
        "The input's code page: windows-1250, iso-8859-2, cp852 or utf-8 (detected when left "
        "out; JSON is UTF-8); from CSV or JSON to fixed or spaced, the output's too (default "
        "windows-1250)";
    const char* checkEncodingHelp =
        "The files' code page: windows-1250, iso-8859-2, cp852 or utf-8 (detected when left "
        "out; JSON is UTF-8)";
    const char* layoutHelp =
        "The files' layout: fixed, spaced, csv, json or xlsx (detected when left out)";
    const char* maxFindingsHelp =
        "Show at most N findings of each kind in a file, then one line for the rest "
        "(default 100; 0: all)";
    const char* jobsHelp =
        "Examine a large file in parts on N threads (default: the cores available; 1: one)";
    const char* sheetHelp = "The worksheet of an .xlsx workbook to read (default: the first)";
    const char* columnHelp =
        "A header that names FIELD's column (faj, darab, ertek or koltseg) in a CSV or a "
        "workbook besides FIELD itself: --column faj=Megnevezés (repeatable)";
    const char* excelHelp =
        "CSV as Excel and LibreOffice open it: a byte-order mark, ';', a ' before a kind that "
        "they would take for a formula; reading, that ' is taken off";

    CLI::App* check = app.add_subcommand(
        "check", "Report each problem of the files as FILE:LINE:COLUMN: error|warning: text");
    check->footer(std::string(layoutsHelp) + "Example: targyak check -l spaced items.txt\n");
    check->add_option("-l,--layout", g.layout, layoutHelp)->check(CLI::IsMember(names(layouts)));
    CLI::Option* checkEncoding =
        check->add_option("-e,--encoding", g.encoding, checkEncodingHelp)->check(knownEncoding);
    CLI::Option* checkDelimiter =
        check
            ->add_option("--delimiter", g.delimiter,
                         "CSV's delimiter: ',', ';' or tab (default: as the header row has it)")
            ->check(knownDelimiter);
    check->add_flag("--excel", g.excel,
                    "CSV saved for a spreadsheet: a ' before a formula's sign is not the kind's");
    check->add_option("--sheet", g.sheet, sheetHelp)->type_name("NAME");
    check->add_option("--column", g.columns, columnHelp)
        ->type_name("FIELD=HEADER")
        ->check(knownColumn);
    check->add_flag("--strict", g.strict, "Warnings count as errors");
    check->add_flag("-q,--quiet", g.quiet, "Show errors only");
    check->add_option("--max-findings", g.maxFindings, maxFindingsHelp)->check(wholeNumber(0));
    check->add_option("-j,--jobs", g.jobs, jobsHelp)->check(wholeNumber(1));
    check->add_option("--format", g.format, "text (default) or json: one JSON object a line")
        ->check(CLI::IsMember({"text", "json"}));
    CLI::Option* fix = check->add_flag(
        "--fix", g.fix,
        "Apply the safe fixes in place (- : to standard output), then report what is left");
    check->add_flag("--unsafe-fixes", g.unsafeFixes,
                    "Apply the unsafe fixes too (1 500 made 1500, Ft dropped); implies --fix");
    check
        ->add_flag("--diff", g.diff,
                   "Print a unified diff of what --fix would change; write nothing (status 1 "
                   "when there is something to fix)")
        ->excludes(fix);
    check->add_option("FILE", o.files, "Data files; - is standard input")->required();

    CLI::App* convert = app.add_subcommand(
        "convert",
        "Write the records of the files in another layout, as CSV, JSON or .xlsx, or back");
    convert->footer(
        std::string(layoutsHelp) +
        "CSV for Excel or LibreOffice: --excel (a byte-order mark, ';', CR LF, formulas\n"
        "guarded); read it back with --excel too. Fixed and spaced from CSV or JSON are\n"
        "written in the code page of -e (default windows-1250); between the layouts\n"
        "--to-encoding recodes. For a spreadsheet, -t xlsx is the form to use (to a file:\n"
        "-o, or standard output sent to one); read it back with -l xlsx (or detected),\n"
        "--sheet naming another worksheet.\n"
        "Example: targyak convert -l fixed -t xlsx -o items.xlsx items.txt\n"
        "         targyak convert -l xlsx -t fixed -o items.txt items.xlsx\n"
        "         targyak convert -l fixed -t csv -o items.csv items.txt\n"
        "         targyak convert -l csv --excel -t fixed -o items.txt items.csv\n"
        "         targyak convert -l fixed -e cp852 -t fixed --to-encoding windows-1250 \\\n"
        "             -o new.txt old.txt\n");
    convert->add_option("-l,--layout", g.layout, layoutHelp)->check(CLI::IsMember(names(layouts)));
    convert->add_option("-t,--to", g.to, "What to write: fixed, spaced, csv, json or xlsx")
        ->required()
        ->check(CLI::IsMember(names(formats)));
    CLI::Option* output =
        convert
            ->add_option("-o,--output", o.convert.output,
                         "Write to OUTPUT (whole or not at all) instead of standard output")
            ->type_name("OUTPUT");
    CLI::Option* crlf = convert->add_flag(
        "--crlf", o.convert.settings.write.crlf,
        "End the lines with CR LF (between the layouts: as the input's, unless --crlf or --lf)");
    convert->add_flag("--lf", g.lf, "End the lines with LF alone")->excludes(crlf);
    convert->add_flag("--ctrl-z", o.convert.settings.ctrlZ,
                      "End the data file with the DOS end-of-file mark, Ctrl-Z (0x1A)");
    CLI::Option* convertEncoding =
        convert->add_option("-e,--encoding", g.encoding, encodingHelp)->check(knownEncoding);
    CLI::Option* toEncodingOption =
        convert
            ->add_option("--to-encoding", g.toEncoding,
                         "Recode the kinds into this code page when writing fixed or spaced")
            ->check(knownEncoding);
    convert->add_flag("--bom", g.bom, "Start the CSV with a UTF-8 byte-order mark");
    CLI::Option* convertDelimiter =
        convert
            ->add_option("--delimiter", g.delimiter,
                         "CSV's delimiter: ',' (default), ';' or tab; from CSV to another form, "
                         "the input's (default: as its header row has it)")
            ->check(knownDelimiter);
    convert->add_flag("--excel", g.excel, excelHelp);
    convert->add_option("--sheet", g.sheet, sheetHelp)->type_name("NAME");
    convert->add_option("--column", g.columns, columnHelp)
        ->type_name("FIELD=HEADER")
        ->check(knownColumn);
    convert->add_flag("--strict", g.strict, "A record with a warning is refused too");
    convert->add_flag("-q,--quiet", g.quiet, "Show errors only");
    convert->add_option("--max-findings", g.maxFindings, maxFindingsHelp)->check(wholeNumber(0));
    convert->add_option("-j,--jobs", g.jobs, jobsHelp)->check(wholeNumber(1));
    convert->add_flag("--skip-bad", o.convert.settings.skipBad,
                      "Write the records without an error and skip the others (status 1)");
    convert
        ->add_option("FILE", o.convert.inputs,
                     "Data files, written one after another; - is "
                     "standard input")
        ->required();

    std::vector<std::string> args(argv, argv + argc);
    CLI::App* named = nullptr;
    try {
        expandLongOptions(args, app, named);
    } catch (const CLI::ParseError& e) {
        writeText(stderr, std::string("targyak: ") + e.what() + "\n");
        writeText(stderr, "Try 'targyak" +
                              (named != nullptr ? " " + named->get_name() : std::string()) +
                              " --help' for more information.\n");
        return 2;
    }
    std::vector<char*> expanded;
    expanded.reserve(args.size());
    for (std::string& arg : args)
        expanded.push_back(arg.data());
    try {
        app.parse(static_cast<int>(expanded.size()), expanded.data());
        if (convert->parsed() && output->count() > 0 && o.convert.output.empty())
            throw CLI::ValidationError("--output", "OUTPUT is empty");
        g.encodingNamed = checkEncoding->count() + convertEncoding->count() > 0;
        g.toEncodingNamed = toEncodingOption->count() > 0;
        g.delimiterNamed = checkDelimiter->count() + convertDelimiter->count() > 0;
        g.crlfNamed = crlf->count() > 0;
        checkCsvOptions(g, convert->parsed());
        checkSheetOption(g);
        if (o.convert.settings.ctrlZ && g.to != "fixed" && g.to != "spaced")
            throw CLI::ValidationError("--ctrl-z", "only for a data file (--to fixed or spaced)");
    } catch (const CLI::ParseError& e) {
        return parseFailed(e, app, check, convert);
    }
    if (!xlsxSupported() && (g.layout == "xlsx" || (convert->parsed() && g.to == "xlsx"))) {
        std::cerr << "targyak: " << noXlsxSupport << "\n";
        return 2;
    }
    if (check->parsed())
        checkSettings(g, o);
    else
        convertSettings(g, o);
    return -1;
}

}  // namespace targyak
