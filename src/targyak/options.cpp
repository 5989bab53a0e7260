// The command line, parsed with CLI11: subcommands, long options with "=" or
// a separate argument, "--" ending the options, "-" as a file name.

#include "options.h"

#include <cstdio>
#include <iostream>
#include <map>

#include <CLI/CLI.hpp>

#ifndef TARGYAK_VERSION
#define TARGYAK_VERSION "0"
#endif

namespace targyak {

int parseOptions(int argc, char** argv, Options& o) {
    CLI::App app("Checks item data files and converts them to other layouts, CSV and JSON.",
                 "targyak");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", "targyak (hello) " TARGYAK_VERSION);
    app.require_subcommand(1);
    // GNU style on Windows too: "/tmp/x" is a file name, not an option.
    app.allow_windows_style_options(false);
    app.footer(
        "Exit status: 0 no problem, 1 problems found (check) or a record the target cannot\n"
        "hold (convert), 2 trouble: a bad command line, a file that cannot be read or written.\n");

    const std::map<std::string, Layout> layouts = {{"fixed", Layout::fixed},
                                                   {"spaced", Layout::spaced}};
    const std::map<std::string, Format> formats = {{"fixed", Format::fixed},
                                                   {"spaced", Format::spaced},
                                                   {"csv", Format::csv},
                                                   {"json", Format::json}};
    const std::map<std::string, Encoding> encodings = {{"windows-1250", Encoding::windows1250},
                                                       {"iso-8859-2", Encoding::iso88592},
                                                       {"cp852", Encoding::cp852},
                                                       {"utf-8", Encoding::utf8}};
    auto names = [](const auto& m) {
        std::vector<std::string> v;
        v.reserve(m.size());
        for (const auto& e : m)
            v.push_back(e.first);
        return v;
    };
    std::string layout;
    std::string to;
    std::string encoding = "windows-1250";

    CLI::App* check = app.add_subcommand(
        "check", "Report each problem of the files as FILE:LINE:COLUMN: error|warning: text");
    check->add_option("-l,--layout", layout, "The files' layout: fixed or spaced")
        ->required()
        ->check(CLI::IsMember(names(layouts)));
    check->add_option("FILE", o.files, "Data files; - is standard input")->required();

    CLI::App* convert = app.add_subcommand(
        "convert", "Write the records of FILE in another layout, as CSV or as JSON");
    convert->add_option("-l,--layout", layout, "FILE's layout: fixed or spaced")
        ->required()
        ->check(CLI::IsMember(names(layouts)));
    convert->add_option("-t,--to", to, "What to write: fixed, spaced, csv or json")
        ->required()
        ->check(CLI::IsMember(names(formats)));
    convert
        ->add_option("-o,--output", o.convert.output,
                     "Write to OUTPUT (whole or not at all) instead of standard output")
        ->type_name("OUTPUT");
    convert->add_flag("--crlf", o.convert.write.crlf, "End the lines with CR LF (Windows)");
    convert
        ->add_option("-e,--encoding", encoding,
                     "The kinds' code page, for csv and json: windows-1250 (default), "
                     "iso-8859-2, cp852 or utf-8")
        ->check(CLI::IsMember(names(encodings)));
    convert->add_option("FILE", o.convert.input, "The data file; - is standard input")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {  // --help, --version
            app.exit(e, std::cout, std::cerr);
            std::cout.flush();
            return std::cout ? 0 : 2;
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
    o.command = check->parsed() ? Options::Command::check : Options::Command::convert;
    o.layout = layouts.at(layout);
    if (o.command == Options::Command::convert) {
        o.convert.layout = o.layout;
        o.convert.write.to = formats.at(to);
        o.convert.write.encoding = encodings.at(encoding);
    }
    return -1;
}

}  // namespace targyak
