// The record readers beside a bare std::getline loop over the same file (the
// floor for any stream reader) and beside the code a user would otherwise
// write, in paired rounds: each round reads every file with every reader of
// its group once, in a shuffled order, and divides each time by that round's
// bare loop over the same file. A drift of the shared machine's speed then
// touches a round's readers alike; the report gives the median ratio and its
// quartiles over the rounds.
//
//     reader_bench [--records=N] [--rounds=R] [--only=FILE/READER]
//
// --only reads one file with one reader once, for counting instructions
// (bench/callgrind.sh).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <hello/records.h>

#include "sample_files.h"

namespace {

// Reads a file to its end; returns the records read.
using ReadFile = std::function<long(const std::string& name, long& checksum)>;

struct Reader {
    std::string name;
    ReadFile read;
};

// A file and the readers that read it, the bare loop first.
struct Group {
    std::string name;
    std::string path;
    long records;
    std::vector<Reader> readers;
};

long bareGetline(const std::string& name, long& checksum) {
    std::ifstream f(name);
    std::string line;
    long read = 0;
    while (std::getline(f, line)) {
        ++read;
        checksum += static_cast<long>(line.size());
    }
    return read;
}

// The loop a caller writes: open with fajlopen, read until abnorm.
ReadFile recordReader(void (*reader)(std::istream&, Statusz&, adat&)) {
    return [reader](const std::string& name, long& checksum) {
        std::ifstream f;
        fajlopen(name, f);
        adat d;
        Statusz s = norm;
        long read = 0;
        for (reader(f, s, d); s == norm; reader(f, s, d)) {
            ++read;
            checksum += d.koltseg;
        }
        return read;
    };
}

// std::from_chars takes no blanks: a user skips them first.
int fromChars(const char* b, const char* e) {
    while (b != e && *b == ' ')
        ++b;
    int v = 0;
    std::from_chars(b, e, v);
    return v;
}

// What a user would write for the fixed columns without fread.
long fixedFromChars(const std::string& name, long& checksum) {
    std::ifstream f(name);
    std::string line;
    adat d;
    long read = 0;
    while (std::getline(f, line)) {
        if (line.size() < 16) continue;
        const char* l = line.data();
        d.faj.assign(l, 10);
        d.darab = fromChars(l + 10, l + 12);
        d.ertek = fromChars(l + 12, l + 16);
        d.koltseg = fromChars(l + 16, l + line.size());
        ++read;
        checksum += d.koltseg;
    }
    return read;
}

long fixedSubstrAtoi(const std::string& name, long& checksum) {
    std::ifstream f(name);
    std::string line;
    adat d;
    long read = 0;
    while (std::getline(f, line)) {
        d.faj = line.substr(0, 10);
        d.darab = std::atoi(line.substr(10, 2).c_str());
        d.ertek = std::atoi(line.substr(12, 4).c_str());
        d.koltseg = std::atoi(line.substr(16).c_str());
        ++read;
        checksum += d.koltseg;
    }
    return read;
}

// What a user would write for the spaced layout without xread.
long spacedFromChars(const std::string& name, long& checksum) {
    std::ifstream f(name);
    std::string line;
    adat d;
    long read = 0;
    while (std::getline(f, line)) {
        const char* p = line.data();
        const char* e = p + line.size();
        auto field = [&p, e]() {
            const char* space = std::find(p, e, ' ');
            const char* b = p;
            p = space == e ? e : space + 1;
            return std::make_pair(b, space);
        };
        auto [kb, ke] = field();
        d.faj.assign(kb, ke);
        auto [db, de] = field();
        std::from_chars(db, de, d.darab);
        auto [eb, ee] = field();
        std::from_chars(eb, ee, d.ertek);
        std::from_chars(p, e, d.koltseg);
        ++read;
        checksum += d.koltseg;
    }
    return read;
}

long spacedExtract(const std::string& name, long& checksum) {
    std::ifstream f(name);
    adat d;
    long read = 0;
    while (f >> d.faj >> d.darab >> d.ertek >> d.koltseg) {
        ++read;
        checksum += d.koltseg;
    }
    return read;
}

// The sample records again, with the cost given costDigits digits (0: as
// the sample files have it), the line end lineEnd, and in the fixed columns
// beforeCost between the value and the cost (a blank, as a hand-written file
// has it; nothing, as a program writes it). Without spacedFile only the fixed
// columns are written.
void writeVariant(long records, const std::string& fixedFile, const std::string& spacedFile,
                  int costDigits, const char* lineEnd, const char* beforeCost = "") {
    const char* kinds[] = {"alma", "korte", "szilva", "barack", "cseresznye", "dio", "mogyoro"};
    std::mt19937 random(54321);
    std::ofstream fixed(fixedFile, std::ios::binary);
    std::ofstream spaced;
    if (!spacedFile.empty()) spaced.open(spacedFile, std::ios::binary);
    for (long i = 0; i < records; ++i) {
        const std::string kind = kinds[random() % 7];
        const unsigned darab = random() % 100;
        const unsigned ertek = random() % 10000;
        std::string cost;
        if (costDigits == 0) {
            cost = std::to_string(random() % 1000000);
        } else {
            cost = std::to_string(1 + random() % 9);
            while (static_cast<int>(cost.size()) < costDigits)
                cost += static_cast<char>('0' + random() % 10);
        }
        fixed << std::left << std::setw(10) << kind << std::right << std::setw(2) << darab
              << std::setw(4) << ertek << beforeCost << cost << lineEnd;
        if (spaced.is_open())
            spaced << kind << ' ' << darab << ' ' << ertek << ' ' << cost << lineEnd;
    }
}

// Writes the files and lists the groups; with only set (FILE/READER), just
// that file's pair.
std::vector<Group> makeGroups(long records, const std::filesystem::path& dir,
                              const std::string& only) {
    auto path = [&dir](const char* name) { return (dir / name).string(); };
    std::vector<Group> groups;
    auto add = [&](std::string name, std::string file, long n, bool fixed, bool allPeers) {
        Group g{std::move(name), std::move(file), n, {{"getline loop", bareGetline}}};
        if (fixed) {
            g.readers.push_back({"fread", recordReader(fread)});
            g.readers.push_back({"getline, from_chars", fixedFromChars});
            if (allPeers) g.readers.push_back({"getline, substr, atoi", fixedSubstrAtoi});
        } else {
            g.readers.push_back({"xread", recordReader(xread)});
            g.readers.push_back({"getline, from_chars", spacedFromChars});
            if (allPeers) g.readers.push_back({"f >> faj >> darab >> ...", spacedExtract});
        }
        groups.push_back(std::move(g));
    };

    // Whether a pair of files (FIXED and spaced LABEL) is wanted.
    auto wanted = [&only](const std::string& label) {
        return only.empty() || only.rfind("fixed" + label + "/", 0) == 0 ||
               only.rfind("spaced" + label + "/", 0) == 0;
    };
    if (wanted("")) writeSampleFiles(records, path("fixed.txt"), path("spaced.txt"));
    add("fixed", path("fixed.txt"), records, true, true);
    add("spaced", path("spaced.txt"), records, false, true);

    if (wanted(", 10-digit costs"))
        writeVariant(records, path("fixed10.txt"), path("spaced10.txt"), 10, "\n");
    add("fixed, 10-digit costs", path("fixed10.txt"), records, true, false);
    add("spaced, 10-digit costs", path("spaced10.txt"), records, false, false);

    if (wanted(", CR LF"))
        writeVariant(records, path("fixed-crlf.txt"), path("spaced-crlf.txt"), 0, "\r\n");
    add("fixed, CR LF", path("fixed-crlf.txt"), records, true, false);
    add("spaced, CR LF", path("spaced-crlf.txt"), records, false, false);

    // Fixed columns as written by hand: the cost field starts with a blank,
    // its digits at offset 17 (pieces and value right-aligned with blanks
    // before them, as in every fixed file here).
    if (wanted(", hand-written")) writeVariant(records, path("fixed-hand.txt"), "", 0, "\n", " ");
    add("fixed, hand-written", path("fixed-hand.txt"), records, true, false);

    // Long numbers: about as many bytes as the sample files.
    const long thousands = std::max(1L, records / 40);
    if (wanted(", 1,000-digit costs"))
        writeVariant(thousands, path("fixed-1k.txt"), path("spaced-1k.txt"), 1000, "\n");
    add("fixed, 1,000-digit costs", path("fixed-1k.txt"), thousands, true, false);
    add("spaced, 1,000-digit costs", path("spaced-1k.txt"), thousands, false, false);
    const long millions = std::max(1L, records / 40000);
    if (wanted(", 1,000,000-digit costs"))
        writeVariant(millions, path("fixed-1m.txt"), path("spaced-1m.txt"), 1000000, "\n");
    add("fixed, 1,000,000-digit costs", path("fixed-1m.txt"), millions, true, false);
    add("spaced, 1,000,000-digit costs", path("spaced-1m.txt"), millions, false, false);
    return groups;
}

// One read, for --only: a function of its own, so that a count of
// instructions can be limited to it (callgrind --toggle-collect).
[[gnu::noinline]] long readOnce(const Reader& reader, const std::string& path, long& checksum) {
    return reader.read(path, checksum);
}

double quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const std::size_t i = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(i);
    return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
}

