// The benchmarks' data files: the same N random records in each layout, kinds
// from a few fruit names, pieces below 100, value below 10,000, cost below
// 1,000,000, LF line ends.

#ifndef HELLO_BENCH_SAMPLE_FILES_H
#define HELLO_BENCH_SAMPLE_FILES_H

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

inline void writeSampleFiles(long records, const std::string& fixedFile,
                             const std::string& spacedFile) {
    const char* kinds[] = {"alma", "korte", "szilva", "barack", "cseresznye", "dio", "mogyoro"};
    std::mt19937 random(12345);
    std::ofstream fixed(fixedFile, std::ios::binary), spaced(spacedFile, std::ios::binary);
    char line[64];
    for (long i = 0; i < records; ++i) {
        const char* kind = kinds[random() % 7];
        unsigned darab = random() % 100, ertek = random() % 10000, koltseg = random() % 1000000;
        std::snprintf(line, sizeof line, "%-10s%2u%4u%u\n", kind, darab, ertek, koltseg);
        fixed << line;
        std::snprintf(line, sizeof line, "%s %u %u %u\n", kind, darab, ertek, koltseg);
        spaced << line;
    }
}

#endif
