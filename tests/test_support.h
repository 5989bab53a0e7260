// Helpers shared by the record reader tests.

#ifndef HELLO_TEST_SUPPORT_H
#define HELLO_TEST_SUPPORT_H

#include <atomic>
#include <filesystem>
#include <fstream>
#include <istream>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include <hello/records.h>

inline bool operator==(const adat& a, const adat& b) {
    return std::tie(a.faj, a.ertek, a.darab, a.koltseg) ==
           std::tie(b.faj, b.ertek, b.darab, b.koltseg);
}

// A record, its numbers in the order a record line holds them.
inline adat rec(std::string faj, int darab, int ertek, int koltseg) {
    adat d;
    d.faj = std::move(faj);
    d.darab = darab;
    d.ertek = ertek;
    d.koltseg = koltseg;
    return d;
}

// Shows a record in failure messages with its kind's bytes escaped.
inline void PrintTo(const adat& d, std::ostream* os) {
    static const char hex[] = "0123456789abcdef";
    *os << "{faj \"";
    for (char byte : d.faj) {
        const auto c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            *os << byte;
        else
            *os << "\\x" << hex[c >> 4] << hex[c & 15];
    }
    *os << "\", ertek " << d.ertek << ", darab " << d.darab << ", koltseg " << d.koltseg << "}";
}

// A reader, fread or xread, or one of their paths.
using Reader = void (*)(std::istream&, Statusz&, adat&);

// What one reader call left: the status, the record, whether it threw
// std::out_of_range, and the stream's flags.
struct ReadStep {
    Statusz status = abnorm;
    adat record;
    bool outOfRange = false;
    std::ios::iostate state{};
};

inline bool operator==(const ReadStep& a, const ReadStep& b) {
    return a.status == b.status && a.record == b.record && a.outOfRange == b.outOfRange &&
           a.state == b.state;
}

inline void PrintTo(const ReadStep& s, std::ostream* os) {
    *os << (s.status == norm ? "norm " : "abnorm ");
    PrintTo(s.record, os);
    *os << (s.outOfRange ? " out_of_range" : "") << " state " << s.state;
}

// One call, from the record and status the previous call left.
inline ReadStep readStep(Reader read, std::istream& in, ReadStep last) {
    try {
        read(in, last.status, last.record);
        last.outOfRange = false;
    } catch (const std::out_of_range&) {
        last.outOfRange = true;
    }
    last.state = in.rdstate();
    return last;
}

// A few bytes written in binary mode to a file of its own, removed again when
// the test ends.
class TempFile {
public:
    explicit TempFile(const std::string& bytes) {
        // Test processes run side by side: a random part keeps names apart.
        static std::atomic<int> serial{0};
        path_ = std::filesystem::temp_directory_path() /
                ("hello-records-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(serial++) + ".txt");
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    TempFile(TempFile&&) = delete;
    TempFile& operator=(TempFile&&) = delete;

    std::string name() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

#endif
