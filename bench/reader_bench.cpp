// The record readers beside a bare std::getline loop over the same file (the
// floor for any stream reader) and beside the code a user would otherwise
// write. After the runs it prints each reader's time per record as a ratio
// to the bare loop.
//
//     reader_bench [--records=N] [benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <hello/records.h>

#include "sample_files.h"

namespace {

// main sets these from the command line before any benchmark runs; a
// benchmark function takes no argument of its own to pass them in.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
long records = 1000000;
std::string fixedFile;   // fread's layout
std::string spacedFile;  // xread's layout
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void finish(benchmark::State& state, const std::string& file, long read, long checksum) {
    if (read != records) state.SkipWithError("not every record was read");
    benchmark::DoNotOptimize(checksum);
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(records),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(file)));
}

void bareGetline(benchmark::State& state, const std::string& name) {
    long read = 0;
    long checksum = 0;
    for ([[maybe_unused]] auto _ : state) {
        std::ifstream f(name);
        std::string line;
        read = 0;
        while (std::getline(f, line)) {
            ++read;
            checksum += static_cast<long>(line.size());
        }
    }
    finish(state, name, read, checksum);
}

void BM_fixed_getline(benchmark::State& state) {
    bareGetline(state, fixedFile);
}
void BM_spaced_getline(benchmark::State& state) {
    bareGetline(state, spacedFile);
}

// The loop a caller writes: open with fajlopen, read until abnorm.
void readAll(benchmark::State& state, const std::string& name,
             void (*reader)(std::istream&, Statusz&, adat&)) {
    long read = 0;
    long checksum = 0;
    for ([[maybe_unused]] auto _ : state) {
        std::ifstream f;
        fajlopen(name, f);
        adat d;
        Statusz s = norm;
        read = 0;
        for (reader(f, s, d); s == norm; reader(f, s, d)) {
            ++read;
            checksum += d.koltseg;
        }
    }
    finish(state, name, read, checksum);
}

void BM_fixed_fread(benchmark::State& state) {
    readAll(state, fixedFile, fread);
}

// What a user would write for the fixed columns without fread.
void BM_fixed_substr_atoi(benchmark::State& state) {
    long read = 0;
    long checksum = 0;
    for ([[maybe_unused]] auto _ : state) {
        std::ifstream f(fixedFile);
        std::string line;
        adat d;
        read = 0;
        while (std::getline(f, line)) {
            d.faj = line.substr(0, 10);
            d.darab = std::atoi(line.substr(10, 2).c_str());
            d.ertek = std::atoi(line.substr(12, 4).c_str());
            d.koltseg = std::atoi(line.substr(16).c_str());
            ++read;
            checksum += d.koltseg;
        }
    }
    finish(state, fixedFile, read, checksum);
}

void BM_spaced_xread(benchmark::State& state) {
    readAll(state, spacedFile, xread);
}

// What a user would write for the spaced layout without xread.
void BM_spaced_extract(benchmark::State& state) {
    long read = 0;
    long checksum = 0;
    for ([[maybe_unused]] auto _ : state) {
        std::ifstream f(spacedFile);
        adat d;
        read = 0;
        while (f >> d.faj >> d.darab >> d.ertek >> d.koltseg) {
            ++read;
            checksum += d.koltseg;
        }
    }
    finish(state, spacedFile, read, checksum);
}

BENCHMARK(BM_fixed_getline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fixed_fread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fixed_substr_atoi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaced_getline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaced_xread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaced_extract)->Unit(benchmark::kMillisecond);

// The console report, then each benchmark's time per record as a ratio to
// the bare getline loop over the same file: the median over repetitions
// (run them interleaved, so that a drift of the machine's speed touches
// every benchmark alike).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration)
                times_[name].push_back(run.GetAdjustedRealTime());
            // With --benchmark_report_aggregates_only only the aggregates come.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                reportedMedians_[name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::map<std::string, double> medians = reportedMedians_;
        for (auto& [name, times] : times_) {
            if (medians.count(name)) continue;
            std::sort(times.begin(), times.end());
            std::size_t n = times.size();
            medians[name] = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        }
        std::ostream& out = GetOutputStream();
        out << "\nmedian time per record, and as a ratio to the bare getline loop:\n";
        for (const auto& [name, time] : medians) {
            std::string layout = name.substr(0, name.find('_', 3));
            auto floor = medians.find(layout + "_getline");
            if (floor == medians.end() || floor->second <= 0) continue;
            out << "  " << std::left << std::setw(24) << name << ' ' << std::right << std::fixed
                << std::setprecision(1) << std::setw(8) << time * 1e6 / static_cast<double>(records)
                << " ns " << std::setprecision(2) << std::setw(6) << time / floor->second << "\n";
        }
    }

private:
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> reportedMedians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--records=", 10) == 0) {
            records = std::atol(argv[i] + 10);
        } else {
            std::cerr << "unknown argument " << argv[i] << "\n";
            return 64;
        }
    }
    auto dir = std::filesystem::temp_directory_path() /
               ("hello-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    fixedFile = (dir / "fixed.txt").string();
    spacedFile = (dir / "spaced.txt").string();
    writeSampleFiles(records, fixedFile, spacedFile);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
