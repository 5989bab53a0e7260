// libFuzzer target: random command lines through the options parser and,
// when it leaves work to do, through the command, as main runs them. The
// input is the arguments, separated by NULs (a '/' in one is taken for '_',
// so that every name stays in the folder below). It runs in an empty
// temporary folder that holds a few small files (a.txt in the fixed layout,
// s.txt spaced, bad.txt with an error, c.csv and j.json), standard input
// /dev/null, the streams the parser writes to gathered in memory (or, for
// one in four inputs, standard output failing).
//
// Properties:
// - parseOptions returns -1 (work to do), 0 or 2; with 2 it writes nothing
//   to standard output; when standard output fails, never 0. The command's status is 0, 1 or 2.
// - With status 2 no file in the folder is created or changed, and convert
//   writes nothing to standard output. Otherwise the only file created or changed is
//   convert's OUTPUT, and that one not when a record was refused without
//   --skip-bad: no temporary is left behind.

#include <unistd.h>

#include <fcntl.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "convert.h"
#include "model.h"
#include "options.h"
#include "output.h"
#include "signal_handlers.h"

namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

const Files& fixtures() {
    static const Files files = {
        {"a.txt", "alma      03012000001500\r\nkorte     -1 -99-7\r\n"},
        {"s.txt", "alma 3 120 1500\nbarack 1 2 3 Ft\n"},
        {"bad.txt", "alma 3 120 1500\n\n\tx 1 2 3\n"},
        {"c.csv", "faj,darab,ertek,koltseg\r\nalma,3,120,1500\r\n"},
        {"j.json", "[{\"faj\": \"alma\", \"darab\": 3, \"ertek\": 120, \"koltseg\": 1500}]\n"},
    };
    return files;
}

Files snapshot(const fs::path& dir) {
    Files files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

void put(const fs::path& dir, const Files& files) {
    for (const auto& [name, bytes] : files) {
        std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
}

// The folder's name, kept past the static objects' destruction for the
// removal at exit.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): set once, read at exit
char folderName[256];

// The folder, made once, with the fixtures; standard input /dev/null.
fs::path folder() {
    if (folderName[0] == '\0') {
        const std::string name =
            (fs::temp_directory_path() / "targyak-options-fuzz-XXXXXX").string();
        FUZZ_CHECK(name.size() < sizeof folderName);
        name.copy(folderName, name.size());
        FUZZ_CHECK(mkdtemp(folderName) != nullptr);
        const int null = open("/dev/null", O_RDONLY);  // NOLINT(cppcoreguidelines-pro-type-vararg)
        FUZZ_CHECK(null >= 0 && dup2(null, 0) == 0);
        close(null);
        put(folderName, fixtures());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folderName, ec);
        });
    }
    return folderName;
}

// std::cout and std::cerr gathered in memory while the parser runs; or
// std::cout failing, as a closed standard output does.
struct Captured {
    std::stringstream out;
    std::stringstream err;
    std::streambuf* coutWas;
    std::streambuf* cerrWas;
    explicit Captured(bool failing)
        : coutWas(std::cout.rdbuf(failing ? nullptr : out.rdbuf())),
          cerrWas(std::cerr.rdbuf(err.rdbuf())) {}
    ~Captured() {
        std::cout.rdbuf(coutWas);
        std::cerr.rdbuf(cerrWas);
        std::cout.clear();
    }
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    Captured(Captured&&) = delete;
    Captured& operator=(Captured&&) = delete;
};

// A C stream into memory.
struct Memory {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&bytes, &size);
    std::string close() {
        std::fclose(file);  // NOLINT(cppcoreguidelines-owning-memory)
        file = nullptr;
        std::string s(bytes, size);
        std::free(bytes);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
        bytes = nullptr;
        return s;
    }
};

// main's work after the parse; its status, and what went to standard output.
int run(const targyak::Options& o, std::string& written) {
    const Handlers handlers;
    Memory out;
    Memory err;
    FUZZ_CHECK(out.file && err.file);
    targyak::Outcome outcome = targyak::Outcome::clean;
    if (o.command == targyak::Options::Command::check) {
        targyak::Output output(out.file);
        outcome = targyak::check(o.files, o.check, output, err.file);
        FUZZ_CHECK(output.flush());
    } else {
        outcome = targyak::convert(o.convert, out.file, err.file);
    }
    written = out.close();
    err.close();
    return static_cast<int>(outcome);
}

// The command line the input stands for.
std::vector<std::string> arguments(const uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"targyak"};
    std::string arg;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += data[i] == '/' ? '_' : static_cast<char>(data[i]);
        }
    }
    return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path dir = folder();
    std::vector<std::string> args = arguments(data, size);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const Files before = snapshot(dir);
    const fs::path was = fs::current_path();
    fs::current_path(dir);
    targyak::Options o;
    int status = 0;
    std::string parserOut;
    // One in four runs with a standard output that fails: --help and
    // --version cannot be written, status 2.
    const bool failing = size % 4 == 3;
    {
        const Captured captured(failing);
        status = targyak::parseOptions(static_cast<int>(args.size()), argv.data(), o);
        parserOut = captured.out.str();
    }
    FUZZ_CHECK(status == -1 || status == 0 || status == 2);
    if (failing) FUZZ_CHECK(status != 0);
    if (status == 2) FUZZ_CHECK(parserOut.empty());
    std::string written;
    if (status == -1) {
        FUZZ_CHECK(parserOut.empty());
        status = run(o, written);
        FUZZ_CHECK(status == 0 || status == 1 || status == 2);
    }
    fs::current_path(was);

    const Files after = snapshot(dir);
    const bool converting = o.command == targyak::Options::Command::convert;
    const std::string output = converting && o.convert.output != "-" ? o.convert.output : "";
    const bool mayWrite = status == 0 || (status == 1 && converting && o.convert.settings.skipBad);
    // check reports each file in turn: the ones before a file it cannot
    // read stay reported.
    if (status == 2 && converting) FUZZ_CHECK(written.empty());
    for (const auto& [name, bytes] : after) {
        const auto old = before.find(name);
        if (old != before.end() && old->second == bytes) continue;
        FUZZ_CHECK(mayWrite && !output.empty() && output == name);
    }
    for (const auto& [name, bytes] : before)
        FUZZ_CHECK(after.count(name) == 1);

    // Back as it was.
    for (const auto& [name, bytes] : after)
        if (fixtures().count(name) == 0) fs::remove(dir / name);
    put(dir, fixtures());
    return 0;
}
