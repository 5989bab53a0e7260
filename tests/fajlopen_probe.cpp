// Calls fajlopen the way a reader of data files does, for the program tests.
//
//     fajlopen_probe MODE NAME
//
// MODE plain: fajlopen on a new stream; reopen: on a stream already open on
// NAME; failed: on an unopened stream whose failure flag is set. When
// fajlopen returns, writes "open:" and the file's first line, and ends with 0.

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <hello/records.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fajlopen_probe plain|reopen|failed NAME\n";
        return 64;
    }
    std::ifstream f;
    if (std::strcmp(argv[1], "reopen") == 0) f.open(argv[2]);
    if (std::strcmp(argv[1], "failed") == 0) f.setstate(std::ios::failbit);

    fajlopen(argv[2], f);

    std::string line;
    std::getline(f, line);
    std::cout << "open:" << line << std::endl;
    return 0;
}