// --only: one file read once by one reader.
int readOnly(const std::vector<Group>& groups, const std::string& only) {
    for (const Group& g : groups)
        for (const Reader& r : g.readers)
            if (g.name + "/" + r.name == only) {
                long checksum = 0;
                const bool all = readOnce(r, g.path, checksum) == g.records;
                std::cout << only << ": checksum " << checksum << "\n";
                return all ? 0 : 2;
            }
    std::cerr << "reader_bench: no reader " << only << "\n";
    return 1;
}

// Seconds per read, [group][reader][round]; false if a reader missed records.
bool pairedRounds(const std::vector<Group>& groups, int rounds,
                  std::vector<std::vector<std::vector<double>>>& seconds) {
    bool complete = true;
    seconds.assign(groups.size(), {});
    for (std::size_t g = 0; g < groups.size(); ++g)
        seconds[g].assign(groups[g].readers.size(), {});
    std::mt19937 shuffle(2026);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t g = 0; g < groups.size(); ++g) {
            std::vector<std::size_t> order(groups[g].readers.size());
            for (std::size_t r = 0; r < order.size(); ++r)
                order[r] = r;
            std::shuffle(order.begin(), order.end(), shuffle);
            for (std::size_t r : order) {
                long checksum = 0;
                const auto start = std::chrono::steady_clock::now();
                const long read = groups[g].readers[r].read(groups[g].path, checksum);
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                if (read != groups[g].records) {
                    std::cerr << groups[g].name << ", " << groups[g].readers[r].name << ": read "
                              << read << " of " << groups[g].records << " records\n";
                    complete = false;
                }
                seconds[g][r].push_back(took.count());
            }
        }
    }
    return complete;
}

