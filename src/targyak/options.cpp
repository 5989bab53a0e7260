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
    "13-16, cost from 17; spaced is kind, pieces, value and cost separated by single spaces.\n";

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
               "Exit status: 0 no file has an error, 1 a file has one (convert: a record was\n"
               "refused), 2 trouble: a bad command line, a file that cannot be read or written.\n");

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
    auto knownEncoding = [](const std::string& name) {
        return encodingNamed(name)
                   ? std::string()
                   : "unknown code page '" + name + "' (windows-1250, iso-8859-2, cp852 or utf-8)";
    };
    std::string layout;
    std::string to;
    std::string encoding = "windows-1250";
    std::string format = "text";
    bool strict = false;
    bool quiet = false;
    const char* encodingHelp =
        "The kinds' code page: windows-1250 (default), iso-8859-2, cp852 or utf-8";

    CLI::App* check = app.add_subcommand(
        "check", "Report each problem of the files as FILE:LINE:COLUMN: error|warning: text");
    check->footer(std::string(layoutsHelp) + "Example: targyak check -l spaced items.txt\n");
    check->add_option("-l,--layout", layout, "The files' layout: fixed or spaced")
        ->required()
        ->check(CLI::IsMember(names(layouts)));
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
    convert->add_option("-l,--layout", layout, "The files' layout: fixed or spaced")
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

    try {
        app.parse(argc, argv);
        if (convert->parsed() && output->count() > 0 && o.convert.output.empty())
            throw CLI::ValidationError("--output", "OUTPUT is empty");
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
    examine.encoding = *encodingNamed(encoding);
    if (check->parsed()) {
        o.command = Options::Command::check;
        o.check.examine = examine;
        o.check.strict = strict;
        o.check.quiet = quiet;
        o.check.json = format == "json";
    } else {
        o.command = Options::Command::convert;
        o.convert.settings.examine = examine;
        o.convert.settings.write.to = formats.at(to);
        o.convert.settings.write.encoding = examine.encoding;
        o.convert.settings.strict = strict;
        o.convert.quiet = quiet;
    }
    return -1;
}

}  // namespace targyak
