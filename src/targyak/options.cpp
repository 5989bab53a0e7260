// The command line, parsed with CLI11: subcommands, long options with "=" or
// a separate argument, "--" ending the options, "-" as a file name.

#include "options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>

#include <CLI/CLI.hpp>

#ifdef TARGYAK_WEB_PAGE
#include <filesystem>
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
// The fallback when the build defines no version. It must be a string literal, since
// set_version_flag joins it to the text before it.
#define TARGYAK_VERSION "0"
#endif

namespace targyak {

// Folds the name before looking it up, dropping hyphens, underscores and spaces and lowering the
// letters: "ISO-8859-2" becomes "iso88592", "Windows_1250" becomes "windows1250". An unknown or
// empty name gives nullopt.
std::optional<Encoding> encodingNamed(const std::string& name) {
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_' && c != ' ')
            n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The keys must be in the folded form; one with a capital or a hyphen would never be found.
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
// the page's place under the installation's root, the folder above the
// program's own.
std::string webPageLine() {
#ifdef TARGYAK_WEB_PAGE
    namespace fs = std::filesystem;
    fs::path program;
#ifdef _WIN32
    std::wstring name(32768, L'\0');
    // Returns 0 on failure and the buffer's size when the path was cut short; in both cases
    // program stays empty.
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n > 0 && n < name.size()) program = fs::path(name.substr(0, n));
#else
    // With an error_code, a failure gives an empty path instead of an exception.
    std::error_code ec;
    program = fs::read_symlink("/proc/self/exe", ec);
#endif
    // The first parent_path drops the program's name, the second its folder: /usr/bin/targyak
    // gives /usr. When the program's path is unknown, the page's path stands as it was built in.
    const fs::path page = program.empty() ? fs::path(TARGYAK_WEB_PAGE)
                                          : program.parent_path().parent_path() / TARGYAK_WEB_PAGE;
    return "In a web browser, with nothing to install: open " + page.lexically_normal().string() +
           "\n";
#else
    return {};
#endif
}

// The layout and code page as given; left out (empty), they are detected
// from each file, and until then stand at the usual ones.
ExamineSettings given(const std::string& layout, const std::string& encoding) {
    // encoding must be empty or have passed knownEncoding, as the optional is dereferenced
    // untested. A layout other than "spaced" keeps the default of ExamineSettings.
    ExamineSettings s;
    if (layout == "spaced") s.layout = Layout::spaced;
    if (!encoding.empty()) s.encoding = *encodingNamed(encoding);
    return s;
}

const char* const layoutsHelp =
    "Layouts: fixed is one record a line in columns: kind 1-10, pieces 11-12, value\n"
    "13-16, cost from 17; spaced is kind, pieces, value and cost separated by single spaces.\n";

}  // namespace

