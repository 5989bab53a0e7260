// targyak's check and its conversion to CSV beside reading the same file
// with the reader alone (fajlopen, then the reader until abnorm). After the
// runs it prints each one's time per record as a ratio to the reader alone.
//
//     targyak_bench [--records=N] [benchmark flags]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <hello/records.h>

#include "check.h"
#include "convert.h"
#include "output.h"
#include "sample_files.h"

namespace {

long records = 1000000;
std::string fixedFile;   // fread's layout
std::string spacedFile;  // xread's layout

void perRecord(benchmark::State& state, const std::string& file) {
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(records),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(file)));
}

void readerAlone(benchmark::State& state, const std::string& name,
                 void (*reader)(std::istream&, Statusz&, adat&)) {
    long read = 0, checksum = 0;
    for (auto _ : state) {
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
    if (read != records) state.SkipWithError("not every record was read");
    benchmark::DoNotOptimize(checksum);
    perRecord(state, name);
}

void check(benchmark::State& state, const std::string& name, targyak::Layout layout) {
    std::FILE* sink = std::fopen("/dev/null", "wb");
    for (auto _ : state) {
        std::FILE* f = std::fopen(name.c_str(), "rb");
        targyak::Output out(sink);
        targyak::CheckCounts counts;
        std::string reason;
        if (targyak::checkStream(f, name, layout, out, counts, reason) != targyak::Outcome::clean ||
            counts.records != records)
            state.SkipWithError("the file did not check clean");
        out.flush();
        std::fclose(f);
    }
    std::fclose(sink);
    perRecord(state, name);
}

void toCsv(benchmark::State& state, const std::string& name, targyak::Layout layout) {
    std::FILE* sink = std::fopen("/dev/null", "wb");
    targyak::ConvertOptions o;
    o.layout = layout;
    o.input = name;
    o.write.to = targyak::Format::csv;
    for (auto _ : state) {
        if (targyak::convert(o, sink, stderr) != targyak::Outcome::clean)
            state.SkipWithError("the file did not convert");
    }
    std::fclose(sink);
    perRecord(state, name);
}

void BM_fixed_reader(benchmark::State& state) {
    readerAlone(state, fixedFile, fread);
}
void BM_fixed_check(benchmark::State& state) {
    check(state, fixedFile, targyak::Layout::fixed);
}
void BM_fixed_csv(benchmark::State& state) {
    toCsv(state, fixedFile, targyak::Layout::fixed);
}
void BM_spaced_reader(benchmark::State& state) {
    readerAlone(state, spacedFile, xread);
}
void BM_spaced_check(benchmark::State& state) {
    check(state, spacedFile, targyak::Layout::spaced);
}
void BM_spaced_csv(benchmark::State& state) {
    toCsv(state, spacedFile, targyak::Layout::spaced);
}

BENCHMARK(BM_fixed_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fixed_check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fixed_csv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaced_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaced_check)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_spaced_csv)->Unit(benchmark::kMillisecond);

// The console report, then each benchmark's median time per record and its
// ratio to the reader alone over the same file.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration)
                times_[name].push_back(run.GetAdjustedRealTime());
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
        std::printf("\nmedian time per record, and as a ratio to the reader alone:\n");
        for (const auto& [name, time] : medians) {
            std::string layout = name.substr(0, name.find('_', 3));
            auto alone = medians.find(layout + "_reader");
            if (alone == medians.end() || alone->second <= 0) continue;
            std::printf("  %-24s %8.1f ns %6.2f\n", name.c_str(), time * 1e6 / records,
                        time / alone->second);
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
               ("targyak-bench-" + std::to_string(std::random_device{}()));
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
