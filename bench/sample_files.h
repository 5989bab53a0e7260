// The benchmarks' data files: the same N random records in each layout, kinds
// from a few fruit names, pieces below 100, value below 10,000, cost below
// 1,000,000, LF line ends.

#ifndef HELLO_BENCH_SAMPLE_FILES_H
#define HELLO_BENCH_SAMPLE_FILES_H

#include <fstream>
#include <iomanip>
#include <random>
#include <string>

inline void writeSampleFiles(long records, const std::string& fixedFile,
                             const std::string& spacedFile) {
    const char* kinds[] = {"alma", "korte", "szilva", "barack", "cseresznye", "dio", "mogyoro"};
    std::mt19937 random(12345);
    std::ofstream fixed(fixedFile, std::ios::binary);
    std::ofstream spaced(spacedFile, std::ios::binary);
    for (long i = 0; i < records; ++i) {
        const char* kind = kinds[random() % 7];
        unsigned darab = random() % 100;
        unsigned ertek = random() % 10000;
        unsigned koltseg = random() % 1000000;
        fixed << std::left << std::setw(10) << kind << std::right << std::setw(2) << darab
              << std::setw(4) << ertek << koltseg << '\n';
        spaced << kind << ' ' << darab << ' ' << ertek << ' ' << koltseg << '\n';
    }
}

#endif