// Both subcommands bind their common options to the same local variables, which is sound because
// exactly one subcommand can run; they are copied into o after a good parse. FILE, --output,
// --crlf and --skip-bad are bound to o directly, so o may be partly filled when the result is not
// -1.
int parseOptions(int argc, char** argv, Options& o) {
    CLI::App app("Checks item data files and converts them to other layouts, CSV and JSON.",
                 "targyak");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", "targyak (hello) " TARGYAK_VERSION);
    app.require_subcommand(1);
    // GNU style on Windows too: "/tmp/x" is a file name, not an option.
    app.allow_windows_style_options(false);
    app.footer(std::string(layoutsHelp) +
               "Example: targyak check -l fixed items.txt\n"
               "Exit status: 0 no file has an error, 1 a file has one (convert: a record was\n"
               "refused), 2 trouble: a bad command line, a file that cannot be read or written.\n" +
               webPageLine());

    // Only the names are used here, to check --layout. A layout added to this map also needs its
    // case in given(), or it would be read as the default one.
    const std::map<std::string, Layout> layouts = {{"fixed", Layout::fixed},
                                                   {"spaced", Layout::spaced}};
    const std::map<std::string, Format> formats = {{"fixed", Format::fixed},
                                                   {"spaced", Format::spaced},
                                                   {"csv", Format::csv},
                                                   {"json", Format::json}};
    auto names = [](const auto& m) {
        std::vector<std::string> v;
        v.reserve(m.size());
        for (const auto& e : m)
            v.push_back(e.first);
        return v;
    };
    // A CLI11 validator: an empty string accepts the value, any other is the error message.
    auto knownEncoding = [](const std::string& name) {
        return encodingNamed(name)
                   ? std::string()
                   : "unknown code page '" + name + "' (windows-1250, iso-8859-2, cp852 or utf-8)";
    };
    // Empty means that the option was not given, which is what turns detection on further down.
    std::string layout;
    std::string to;
    std::string encoding;
    std::string format = "text";
    bool strict = false;
    bool quiet = false;
    const char* layoutHelp = "The files' layout: fixed or spaced (detected when left out)";
    const char* encodingHelp =
        "The kinds' code page: windows-1250, iso-8859-2, cp852 or utf-8 (detected when left out)";

    CLI::App* check = app.add_subcommand(
        "check", "Report each problem of the files as FILE:LINE:COLUMN: error|warning: text");
    check->footer(std::string(layoutsHelp) + "Example: targyak check -l spaced items.txt\n");
    check->add_option("-l,--layout", layout, layoutHelp)->check(CLI::IsMember(names(layouts)));
    check->add_option("-e,--encoding", encoding, encodingHelp)->check(knownEncoding);
    check->add_flag("--strict", strict, "Warnings count as errors");
    check->add_flag("-q,--quiet", quiet, "Show errors only");
    check->add_option("--format", format, "text (default) or json: one JSON object a line")
        ->check(CLI::IsMember({"text", "json"}));
    check->add_option("FILE", o.files, "Data files; - is standard input")->required();

    CLI::App* convert = app.add_subcommand(
        "convert", "Write the records of the files in another layout, as CSV or as JSON");
    convert->footer(std::string(layoutsHelp) +
                    "Example: targyak convert -l fixed -t csv -o items.csv items.txt\n");
    convert->add_option("-l,--layout", layout, layoutHelp)->check(CLI::IsMember(names(layouts)));
    convert->add_option("-t,--to", to, "What to write: fixed, spaced, csv or json")
        ->required()
        ->check(CLI::IsMember(names(formats)));
    // Kept so that an empty OUTPUT can be told from a missing -o: both leave the string empty, but
    // only the first has a count above 0.
    CLI::Option* output =
        convert
            ->add_option("-o,--output", o.convert.output,
                         "Write to OUTPUT (whole or not at all) instead of standard output")
            ->type_name("OUTPUT");
    convert->add_flag("--crlf", o.convert.settings.write.crlf,
                      "End the lines with CR LF (Windows)");
    convert->add_option("-e,--encoding", encoding, encodingHelp)->check(knownEncoding);
    convert->add_flag("--strict", strict, "A record with a warning is refused too");
    convert->add_flag("-q,--quiet", quiet, "Show errors only");
    convert->add_flag("--skip-bad", o.convert.settings.skipBad,
                      "Write the records without an error and skip the others (status 1)");
    convert
        ->add_option("FILE", o.convert.inputs,
                     "Data files, written one after another; - is "
                     "standard input")
        ->required();

    // CLI11 reports --help and --version by exceptions too, with exit code 0. The empty OUTPUT is
    // thrown as a ValidationError so that it takes the same way out as CLI11's own errors.
    try {
        app.parse(argc, argv);
        if (convert->parsed() && output->count() > 0 && o.convert.output.empty())
            throw CLI::ValidationError("--output", "OUTPUT is empty");
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // --help, --version
            app.exit(e, std::cout, std::cerr);
            // Flushed before the stream is tested, so that help lost to a full disk or a closed
            // pipe ends with 2 and not 0.
            std::cout.flush();
            if (std::cout) return 0;
            std::cerr << "targyak: write error\n";
            return 2;
        }
        // Names the subcommand in the hint, as in "Try 'targyak check --help'"; empty when the
        // line never reached one.
        std::string command = check->parsed() ? " check" : convert->parsed() ? " convert" : "";
        // CLI11 checks the required options before it looks for unknown
        // ones; an unknown option is named first, as it is the likelier
        // cause.
        std::string problem = e.what();
        // The first of the three with arguments left over decides the message; with none left,
        // CLI11's own text stands.
        for (CLI::App* a : {static_cast<CLI::App*>(&app), check, convert}) {
            std::vector<std::string> extra = a->remaining();
            if (!extra.empty()) {
                // A lone "-" is a file name, so it counts as an argument; the size test also keeps
                // an empty argument from being indexed.
                problem = extra[0].size() > 1 && extra[0][0] == '-'
                              ? "unrecognized option '" + extra[0] + "'"
                              : "unexpected argument '" + extra[0] + "'";
                break;
            }
        }
        std::cerr << "targyak: " << problem << "\nTry 'targyak" << command
                  << " --help' for more information.\n";
        return 2;
    }
    // Reached only after every validator has passed, which given() relies on.
    const ExamineSettings examine = given(layout, encoding);
    if (check->parsed()) {
        o.command = Options::Command::check;
        o.check.examine = examine;
        o.check.detectLayout = layout.empty();
        o.check.detectEncoding = encoding.empty();
        o.check.strict = strict;
        o.check.quiet = quiet;
        o.check.json = format == "json";
    } else {
        // Not check means convert, since require_subcommand(1) lets no parse succeed without one
        // of them.
        o.command = Options::Command::convert;
        o.convert.settings.examine = examine;
        o.convert.detectLayout = layout.empty();
        o.convert.detectEncoding = encoding.empty();
        // at() finds its key: --to is required and was checked against the names of this same map.
        o.convert.settings.write.to = formats.at(to);
        // The output starts with the input's code page. Without -e that is just the default, and
        // detectEncoding tells convert so.
        o.convert.settings.write.encoding = examine.encoding;
        o.convert.settings.strict = strict;
        o.convert.quiet = quiet;
    }
    // Outside the range of exit statuses: main returns at once on 0 or more and goes on to the
    // work on -1.
    return -1;
}

}  // namespace targyak
