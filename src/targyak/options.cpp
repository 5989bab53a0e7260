// The command line, parsed with CLI11: subcommands, long options with "=" or
// a separate argument, "--" ending the options, "-" as a file name.

#include "options.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>

#include <CLI/CLI.hpp>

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

const char* const layoutsHelp =
    "Layouts: fixed is one record a line in columns: kind 1-10, pieces 11-12, value\n"
    "13-16, cost from 17; spaced is kind, pieces, value and cost separated by single spaces.\n"
    "csv and json are tables of UTF-8 text with the fields faj, darab, ertek and koltseg:\n"
    "CSV with a header row naming them in any order, JSON an array of objects.\n";

// The delimiter a name stands for: ",", ";", a tab or "tab"; 0 for none.
char delimiterNamed(const std::string& name) {
    if (name == "," || name == ";" || name == "\t") return name[0];
    if (name == "tab" || name == "TAB") return '\t';
    return 0;
}

}  // namespace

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
               "         targyak convert -l fixed -t csv --excel -o items.csv items.txt\n"
               "         targyak convert -l csv --excel -t fixed -o items.txt items.csv\n"
               "Exit status: 0 no file has an error, 1 a file has one (convert: a record was\n"
               "refused), 2 trouble: a bad command line, a file that cannot be read or written.\n");

    const std::map<std::string, Layout> layouts = {{"fixed", Layout::fixed},
                                                   {"spaced", Layout::spaced},
                                                   {"csv", Layout::csv},
                                                   {"json", Layout::json}};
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
    auto knownEncoding = [](const std::string& name) {
        return encodingNamed(name)
                   ? std::string()
                   : "unknown code page '" + name + "' (windows-1250, iso-8859-2, cp852 or utf-8)";
    };
    auto knownDelimiter = [](const std::string& name) {
        return delimiterNamed(name) != 0 ? std::string()
                                         : "unknown delimiter '" + name + "' (',', ';' or tab)";
    };
    std::string layout;
    std::string to;
    std::string encoding = "windows-1250";
    std::string toEncoding;
    std::string delimiter;
    std::string format = "text";
    bool strict = false;
    bool quiet = false;
    bool excel = false;
    bool bom = false;
    bool lf = false;
    const char* encodingHelp =
        "The data file's code page: windows-1250 (default), iso-8859-2, cp852 or utf-8: the "
        "input's; reading CSV or JSON (UTF-8), the output's";
    const char* checkEncodingHelp =
        "The data files' code page: windows-1250 (default), iso-8859-2, cp852 or utf-8 (CSV "
        "and JSON are UTF-8)";
    const char* layoutHelp = "The files' layout: fixed, spaced, csv or json";
    const char* excelHelp =
        "CSV as Excel and LibreOffice open it: a byte-order mark, ';', a ' before a kind that "
        "they would take for a formula; reading, that ' is taken off";

    CLI::App* check = app.add_subcommand(
        "check", "Report each problem of the files as FILE:LINE:COLUMN: error|warning: text");
    check->footer(std::string(layoutsHelp) + "Example: targyak check -l spaced items.txt\n");
    check->add_option("-l,--layout", layout, layoutHelp)
        ->required()
        ->check(CLI::IsMember(names(layouts)));
    CLI::Option* checkEncoding =
        check->add_option("-e,--encoding", encoding, checkEncodingHelp)->check(knownEncoding);
    CLI::Option* checkDelimiter =
        check
            ->add_option("--delimiter", delimiter,
                         "CSV's delimiter: ',', ';' or tab (default: as the header row has it)")
            ->check(knownDelimiter);
    CLI::Option* checkExcel = check->add_flag(
        "--excel", excel,
        "CSV saved for a spreadsheet: a ' before a formula's sign is not the kind's");
    check->add_flag("--strict", strict, "Warnings count as errors");
    check->add_flag("-q,--quiet", quiet, "Show errors only");
    check->add_option("--format", format, "text (default) or json: one JSON object a line")
        ->check(CLI::IsMember({"text", "json"}));
    check->add_option("FILE", o.files, "Data files; - is standard input")->required();

    CLI::App* convert = app.add_subcommand(
        "convert", "Write the records of the files in another layout, as CSV or as JSON, or back");
    convert->footer(
        std::string(layoutsHelp) +
        "CSV for Excel or LibreOffice: --excel (a byte-order mark, ';', CR LF, formulas guarded);\n"
        "read it back with --excel too. Fixed and spaced from CSV or JSON are written in the\n"
        "code page of -e (default windows-1250); between the layouts --to-encoding recodes.\n"
        "Example: targyak convert -l fixed -t csv -o items.csv items.txt\n"
        "         targyak convert -l csv --excel -t fixed -o items.txt items.csv\n"
        "         targyak convert -l fixed -e cp852 -t fixed --to-encoding windows-1250 -o new.txt "
        "old.txt\n");
    convert->add_option("-l,--layout", layout, layoutHelp)
        ->required()
        ->check(CLI::IsMember(names(layouts)));
    convert->add_option("-t,--to", to, "What to write: fixed, spaced, csv or json")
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
    convert->add_flag("--lf", lf, "End the lines with LF alone")->excludes(crlf);
    CLI::Option* convertEncoding =
        convert->add_option("-e,--encoding", encoding, encodingHelp)->check(knownEncoding);
    CLI::Option* toEncodingOption =
        convert
            ->add_option("--to-encoding", toEncoding,
                         "Recode the kinds into this code page when writing fixed or spaced")
            ->check(knownEncoding);
    CLI::Option* bomOption =
        convert->add_flag("--bom", bom, "Start the CSV with a UTF-8 byte-order mark");
    CLI::Option* convertDelimiter =
        convert
            ->add_option("--delimiter", delimiter,
                         "CSV's delimiter: ',' (default), ';' or tab; from CSV to another form, "
                         "the input's (default: as its header row has it)")
            ->check(knownDelimiter);
    CLI::Option* convertExcel = convert->add_flag("--excel", excel, excelHelp);
    convert->add_flag("--strict", strict, "A record with a warning is refused too");
    convert->add_flag("-q,--quiet", quiet, "Show errors only");
    convert->add_flag("--skip-bad", o.convert.settings.skipBad,
                      "Write the records without an error and skip the others (status 1)");
    convert
        ->add_option("FILE", o.convert.inputs,
                     "Data files, written one after another; - is "
                     "standard input")
        ->required();

    try {
        app.parse(argc, argv);
        if (convert->parsed() && output->count() > 0 && o.convert.output.empty())
            throw CLI::ValidationError("--output", "OUTPUT is empty");
        const bool csvIn = layout == "csv";
        const bool csvOut = convert->parsed() && to == "csv";
        if (bomOption->count() > 0 && !csvOut)
            throw CLI::ValidationError("--bom", "only CSV has a byte-order mark (--to csv)");
        for (CLI::Option* option : {checkDelimiter, checkExcel, convertDelimiter, convertExcel})
            if (option->count() > 0 && !csvIn && !csvOut)
                throw CLI::ValidationError(option->get_name(),
                                           "only for CSV (--layout csv or --to csv)");
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // --help, --version
            app.exit(e, std::cout, std::cerr);
            std::cout.flush();
            if (std::cout) return 0;
            std::cerr << "targyak: write error\n";
            return 2;
        }
        std::string command = check->parsed() ? " check" : convert->parsed() ? " convert" : "";
        // CLI11 checks the required options before it looks for unknown
        // ones; an unknown option is named first, as it is the likelier
        // cause.
        std::string problem = e.what();
        for (CLI::App* a : {static_cast<CLI::App*>(&app), check, convert}) {
            std::vector<std::string> extra = a->remaining();
            if (!extra.empty()) {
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
    ExamineSettings examine;
    examine.layout = layouts.at(layout);
    const bool tableIn = !isDataFile(examine.layout);
    const Encoding page = *encodingNamed(encoding);
    examine.encoding = tableIn ? Encoding::utf8 : page;
    examine.delimiter = delimiterNamed(delimiter);
    examine.excel = excel;
    const char* const tablesAreUtf8 = "has no effect: CSV and JSON are UTF-8";
    if (check->parsed()) {
        o.command = Options::Command::check;
        o.check.examine = examine;
        o.check.strict = strict;
        o.check.quiet = quiet;
        o.check.json = format == "json";
        if (tableIn && checkEncoding->count() > 0)
            o.notes.push_back(std::string("-e ") + tablesAreUtf8);
        return -1;
    }
    o.command = Options::Command::convert;
    ConvertSettings& c = o.convert.settings;
    WriteSettings& w = c.write;
    w.to = formats.at(to);
    const bool tableOut = w.to == Format::csv || w.to == Format::json;
    const bool eGiven = convertEncoding->count() > 0;
    const bool toGiven = toEncodingOption->count() > 0;
    // From CSV to CSV, --delimiter is the output's (the input's is that of
    // its header row); --excel is both sides', so that a CSV in the Excel
    // form stays one, each guard taken off and written again.
    if (w.to == Format::csv && examine.layout == Layout::csv) examine.delimiter = 0;
    c.examine = examine;
    w.encoding = examine.encoding;
    w.target = toGiven ? *encodingNamed(toEncoding) : page;
    w.excel = excel;
    w.bom = bom || excel;
    w.delimiter = convertDelimiter->count() > 0 ? delimiterNamed(delimiter) : excel ? ';' : ',';
    c.keepLineEnds = !tableIn && !tableOut && crlf->count() == 0 && !lf;
    c.strict = strict;
    o.convert.quiet = quiet;
    if (tableOut && toGiven) o.notes.push_back(std::string("--to-encoding ") + tablesAreUtf8);
    if (tableIn && tableOut && eGiven) o.notes.push_back(std::string("-e ") + tablesAreUtf8);
    if (tableIn && !tableOut && eGiven && toGiven)
        o.notes.emplace_back("-e has no effect: --to-encoding names the output's code page");
    if (!tableIn && !tableOut && eGiven && !toGiven)
        o.notes.emplace_back(
            "-e names the input's code page; the kinds are copied byte for byte "
            "(--to-encoding recodes them)");
    return -1;
}

}  // namespace targyak