std::string fixedPoint(double v, int decimals) {
    std::ostringstream os;
    os << std::fixed << std::setprecision(decimals) << v;
    return os.str();
}

// The table: median time per record and per byte, and each reader's ratio to
// its round's bare loop, median and quartiles.
void report(const std::vector<Group>& groups, int rounds, long records,
            const std::vector<std::vector<std::vector<double>>>& seconds) {
    std::cout << rounds << " paired rounds, " << records << " records in the standard files\n\n"
              << "| file | reader | per record | per byte | ratio, median | quartiles |\n"
              << "| --- | --- | --- | --- | --- | --- |\n";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const Group& group = groups[g];
        const double bytes = static_cast<double>(std::filesystem::file_size(group.path));
        for (std::size_t r = 0; r < group.readers.size(); ++r) {
            std::vector<double> ratios;
            ratios.reserve(static_cast<std::size_t>(rounds));
            for (int round = 0; round < rounds; ++round)
                ratios.push_back(seconds[g][r][round] / seconds[g][0][round]);
            const double median = quantile(seconds[g][r], 0.5);
            std::cout << "| " << group.name << " | " << group.readers[r].name << " | "
                      << fixedPoint(median * 1e9 / static_cast<double>(group.records), 1)
                      << " ns | " << fixedPoint(median * 1e9 / bytes, 3) << " ns | "
                      << fixedPoint(quantile(ratios, 0.5), 2) << " | "
                      << fixedPoint(quantile(ratios, 0.25), 2) << " to "
                      << fixedPoint(quantile(ratios, 0.75), 2) << " |\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    long records = 1000000;
    int rounds = 11;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--records=", 0) == 0) {
            records = std::atol(arg.c_str() + 10);
        } else if (arg.rfind("--rounds=", 0) == 0) {
            rounds = std::atoi(arg.c_str() + 9);
        } else if (arg.rfind("--only=", 0) == 0) {
            only = arg.substr(7);
        } else {
            std::cerr << "usage: reader_bench [--records=N] [--rounds=R] [--only=FILE/READER]\n";
            return 64;
        }
    }
    if (records < 1 || rounds < 1) {
        std::cerr << "reader_bench: records and rounds must be positive\n";
        return 64;
    }
    const auto dir = std::filesystem::temp_directory_path() /
                     ("hello-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::vector<Group> groups = makeGroups(records, dir, only);

    int status = 0;
    if (only.empty()) {
        std::vector<std::vector<std::vector<double>>> seconds;
        if (!pairedRounds(groups, rounds, seconds)) status = 1;
        report(groups, rounds, records, seconds);
    } else {
        status = readOnly(groups, only);
    }
    std::filesystem::remove_all(dir);
    return status;
}
