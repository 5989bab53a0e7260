// Calls fajlopen the way a reader of data files does, for the program tests.
//
//     fajlopen_probe MODE NAME
//
// MODE plain: fajlopen on a new stream; reopen: on a stream already open on
// NAME; failed: on an unopened stream whose failure flag is set; masked: on
// a new stream whose exception mask asks for failbit (it must come back as
// it was), with standard input's mask asking for every flag; atexit: as
// plain, after registering an exit handler that writes "atexit handler" to
// standard output, writing "before fajlopen" to standard output and "static
// stream" to the static stream NAME.log, neither flushed. When fajlopen
// returns, writes "open:" and the file's first line, and ends with 0.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <hello/records.h>

namespace {
void atExit() {
    std::cout << "atexit handler\n";
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fajlopen_probe plain|reopen|failed|masked|atexit NAME\n";
        return 64;
    }
    const std::string mode = argv[1];
    std::ifstream f;
    if (mode == "reopen") f.open(argv[2]);
    if (mode == "failed") f.setstate(std::ios::failbit);
    if (mode == "masked") {
        f.exceptions(std::ios::failbit);
        std::cin.exceptions(std::ios::eofbit | std::ios::failbit | std::ios::badbit);
    }
    if (mode == "atexit") {
        static std::ofstream log(std::string(argv[2]) + ".log");
        log << "static stream\n";
        std::atexit(atExit);
        std::cout << "before fajlopen\n";
    }

    fajlopen(argv[2], f);

    if (f.exceptions() != (mode == "masked" ? std::ios::failbit : std::ios::goodbit)) {
        std::cerr << "fajlopen changed the exception mask\n";
        return 1;
    }
    std::string line;
    std::getline(f, line);
    std::cout << "open:" << line << std::endl;
    return 0;
}
